// Moving files and folders to the user's Trash instead of deleting them.
//
// On Linux this follows the freedesktop.org Trash specification: the item
// goes to $XDG_DATA_HOME/Trash/files (default ~/.local/share/Trash) under a
// name not yet taken, with info/<name>.trashinfo recording where it came
// from and when, so a file manager can put it back. Across file systems the
// item is copied, then the original removed. On macOS the system's own trash
// operation runs through osascript, the path passed as an argument only.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace velisk::trash {

// Moves the file or folder at path to the Trash; a missing path is no error.
base::Status MoveToTrash(const std::string& path);

// The parts behind MoveToTrash, exposed for tests.
namespace detail {

// The home Trash folder ($XDG_DATA_HOME/Trash or ~/.local/share/Trash).
base::Result<std::string> HomeTrash();
// Freedesktop form: moves abs_path into trash_dir.
base::Status MoveToFreedesktopTrash(const std::string& abs_path, const std::string& trash_dir);
// Copies from to `to` (which must not exist) keeping modes, then removes from.
base::Status MoveAcrossDevices(const std::string& from, const std::string& to);
// The "Path=" value: percent-encoded bytes, '/' kept.
std::string EncodeTrashPath(const std::string& abs_path);
// The osascript arguments for the macOS form; the path is only argv[0] of
// the script, never part of its text.
std::vector<std::string> OsascriptArgs(const std::string& abs_path);

}  // namespace detail

}  // namespace velisk::trash
