// The character dictionary of the recognition model, compiled into the
// executable, and the recogniser's class numbering.
//
//   const std::vector<std::string>& d = ocr::Dict();  // parsed once
//   label 0: blank; label k in 1..n: d[k - 1]; label n + 1: " "
//
// The shipped list is the one published with the PP-OCRv4 recognition model
// (ppocr_keys_v1.txt): 6,623 entries, so RecClasses() is 6,625.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velisk::ocr {

// The entries: CR LF becomes LF, the text is split at LF, empty pieces are
// dropped, entries are not trimmed. Safe to call from several threads.
const std::vector<std::string>& Dict();

// Number of entries + 2 (blank and space).
int RecClasses();

// The same parse for any dictionary text.
std::vector<std::string> ParseDict(std::string_view text);

}  // namespace velisk::ocr
