/*
 * Moves each known legacy model file, and its partial download, to its current name inside one
 * folder, collecting successes and failures in a single result.
 */
#include <filesystem>

#include <fmt/format.h>

#include "model/download.h"

namespace velisk::model {

namespace fs = std::filesystem;

Migration MigrateLegacyFiles(const std::string& dir) {
  Migration out;
  for (const auto& [old_name, new_name] : LegacyModelFiles()) {
    for (const char* suffix : {"", ".part"}) {
      std::string from_name = old_name + suffix, to_name = new_name + suffix;
      fs::path from = fs::path(dir) / from_name, to = fs::path(dir) / to_name;
      std::error_code ec;
      // With both names present the old file stays where it is, so the file under the new name is
      // not overwritten.
      if (!fs::exists(from, ec) || fs::exists(to, ec)) continue;
      fs::rename(from, to, ec);
      if (ec) {
        base::Error e(fmt::format("rename {} -> {}: {}", from_name, to_name, ec.message()));
        out.error = out.error ? base::Join(*out.error, e) : e;
        continue;
      }
      out.renames.push_back(from_name + " -> " + to_name);
    }
  }
  return out;
}

}  // namespace velisk::model
