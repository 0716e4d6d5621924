#include "lite/recognizers/url_finders.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "lite/recognizers/re_chars.h"
#include "lite/text/ascii.h"

namespace velisk::lite {

namespace {

bool isWordByte(char c) { return isAsciiLetter(c) || isDigit(c) || c == '_'; }

// The length of the character of [^\s<>"')] at i, within [i, to), or 0.
size_t pathChar(std::string_view text, size_t i, size_t to) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return b == 0 || std::strchr("\t\n\f\r <>\"')", b) == nullptr ? 1 : 0;
  return wideClassChar(text, i, to);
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

bool isAlnum(char c) { return isAsciiLetter(c) || isDigit(c); }
bool isHostByte(char c) { return isAlnum(c) || c == '-'; }

// The bytes of a bare domain's path: bit 0 any, bit 1 one it can end with.
constexpr std::array<uint8_t, 256> kBarePath = [] {
  std::array<uint8_t, 256> t{};
  for (auto [lo, hi] : {std::pair{'0', '9'}, std::pair{'A', 'Z'}, std::pair{'a', 'z'}}) {
    for (int c = lo; c <= hi; ++c) t[c] = 3;
  }
  for (unsigned char c : std::string_view("._~%-/?=&#+@")) t[c] |= 1;
  for (unsigned char c : std::string_view("_~/-")) t[c] |= 2;
  return t;
}();

constexpr size_t kNone = std::string_view::npos;

// The start of the top-level domain that ends at the slash at q, after a
// dot with a byte before it at from or later, or kNone.
size_t topLevelBefore(std::string_view text, size_t from, size_t q) {
  for (size_t n = 2; n <= 4 && q >= from + n + 2; ++n) {
    if (text[q - n - 1] != '.') continue;
    const std::string_view top = text.substr(q - n, n);
    return std::ranges::find(bareTopLevels, top) != std::end(bareTopLevels) ? q - n : kNone;
  }
  return kNone;
}

// The leftmost start of the labels that end at the dot at d, each a run of
// host bytes opening and closing with a letter or digit, at most 63 long,
// the first after no word byte; or kNone. A label's run ends at the
// next dot, so these labels are the runs between the dots before d: the
// walk goes back over whole labels, then takes the leftmost start left in
// the first one, or else the start of the one after it.
size_t leftmostLabels(std::string_view text, size_t from, size_t d) {
  size_t start = kNone;
  for (;;) {
    size_t a = d;
    while (a > from && isHostByte(text[a - 1])) --a;
    if (a == d || !isAlnum(text[d - 1])) return start;
    if (isAlnum(text[a]) && d - a <= 63 && a > from && text[a - 1] == '.') {
      start = a;
      d = a - 1;
      continue;
    }
    for (size_t s = std::max(a, d >= 63 ? d - 63 : 0); s < d; ++s) {
      if (isAlnum(text[s]) && (s == 0 || !isWordByte(text[s - 1]))) return s;
    }
    return start;
  }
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

bool findURLBarePath(std::string_view text, size_t from, size_t to, TextRange& match) {
  // Every match holds a slash after its top-level domain, and the labels
  // before it cannot hold one: so the first slash whose labels and path
  // both match gives the leftmost match. The labels are read first: their
  // walk stops at the slash before, and a path with no closing byte holds
  // no slash, so the work stays linear in the span.
  for (size_t q = from; q < to; ++q) {
    const void* hit = std::memchr(text.data() + q, '/', to - q);
    if (hit == nullptr) return false;
    q = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    const size_t top = topLevelBefore(text, from, q);
    if (top == kNone) continue;
    const size_t start = leftmostLabels(text, from, top - 1);
    if (start == kNone) continue;
    // The greedy path gives back bytes to its last closing one.
    size_t end = 0;
    for (size_t i = q + 1; i < to && (kBarePath[static_cast<unsigned char>(text[i])] & 1); ++i) {
      if (kBarePath[static_cast<unsigned char>(text[i])] & 2) end = i + 1;
    }
    if (end == 0) continue;
    match = {start, end};
    return true;
  }
  return false;
}

}  // namespace velisk::lite
