#include "lite/recognizers/url_finders.h"

#include <cstring>

#include "lite/text/ascii.h"

namespace velisk::lite {

namespace {

bool isWordByte(char c) { return isAsciiLetter(c) || isDigit(c) || c == '_'; }

bool inRange(std::string_view text, size_t i, unsigned char lo, unsigned char hi) {
  const auto b = static_cast<unsigned char>(text[i]);
  return b >= lo && b <= hi;
}

// The length of the character of [^\s<>"')] at i, within [i, to), or 0. RE2
// reads a class that holds every code point from 0x80 up as any lead byte
// from C2 to F4 and the right number of bytes from 80 to BF after it, so
// overlong forms after E0 and F0 and forms past 10FFFF after F4 count too.
size_t pathChar(std::string_view text, size_t i, size_t to) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return b == 0 || std::strchr("\t\n\f\r <>\"')", b) == nullptr ? 1 : 0;
  const size_t n = b < 0xC2 ? 0 : b <= 0xDF ? 2 : b <= 0xEF ? 3 : b <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > to) return 0;
  for (size_t k = 1; k < n; ++k) {
    if (!inRange(text, i + k, 0x80, 0xBF)) return 0;
  }
  return n;
}

// The end of the run of path characters from i within [i, to).
size_t pathEnd(std::string_view text, size_t i, size_t to) {
  for (size_t n; i < to && (n = pathChar(text, i, to)) != 0;) i += n;
  return i;
}

// Each place in [from, to) where word begins after no word byte, tried by
// at(i) until one gives a match's end (0: none there).
template <typename At>
bool leftmostWord(std::string_view text, size_t from, size_t to, std::string_view word,
                  TextRange& match, At at) {
  for (size_t i = from; i + word.size() <= to; ++i) {
    const void* hit = std::memchr(text.data() + i, word[0], to - word.size() + 1 - i);
    if (hit == nullptr) return false;
    i = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    if (text.compare(i, word.size(), word) != 0 || (i > 0 && isWordByte(text[i - 1]))) continue;
    if (const size_t end = at(i + word.size()); end != 0) {
      match = {i, end};
      return true;
    }
  }
  return false;
}

}  // namespace

bool findURLScheme(std::string_view text, size_t from, size_t to, TextRange& match) {
  return leftmostWord(text, from, to, "http", match, [&](size_t i) -> size_t {
    if (i < to && text[i] == 's') ++i;
    if (i + 3 > to || text.compare(i, 3, "://") != 0) return 0;
    const size_t end = pathEnd(text, i + 3, to);
    return end > i + 3 ? end : 0;
  });
}

bool findURLWWW(std::string_view text, size_t from, size_t to, TextRange& match) {
  auto domain = [&](size_t i) {
    return isAsciiLetter(text[i]) || isDigit(text[i]) || text[i] == '.' || text[i] == '-';
  };
  return leftmostWord(text, from, to, "www.", match, [&](size_t q) -> size_t {
    // The domain's greedy run gives back bytes until a dot is followed by
    // two letters; the path run then takes the rest.
    size_t run = q;
    while (run < to && domain(run)) ++run;
    for (size_t d = run; d-- > q + 1;) {
      if (text[d] == '.' && d + 2 < run && isAsciiLetter(text[d + 1]) &&
          isAsciiLetter(text[d + 2])) {
        return pathEnd(text, d + 3, to);
      }
    }
    return 0;
  });
}

}  // namespace velisk::lite
