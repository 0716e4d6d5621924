// Glyph names to text, by the Adobe Glyph List (compiled in as its published
// text, table version 2.0) and the "uniXXXX" and "uXXXX[XX]" conventions.
//
//   glyphNameToString("A.sc") == "A";  glyphNameToString("f_i") == "fi"
//   glyphNameToString("uni00410042") == "AB";  glyphNameToString("u1F600") == "😀"
//
// A name that gives no text yields "". The table is parsed once, on first use;
// calls from several threads are safe.
#pragma once

#include <string>
#include <string_view>

namespace velisk::pdf {

// The UTF-8 text of a glyph name: the part before the first "." ("" when the
// name begins with "."), its "_"-separated components converted one by one
// with glyphComponent and joined.
std::string glyphNameToString(std::string_view name);

// The text of one name component: its glyph-list entry; else "uni" followed
// by groups of four hex digits (every group a non-surrogate character, or
// ""); else "u" with 4 to 6 hex digits of a Unicode scalar value; else a
// one-byte name as itself; else "".
std::string glyphComponent(std::string_view name);

// The published glyph-list text compiled into the program.
std::string_view glyphListText();

}  // namespace velisk::pdf
