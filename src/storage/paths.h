// The application folder layout.
//
// Everything the application keeps lives in one folder, "Velisk", in the
// user's configuration directory ($XDG_CONFIG_HOME, else ~/.config on Linux;
// ~/Library/Application Support on macOS). Resolve computes the paths without
// touching the disk; EnsureDirs creates the folders that must exist first.
//
//   auto paths = storage::Resolve();
//   if (!paths) return Fail(paths.error());
//   if (auto st = paths->EnsureDirs(); !st) return st;
//   db::DB::Open(ctx, paths->AppDir + "/velisk.db");
#pragma once

#include <string>

#include "base/error.h"

namespace velisk::storage {

struct Paths {
  std::string AppDir;        // the application folder (created 0700: it holds originals)
  std::string BinDir;        // unpacked native runtimes
  std::string ModelsDir;     // downloaded and catalog models
  std::string OutputsDir;    // default folder for anonymised files
  std::string RemoteTmpDir;  // remote files staged for a job
  std::string MetadataDB;    // the legacy history file
  std::string ModelPath;     // weights of the medium catalog model
  std::string MmprojPath;    // that model's projector
  std::string SecretKey;     // the local key file

  std::string PathForModel(const std::string& name) const;
  // The local detector's downloaded files.
  std::string LiteDir() const;
  // Creates AppDir (0700), BinDir, ModelsDir, OutputsDir and RemoteTmpDir
  // (0755), in this order, with missing parents. "mkdir <path>: <cause>".
  base::Status EnsureDirs() const;
};

// The per-user configuration directory ("user config dir: ..." when unknown).
base::Result<std::string> BaseDir();
base::Result<Paths> Resolve();

}  // namespace velisk::storage
