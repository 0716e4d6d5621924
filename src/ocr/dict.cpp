/*
 * Embeds the dictionary text in the executable at assembly time and splits it into entries on
 * first use.
 */
#include "ocr/dict.h"

// The dictionary text lies in read-only data.
__asm__(
    ".section .rodata\n"
    "velisk_ocr_dict_begin:\n"
    ".incbin \"" VELISK_OCR_DICT
    "\"\n"
    "velisk_ocr_dict_end:\n"
    ".previous\n");

// Declared as arrays so that each name is an address; the length is their difference, as no
// terminator is added.
extern "C" const char velisk_ocr_dict_begin[];
extern "C" const char velisk_ocr_dict_end[];

namespace velisk::ocr {

std::vector<std::string> ParseDict(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // A trailing LF leaves start equal to the size, giving one empty piece that is dropped.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view entry = text.substr(start, end - start);
    // A CR goes only when an LF follows it.
    if (end < text.size() && entry.ends_with('\r')) entry.remove_suffix(1);
    if (!entry.empty()) out.emplace_back(entry);
    start = end + 1;
  }
  return out;
}

const std::vector<std::string>& Dict() {
  static const std::vector<std::string> dict = ParseDict(std::string_view(
      velisk_ocr_dict_begin, static_cast<size_t>(velisk_ocr_dict_end - velisk_ocr_dict_begin)));
  return dict;
}

int RecClasses() { return static_cast<int>(Dict().size()) + 2; }

}  // namespace velisk::ocr
