#include "lite/recognizers/ipv6_finder.h"

#include <algorithm>
#include <cstring>

#include "lite/recognizers/number_shapes.h"
#include "lite/recognizers/re_chars.h"
#include "lite/text/ascii.h"

namespace velisk::lite {

namespace {

constexpr size_t kNone = std::string_view::npos;

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The expression read at one place of text[.., to). Every h in it is
// followed by a colon or \b, neither of which takes a hex digit: so h
// matches only a whole run of one to four of them, and each repetition of
// h: or :h can end in one place only. What is left to try are the
// repetitions' counts, most first, as RE2 tries them.
class Reader {
 public:
  Reader(std::string_view text, size_t to) : text_(text), to_(to) {}

  // The end of the match at s and where the finding begins (group 1, or s),
  // or kNone.
  size_t matchAt(size_t s, size_t& begin) const {
    begin = s;
    if (const size_t end = uncompressed(s); end != kNone) return end;
    if (s == 0 || text_[s - 1] == '\n') {
      if (const size_t end = compressed(s); end != kNone) return end;
    }
    // [^:\n]: one character, RE2 taking any well-formed sequence from 0x80.
    if (s >= to_ || text_[s] == ':' || text_[s] == '\n') return kNone;
    const size_t n = static_cast<unsigned char>(text_[s]) < 0x80 ? 1 : wideClassChar(text_, s, to_);
    if (n == 0) return kNone;
    begin = s + n;
    return compressed(s + n);
  }

 private:
  bool word(size_t i) const { return i < text_.size() && isReWord(text_[i]); }
  bool boundary(size_t i) const { return (i > 0 && isReWord(text_[i - 1])) != word(i); }
  bool colon(size_t i) const { return i < to_ && text_[i] == ':'; }

  // The end of h at i, or kNone.
  size_t hex(size_t i) const {
    size_t j = i;
    while (j < to_ && j < i + 5 && isHex(text_[j])) ++j;
    return j > i && j <= i + 4 ? j : kNone;
  }
  size_t quad(size_t i) const {
    const size_t end = dottedQuadEnd(text_, i, to_);
    return end == 0 ? kNone : end;
  }
  // ends[k] is where k repetitions of h: (or of :h) from i end, for k up to
  // the count returned, which is at most n.
  int hexColons(size_t i, int n, size_t* ends) const {
    ends[0] = i;
    int k = 0;
    for (size_t e; k < n && (e = hex(ends[k])) != kNone && colon(e); ++k) ends[k + 1] = e + 1;
    return k;
  }
  int colonHexes(size_t i, int n, size_t* ends) const {
    ends[0] = i;
    int k = 0;
    for (size_t e; k < n && colon(ends[k]) && (e = hex(ends[k] + 1)) != kNone; ++k) ends[k + 1] = e;
    return k;
  }

  // The first five alternatives, which open with \b and h:.
  size_t uncompressed(size_t s) const {
    size_t g[8];
    const int m = hexColons(s, 7, g);
    if (m == 0 || !boundary(s)) return kNone;
    if (m >= 6) {
      if (const size_t end = quad(g[6]); end != kNone) return end;
    }
    size_t c[7];
    for (int k = std::min(m, 5); k >= 1; --k) {
      for (int j = colonHexes(g[k], 4, c); j >= 0; --j) {
        if (!colon(c[j])) continue;
        if (const size_t end = quad(c[j] + 1); end != kNone) return end;
      }
    }
    for (int k = std::min(m, 6); k >= 1; --k) {
      for (int j = colonHexes(g[k], 6, c); j >= 1; --j) {
        if (boundary(c[j])) return c[j];
      }
    }
    for (int k = m; k >= 2; --k) {
      if (const size_t end = hex(g[k]); end != kNone && boundary(end)) return end;
    }
    for (int k = m; k >= 1; --k) {
      if (colon(g[k]) && boundary(g[k] + 1)) return g[k] + 1;
    }
    return kNone;
  }

  // ::(?:h:){0,5}q|::(?:h:){0,6}h\b at i.
  size_t compressed(size_t i) const {
    if (!colon(i) || !colon(i + 1)) return kNone;
    size_t g[7];
    const int m = hexColons(i + 2, 6, g);
    for (int k = std::min(m, 5); k >= 0; --k) {
      if (const size_t end = quad(g[k]); end != kNone) return end;
    }
    for (int k = m; k >= 0; --k) {
      if (const size_t end = hex(g[k]); end != kNone && boundary(end)) return end;
    }
    return kNone;
  }

  std::string_view text_;
  size_t to_;
};

}  // namespace

bool findIPv6(std::string_view text, size_t from, size_t to, TextRange& match) {
  const Reader reader(text, to);
  // A match has a colon among its first five bytes (after h, or after the
  // character before ::), so each place is tried from four bytes before the
  // next colon on.
  auto colonFrom = [&](size_t i) {
    const void* hit = std::memchr(text.data() + i, ':', to - i);
    return hit == nullptr ? kNone
                          : static_cast<size_t>(static_cast<const char*>(hit) - text.data());
  };
  for (size_t s = from, next = colonFrom(from); next != kNone && s < to; ++s) {
    if (next < s && (next = colonFrom(s)) == kNone) break;
    s = std::max(s, next - std::min<size_t>(next, 4));
    size_t begin = s;
    if (const size_t end = reader.matchAt(s, begin); end != kNone) {
      match = {begin, end};
      return true;
    }
  }
  return false;
}

}  // namespace velisk::lite
