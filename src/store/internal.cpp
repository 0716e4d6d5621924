/*
 * Cuts white space from both ends of UTF-8 text one whole character at a time, returning a view
 * into the caller's buffer, and lowers ASCII letters while leaving other bytes alone.
 */
#include "store/internal.h"

#include "base/utf8.h"

namespace velisk::store::internal {

namespace {

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      // Covers the run of typographic spaces; the zero-width U+200B just after it is not trimmed.
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    auto [r, n] = base::utf8::Decode(s, 0);
    if (!IsSpaceRune(r)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    auto [r, n] = base::utf8::DecodeLast(s, s.size());
    if (!IsSpaceRune(r)) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace velisk::store::internal
