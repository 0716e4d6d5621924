// File helpers: whole-file reads and writes that never leave a half-written
// file behind. WriteFileAtomic writes to a temporary name in the same folder,
// syncs it and renames it over the target; on any failure the old file is
// untouched and the temporary file removed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velisk::base {

Result<std::string> ReadFile(const std::string& path);

// Writes data to path atomically with the given permission bits.
Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644);

// As above, with the content produced by writer on the open temporary file
// descriptor; an error from writer aborts the write.
Status WriteFileAtomic(const std::string& path, const std::function<Status(int fd)>& writer,
                       mode_t mode = 0644);

// Flushes a folder's entries (a rename into it) to the disk.
Status SyncFolder(const std::string& dir);

// Writes all of data to fd, retrying short writes.
Status WriteAll(int fd, std::string_view data);

// "what: strerror(errno)" as an error.
Error ErrnoError(std::string_view what, int err);

}  // namespace velisk::base
