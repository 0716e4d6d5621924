// Sizes and SHA-256 sums of the catalog files, checked before a download is
// given its final name. No published file is known yet: every entry is
// empty, and DownloadFile refuses a catalog file until its entry is filled.
#include "model/catalog.h"

#include <array>

namespace velisk::model {

namespace {
struct PinEntry {
  std::string_view file;
  int64_t size;
  std::string_view sha256;
};

constexpr std::array<PinEntry, 5> kPins = {{
    {"velisk-local-llm-small.gguf", 0, ""},
    {"velisk-local-llm-small-mmproj.gguf", 0, ""},
    {"velisk-local-llm-medium.gguf", 0, ""},
    {"velisk-local-llm-medium-mmproj.gguf", 0, ""},
    {"velisk-local-llm-large.gguf", 0, ""},
}};
}  // namespace

std::optional<FilePin> PinFor(std::string_view file_name) {
  for (const PinEntry& p : kPins) {
    if (p.file == file_name) return FilePin{p.size, std::string(p.sha256)};
  }
  return std::nullopt;
}

}  // namespace velisk::model
