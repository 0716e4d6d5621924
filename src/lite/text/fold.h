// Text folding and word-boundary tests shared by the whole detector.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velisk::lite {

// The text without accents: NFD, every non-spacing mark (Mn) removed, NFC.
// Letters without a canonical decomposition (such as the sharp s) stay. On
// a conversion error the input comes back unchanged.
std::string foldAccents(std::string_view text);
// foldAccents, then the simple lower-case mapping of every code point.
std::string foldLower(std::string_view text);
// foldLower(text) written into out, whose buffer is reused; out must not
// overlap text.
void foldLowerInto(std::string_view text, std::string& out);

// How foldLower sees a character of U+0080 to U+00FF or U+2000 to U+20BF:
// its fold, which is the same alone as among other characters (none of them
// is a mark or composes with a neighbour), and whether it is white space.
struct foldedChar {
  uint8_t len = 0;  // bytes of fold, at most those of the character; 0 with no entry
  bool space = false;
  char fold[6] = {};
};
// The entry of the character of len bytes (2 or 3) at text[i], or nullptr
// for any other character and when text ends before those len bytes.
const foldedChar* foldedAt(std::string_view text, size_t i, size_t len);
// Appends foldLower of text[from, to) to out when every character of it is
// ASCII or has an entry; false at the first that has none or runs past to
// (out then holds the characters before it, folded).
bool foldLowerByTable(std::string_view text, size_t from, size_t to, std::string& out);

// A word byte: an ASCII letter or digit, '_' or any byte >= 0x80.
inline bool isWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c >= 0x80;
}
// Whether text[start, end) stands alone as a word judged by bytes: no word
// byte just before or just after it.
bool atWordBoundary(std::string_view text, int64_t start, int64_t end);
// Whether text[start, end) stands alone as a word judged by code points: the
// code points around it are neither letters nor decimal digits.
bool wholeWords(std::string_view text, int64_t start, int64_t end);

}  // namespace velisk::lite
