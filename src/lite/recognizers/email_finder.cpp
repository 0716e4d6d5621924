#include "lite/recognizers/email_finder.h"

#include <array>
#include <cstring>

#include "lite/text/ascii.h"

namespace velisk::lite {

namespace {

constexpr uint8_t kLocal = 1;   // [A-Za-z0-9._%+\-]
constexpr uint8_t kDomain = 2;  // [A-Za-z0-9.\-]
constexpr uint8_t kLetter = 4;  // [A-Za-z]

constexpr std::array<uint8_t, 256> kEmailBytes = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 128; ++c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool alnum = letter || (c >= '0' && c <= '9');
    if (alnum || c == '.' || c == '-') t[c] |= kLocal | kDomain;
    if (c == '_' || c == '%' || c == '+') t[c] |= kLocal;
    if (letter) t[c] |= kLetter;
  }
  return t;
}();

bool is(std::string_view text, size_t i, uint8_t cls) {
  return (kEmailBytes[static_cast<unsigned char>(text[i])] & cls) != 0;
}

}  // namespace

bool findEmail(std::string_view text, size_t from, size_t to, TextRange& match) {
  // No local part holds an @, so the leftmost match, if any, begins where
  // the local bytes before the first @ that opens one begin. The domain's
  // greedy run gives back bytes until a dot is followed by two letters.
  for (size_t at = from; at < to; ++at) {
    const void* hit = std::memchr(text.data() + at, '@', to - at);
    if (hit == nullptr) return false;
    at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    size_t start = at;
    while (start > from && is(text, start - 1, kLocal)) --start;
    if (start == at) continue;
    size_t run = at + 1;
    while (run < to && is(text, run, kDomain)) ++run;
    for (size_t dot = run; dot > at + 2; --dot) {
      const size_t d = dot - 1;
      if (text[d] != '.' || d + 2 >= run || !is(text, d + 1, kLetter) ||
          !is(text, d + 2, kLetter)) {
        continue;
      }
      size_t end = d + 3;
      while (end < to && is(text, end, kLetter)) ++end;
      match = {start, end};
      return true;
    }
  }
  return false;
}

}  // namespace velisk::lite
