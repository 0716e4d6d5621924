// Resumable downloads of model files, and the renaming of files left by
// earlier releases.
//
//   auto st = DownloadFile(ctx, m.model_url, models_dir + "/" + m.model_file,
//                          [](const Progress& p) { emit("model.progress", ToJson(p)); });
//
// The body goes to "<dest>.part", which a later call resumes with a Range
// request; the part file takes its final name only when complete and, when
// pinned, of the pinned size and SHA-256 (a mismatching part is deleted). The
// part is synced to the disk before the rename and its folder after it.
//
// A catalog file (one PinFor knows) is always checked against its pin, and
// refused before any request while its pin is not known: "model <file> has
// no pinned checksum". Redirects are followed within the origin, or from
// https to https elsewhere (see net::Redirects::kSameOriginOrHttps).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "model/catalog.h"

namespace velisk::model {

struct Progress {
  int64_t bytes_done = 0;
  int64_t bytes_total = 0;  // 0 when unknown
  double percent = 0;
  int64_t speed = 0;  // bytes per second over the last interval
};

base::Json ToJson(const Progress& p);

using ProgressFunc = std::function<void(const Progress&)>;

// Downloads url to dest unless dest exists. on_progress (may be empty) is
// called every 500 ms from another thread, and once more at the end from
// the calling one. pin, when given, replaces the catalog's pin of dest.
base::Status DownloadFile(const base::Context& ctx, const std::string& url, const std::string& dest,
                          const ProgressFunc& on_progress, const std::optional<FilePin>& pin = std::nullopt);

// Renames legacy model files (and their ".part" files) in dir to today's
// names where the new name is free. Returns "old -> new" for each rename;
// the error joins every rename that failed.
struct Migration {
  std::vector<std::string> renames;
  std::optional<base::Error> error;
};
Migration MigrateLegacyFiles(const std::string& dir);

// Lower-case hex SHA-256 of a file's content.
base::Result<std::string> FileSHA256(const std::string& path);

}  // namespace velisk::model
