#include "lite/ner/assets.h"

#include <sys/stat.h>

#include <filesystem>

#include "base/file.h"

namespace velisk::lite {

namespace {

// The model of our own and its vocabularies, shipped with the program in
// data/ner/ rather than downloaded: no URL, no fixed size.
std::vector<Asset> BuildAssets() {
  std::vector<Asset> out;
  for (const char* name : {"ner.onnx", "ner-tags.txt", "ner-chars.txt", "ner-case.txt"}) {
    out.push_back(Asset{name, "", "", 0, "ner"});
  }
  return out;
}

}  // namespace

const std::vector<Asset>& Assets() {
  static const std::vector<Asset> assets = BuildAssets();
  return assets;
}

std::vector<Asset> assetsForTier(const Tier& tier) {
  std::vector<Asset> out;
  for (const auto& a : Assets()) {
    if (a.Tier == tier) out.push_back(a);
  }
  return out;
}

bool tierPresent(const std::string& folder, const std::vector<Asset>& assets) {
  for (const auto& a : assets) {
    struct stat st;
    std::string path = folder + "/" + a.Name;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // An empty file is what an interrupted download leaves: not a model.
    if (st.st_size == 0) return false;
    if (a.Bytes > 0 && st.st_size != a.Bytes) return false;
  }
  return true;
}

bool AssetsPresent(const std::string& folder) {
  auto required = assetsForTier("required");
  if (!required.empty()) return tierPresent(folder, required);
  struct stat st;
  return ::stat(StampPath(folder).c_str(), &st) == 0;
}

bool NERAssetsPresent(const std::string& folder) {
  auto ner = assetsForTier("ner");
  return !ner.empty() && tierPresent(folder, ner);
}

std::string StampPath(const std::string& folder) { return folder + "/.lite-ready"; }

base::Status WriteStamp(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  bool created = fs::create_directories(folder, ec);
  if (ec) return base::Failf("mkdir {}: {}", folder, ec.message());
  if (created) fs::permissions(folder, fs::perms(0755), ec);
  return base::WriteFileAtomic(StampPath(folder), "ok\n", 0644);
}

}  // namespace velisk::lite
