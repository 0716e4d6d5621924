// Text the PDF writer draws itself (replacement text, region labels) is set
// in the standard Helvetica faces with WinAnsiEncoding inside literal
// strings. These functions bring a UTF-8 text into that form.
//
//   foldToWinAnsi("Łódź")          == "Lód"       (Ł→L; ź has no WinAnsi code)
//   toWinAnsi("Łódź")              == "\xF3" "d"  (bytes; no transliteration)
//   "(" + pdfEscape(toWinAnsi(s)) + ") Tj"
//
// Invalid UTF-8 reads as U+FFFD, which WinAnsi cannot show. Nothing fails.
#pragma once

#include <string>
#include <string_view>

namespace velisk::rewrite {

// The text with every character WinAnsi can show (U+0020-U+007E,
// U+00A0-U+00FF and the 27 characters of its 0x80-0x9F row) kept, 52 Latin
// letters with marks WinAnsi lacks turned into their base letters (Ł→L,
// č→c, ...), and everything else dropped (control characters included).
std::string foldToWinAnsi(std::string_view text);

// The WinAnsi bytes of the characters WinAnsi can show; others dropped.
std::string toWinAnsi(std::string_view text);

// bytes with "(", ")" and "\" escaped by a backslash, ready to stand
// between the parentheses of a literal string.
std::string pdfEscape(std::string_view bytes);

}  // namespace velisk::rewrite
