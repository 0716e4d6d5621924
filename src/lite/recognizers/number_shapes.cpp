#include "lite/recognizers/number_shapes.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "lite/text/ascii.h"

namespace velisk::lite {

namespace {

// RE2's \w: ASCII only, so \b never sees a byte from 0x80 up as a word byte.
constexpr std::array<bool, 256> kWordBytes = [] {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = t[c + 32] = true;
  t['_'] = true;
  return t;
}();

bool wordAt(std::string_view text, size_t i) {
  return i < text.size() && kWordBytes[static_cast<unsigned char>(text[i])];
}

size_t digitsEnd(std::string_view text, size_t i, size_t to) {
  while (i < to && isDigit(text[i])) ++i;
  return i;
}

size_t upperOrDigitsEnd(std::string_view text, size_t i, size_t to) {
  while (i < to && (isDigit(text[i]) || isUpper(text[i]))) ++i;
  return i;
}

size_t wordEnd(std::string_view text, size_t i, size_t to) {
  while (i < to && kWordBytes[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

bool isAny(std::string_view text, size_t i, size_t to, char a, char b) {
  return i < to && (text[i] == a || text[i] == b);
}

// The first position in [from, to) holding a digit, or to.
size_t nextDigitBefore(std::string_view text, size_t from, size_t to) {
  for (uint64_t block; from + 8 <= to; from += 8) {
    std::memcpy(&block, text.data() + from, 8);
    if (hasDigitByte(block)) break;
  }
  while (from < to && !isDigit(text[from])) ++from;
  return from;
}

// The first position in [from, to) holding a digit or a capital, or to.
size_t nextDigitOrUpper(std::string_view text, size_t from, size_t to) {
  while (from < to && !isDigit(text[from]) && !isUpper(text[from])) ++from;
  return from;
}

// The first position in [from, to) holding a capital, or to.
size_t nextUpper(std::string_view text, size_t from, size_t to) {
  while (from < to && !isUpper(text[from])) ++from;
  return from;
}

// The leftmost match of an expression that opens with \b and a byte that
// next(text, i, to) finds: each such byte in [from, to) after a byte that
// is no word byte is tried by at(i), which gives the match's end there or
// 0. The rest of a word where a try failed begins no match.
template <typename Next, typename At>
bool leftmost(std::string_view text, size_t from, size_t to, TextRange& match, Next next, At at) {
  for (size_t i = from; (i = next(text, i, to)) < to;) {
    if (i > 0 && kWordBytes[static_cast<unsigned char>(text[i - 1])]) {
      i = wordEnd(text, i, to);
      continue;
    }
    if (const size_t end = at(i); end != 0) {
      match = {i, end};
      return true;
    }
    i = wordEnd(text, i, to);
  }
  return false;
}

}  // namespace

// \b\d{2,6}(?:[- ]\d{2,6}){1,4}\b. A group of digits matches only whole, as
// a shorter one is followed by a digit, which neither a separator nor \b
// accepts. Of the groups that follow, the most are taken; when a word byte
// follows the last, the match ends one group earlier, before a separator.
bool findAccountGrouped(std::string_view text, size_t from, size_t to, TextRange& match) {
  return leftmost(text, from, to, match, nextDigitBefore, [&](size_t s) -> size_t {
    auto whole = [](size_t a, size_t b) { return b - a >= 2 && b - a <= 6; };
    size_t ends[5];
    ends[0] = digitsEnd(text, s, to);
    if (!whole(s, ends[0])) return 0;
    int groups = 0;
    while (groups < 4 && isAny(text, ends[groups], to, '-', ' ')) {
      const size_t end = digitsEnd(text, ends[groups] + 1, to);
      if (!whole(ends[groups] + 1, end)) break;
      ends[++groups] = end;
    }
    if (groups == 0) return 0;
    if (!wordAt(text, ends[groups])) return ends[groups];
    return groups >= 2 ? ends[groups - 1] : 0;
  });
}

// \b\d{8,14}\b: the whole run of digits.
bool findAccountBare(std::string_view text, size_t from, size_t to, TextRange& match) {
  return leftmost(text, from, to, match, nextDigitBefore, [&](size_t s) -> size_t {
    const size_t end = digitsEnd(text, s, to);
    return end - s >= 8 && end - s <= 14 && !wordAt(text, end) ? end : 0;
  });
}

// \b(?:\d[ -]?){13,19}\b. Every digit but the last takes the separator after
// it, or the next digit could not follow. The deepest digit count is tried
// first; at each count from 13, the match ends after the separator when a
// word byte follows it, else before it (\b between digit and separator),
// and with no separator where no word byte follows the digit.
bool findCardNumber(std::string_view text, size_t from, size_t to, TextRange& match) {
  return leftmost(text, from, to, match, nextDigitBefore, [&](size_t s) -> size_t {
    size_t digit[19];
    bool sep[19];
    int n = 0;
    for (size_t at = s;;) {
      digit[n] = at;
      sep[n] = isAny(text, at + 1, to, ' ', '-');
      at += 1 + sep[n];
      if (++n == 19 || at >= to || !isDigit(text[at])) break;
    }
    for (int k = n; k >= 13; --k) {
      const size_t after = digit[k - 1] + 1;
      if (sep[k - 1]) return wordAt(text, after + 1) ? after + 1 : after;
      if (!wordAt(text, after)) return after;
    }
    return 0;
  });
}

// \b[A-Z]{1,4}[-/]\d{4,12}(?:[-/][A-Z0-9]{1,6})?\b
// |\b\d{4,12}(?:[-/][A-Z0-9]{1,6}){1,2}\b|\b\d{5,12}\b
// Runs of capitals, digits and suffix bytes match only whole (a shorter one
// is followed by a byte that neither what comes next nor \b accepts). A
// suffix that does not end at \b is left out, and \b then holds before its
// separator.
bool findRefNumber(std::string_view text, size_t from, size_t to, TextRange& match) {
  // The end of a suffix of one to six capitals or digits after the separator
  // at i that ends at \b, or 0.
  auto suffix = [&](size_t i) -> size_t {
    if (!isAny(text, i, to, '-', '/')) return 0;
    const size_t end = upperOrDigitsEnd(text, i + 1, to);
    return end - (i + 1) >= 1 && end - (i + 1) <= 6 && !wordAt(text, end) ? end : 0;
  };
  return leftmost(text, from, to, match, nextDigitOrUpper, [&](size_t s) -> size_t {
    if (isUpper(text[s])) {
      size_t i = s;
      while (i < to && i - s < 5 && isUpper(text[i])) ++i;
      if (i - s > 4 || !isAny(text, i, to, '-', '/')) return 0;
      const size_t end = digitsEnd(text, i + 1, to);
      if (end - (i + 1) < 4 || end - (i + 1) > 12) return 0;
      if (isAny(text, end, to, '-', '/')) {
        const size_t longer = suffix(end);
        return longer != 0 ? longer : end;
      }
      return wordAt(text, end) ? 0 : end;
    }
    const size_t end = digitsEnd(text, s, to);
    const size_t digits = end - s;
    if (digits >= 4 && digits <= 12 && isAny(text, end, to, '-', '/')) {
      const size_t one = upperOrDigitsEnd(text, end + 1, to);
      if (one - (end + 1) >= 1 && one - (end + 1) <= 6) {
        if (isAny(text, one, to, '-', '/')) {
          const size_t two = suffix(one);
          return two != 0 ? two : one;
        }
        if (!wordAt(text, one)) return one;
      }
    }
    return digits >= 5 && digits <= 12 && !wordAt(text, end) ? end : 0;
  });
}

// \b[A-Z]{6}[0-9A-Z]{2}(?:[0-9A-Z]{3})?\b: a run of capitals and digits of
// eight or eleven bytes (\b fails inside one), the first six capitals.
bool findBIC(std::string_view text, size_t from, size_t to, TextRange& match) {
  return leftmost(text, from, to, match, nextUpper, [&](size_t s) -> size_t {
    const size_t end = upperOrDigitsEnd(text, s, to);
    if ((end - s != 8 && end - s != 11) || wordAt(text, end)) return 0;
    for (size_t i = s; i < s + 6; ++i) {
      if (!isUpper(text[i])) return 0;
    }
    return end;
  });
}

bool findDigitGroupsOf(const DigitGroups& g, std::string_view text, size_t from, size_t to,
                       TextRange& match) {
  auto joins = [&](char c) { return c != 0 && (c == g.join[0] || c == g.join[1]); };
  return leftmost(text, from, to, match, nextDigitBefore, [&](size_t s) -> size_t {
    if ((g.first >> (text[s] - '0') & 1) == 0) return 0;
    size_t i = s;
    for (size_t k = 0; k < g.digits.size() && g.digits[k] != 0; ++k) {
      if (k > 0) {
        if (i < to && joins(text[i])) {
          ++i;
        } else if (g.joinRequired) {
          return 0;
        }
      }
      for (int n = g.digits[k]; n > 0; --n, ++i) {
        if (i >= to || !isDigit(text[i])) return 0;
      }
    }
    if (g.tail != 0 && i < to && text[i] == g.tail) return wordAt(text, i + 1) ? 0 : i + 1;
    return wordAt(text, i) ? 0 : i;
  });
}

}  // namespace velisk::lite
