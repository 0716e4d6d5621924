// The detector's downloadable files and the stamp that marks a finished
// download, in the detector folder (the "lite" folder of the models folder).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace velisk::lite {

// An asset tier: "required" (demanded by AssetsPresent) or "ner" (the
// named-entity model, demanded by NERAssetsPresent).
using Tier = std::string;

struct Asset {
  std::string Name;    // file name inside the detector folder
  std::string URL;     // where the application downloads it from
  std::string SHA256;  // lower-case hex digest, or empty for no check
  int64_t Bytes = 0;   // expected size, or 0 for no check
  lite::Tier Tier;
};

// The four files of the named-entity model (the model and its tag, code
// point and letter-case tables), all of tier "ner".
const std::vector<Asset>& Assets();

// The assets of one tier, in list order.
std::vector<Asset> assetsForTier(const Tier& tier);

// True when every asset's file exists in folder, is not empty, and has
// exactly Bytes bytes where Bytes is set.
bool tierPresent(const std::string& folder, const std::vector<Asset>& assets);

// The required files when any are listed, else the stamp file.
bool AssetsPresent(const std::string& folder);
// All files of tier "ner"; false when none are listed.
bool NERAssetsPresent(const std::string& folder);

// folder + "/.lite-ready".
std::string StampPath(const std::string& folder);
// Creates folder (0755) and writes the stamp "ok\n" (0644).
base::Status WriteStamp(const std::string& folder);

// The detector's model ids: with and without the named-entity model.
inline constexpr const char* kLiteModelID = "lite-v1";
inline constexpr const char* kInstantModelID = "instant-v1";

}  // namespace velisk::lite
