#include "lite/recognizers/number_shapes.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "lite/text/ascii.h"
#include "lite/text/byte_masks.h"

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

bool isAny(std::string_view text, size_t i, size_t to, char a, char b) {
  return i < to && (text[i] == a || text[i] == b);
}

// The ASCII letters but those in but (small letters), bit k for the k-th.
constexpr uint32_t lettersBut(std::string_view but) {
  uint32_t set = (1u << 26) - 1;
  for (char c : but) set &= ~(1u << (c - 'a'));
  return set;
}

// Whether c is a letter of set, in either case.
bool letterIn(uint32_t set, char c) {
  return isAsciiLetter(c) && (set >> ((c | 0x20) - 'a') & 1) != 0;
}

// The bytes a match can open with.
enum class Opens { Digit, Upper, DigitOrUpper, Letter };

template <Opens kOpens>
bool opens(char c) {
  if constexpr (kOpens == Opens::Digit) return isDigit(c);
  if constexpr (kOpens == Opens::Upper) return isUpper(c);
  if constexpr (kOpens == Opens::Letter) return isAsciiLetter(c);
  return isDigit(c) || isUpper(c);
}

#ifdef __SSE2__
template <Opens kOpens>
__m128i opensMask(__m128i v) {
  if constexpr (kOpens == Opens::Digit) return bytesIn(v, '0', '9');
  if constexpr (kOpens == Opens::Upper) return bytesIn(v, 'A', 'Z');
  if constexpr (kOpens == Opens::Letter) {
    return bytesIn(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');
  }
  return _mm_or_si128(bytesIn(v, '0', '9'), bytesIn(v, 'A', 'Z'));
}
#endif

// The leftmost match of an expression that opens with \b and a byte of
// kOpens: each place in [from, to) where \b holds before such a byte (the
// byte before it, if any, is no word byte) is tried in order by at(i),
// which gives the match's end there or 0.
template <Opens kOpens, typename At>
bool leftmost(std::string_view text, size_t from, size_t to, TextRange& match, At at) {
  const auto tried = [&](size_t i) {
    const size_t end = at(i);
    if (end != 0) match = {i, end};
    return end != 0;
  };
  size_t i = from;
  if (i == 0) {
    if (i < to && opens<kOpens>(text[0]) && tried(0)) return true;
    i = 1;
  }
#ifdef __SSE2__
  // Sixteen places at a time, each of them tried before the next load.
  for (; i + 16 <= to; i += 16) {
    const __m128i before = load16(text.data() + i - 1);
    const __m128i word =
        _mm_or_si128(asciiAlnumBytes(before), _mm_cmpeq_epi8(before, _mm_set1_epi8('_')));
    unsigned places = byteBits(_mm_andnot_si128(word, opensMask<kOpens>(load16(text.data() + i))));
    for (; places != 0; places &= places - 1) {
      if (tried(i + static_cast<size_t>(__builtin_ctz(places)))) return true;
    }
  }
#endif
  for (; i < to; ++i) {
    if (opens<kOpens>(text[i]) && !kWordBytes[static_cast<unsigned char>(text[i - 1])] &&
        tried(i)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// \b\d{2,6}(?:[- ]\d{2,6}){1,4}\b. A group of digits matches only whole, as
// a shorter one is followed by a digit, which neither a separator nor \b
// accepts. Of the groups that follow, the most are taken; when a word byte
// follows the last, the match ends one group earlier, before a separator.
bool findAccountGrouped(std::string_view text, size_t from, size_t to, TextRange& match) {
  return leftmost<Opens::Digit>(text, from, to, match, [&](size_t s) -> size_t {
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
  return leftmost<Opens::Digit>(text, from, to, match, [&](size_t s) -> size_t {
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
  return leftmost<Opens::Digit>(text, from, to, match, [&](size_t s) -> size_t {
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
  return leftmost<Opens::DigitOrUpper>(text, from, to, match, [&](size_t s) -> size_t {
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
  return leftmost<Opens::Upper>(text, from, to, match, [&](size_t s) -> size_t {
    const size_t end = upperOrDigitsEnd(text, s, to);
    if ((end - s != 8 && end - s != 11) || wordAt(text, end)) return 0;
    for (size_t i = s; i < s + 6; ++i) {
      if (!isUpper(text[i])) return 0;
    }
    return end;
  });
}

// \b[A-Z]{2}\d{2}(?:[ \x{00A0}\-]?[A-Z0-9]{4}){2,7}(?:[ \x{00A0}\-]?[A-Z0-9]{1,3})?\b
// A separator present must be taken, as a group cannot open with it, so the
// groups are a chain. From the most groups down to two, the match ends after
// a tail of one to three capitals or digits that ends at \b, or else where
// the groups end, if \b holds there.
bool findIBANSpaced(std::string_view text, size_t from, size_t to, TextRange& match) {
  auto upperOrDigit = [&](size_t i) { return isDigit(text[i]) || isUpper(text[i]); };
  auto separator = [&](size_t i) -> size_t {
    if (i < to && (text[i] == ' ' || text[i] == '-')) return 1;
    return i + 1 < to && text[i] == '\xC2' && text[i + 1] == '\xA0' ? 2 : 0;
  };
  return leftmost<Opens::Upper>(text, from, to, match, [&](size_t s) -> size_t {
    if (s + 4 > to || !isUpper(text[s + 1]) || !isDigit(text[s + 2]) || !isDigit(text[s + 3])) {
      return 0;
    }
    size_t ends[8] = {s + 4};
    int groups = 0;
    while (groups < 7) {
      const size_t open = ends[groups] + separator(ends[groups]);
      if (open + 4 > to || !upperOrDigit(open) || !upperOrDigit(open + 1) ||
          !upperOrDigit(open + 2) || !upperOrDigit(open + 3)) {
        break;
      }
      ends[++groups] = open + 4;
    }
    for (; groups >= 2; --groups) {
      const size_t open = ends[groups] + separator(ends[groups]);
      const size_t tail = upperOrDigitsEnd(text, open, to);
      if (tail > open && tail - open <= 3 && !wordAt(text, tail)) return tail;
      if (!wordAt(text, ends[groups])) return ends[groups];
    }
    return 0;
  });
}

// \b[A-Z][AEIOUX][A-Z]{2}\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01])
// [HM][A-Z]{2}[B-DF-HJ-NP-TV-Z]{3}[A-Z0-9]\d\b: eighteen bytes with one
// way to match, each tested by its class, the month and day by their value.
bool findCURP(std::string_view text, size_t from, size_t to, TextRange& match) {
  constexpr size_t kSize = 18;
  auto vowel = [](char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; };
  return leftmost<Opens::Upper>(text, from, to, match, [&](size_t s) -> size_t {
    if (to - s < kSize) return 0;
    const char* c = text.data() + s;
    if (!(vowel(c[1]) || c[1] == 'X') || !isUpper(c[2]) || !isUpper(c[3])) return 0;
    for (size_t i = 4; i < 10; ++i) {
      if (!isDigit(c[i])) return 0;
    }
    const int month = (c[6] - '0') * 10 + (c[7] - '0');
    const int day = (c[8] - '0') * 10 + (c[9] - '0');
    if (month < 1 || month > 12 || day < 1 || day > 31) return 0;
    if ((c[10] != 'H' && c[10] != 'M') || !isUpper(c[11]) || !isUpper(c[12])) return 0;
    for (size_t i = 13; i < 16; ++i) {
      if (!isUpper(c[i]) || vowel(c[i])) return 0;
    }
    if (!(isUpper(c[16]) || isDigit(c[16])) || !isDigit(c[17])) return 0;
    return wordAt(text, s + kSize) ? 0 : s + kSize;
  });
}

// \b[A-CEGHJ-PR-TW-Za-ceghj-pr-tw-z][A-CEGHJ-NPR-TW-Za-ceghj-npr-tw-z]
// [ \-]?\d{2}[ \-]?\d{2}[ \-]?\d{2}[ \-]?[A-Da-d]\b. A separator present
// must be taken, as a digit or the last letter follows it, so there is one
// way to match.
bool findNINO(std::string_view text, size_t from, size_t to, TextRange& match) {
  constexpr uint32_t kFirst = lettersBut("dfiquv");
  constexpr uint32_t kSecond = lettersBut("dfioquv");
  return leftmost<Opens::Letter>(text, from, to, match, [&](size_t s) -> size_t {
    if (!letterIn(kFirst, text[s]) || s + 1 >= to || !letterIn(kSecond, text[s + 1])) return 0;
    size_t i = s + 2;
    for (int pair = 0; pair < 3; ++pair, i += 2) {
      if (isAny(text, i, to, ' ', '-')) ++i;
      if (i + 2 > to || !isDigit(text[i]) || !isDigit(text[i + 1])) return 0;
    }
    if (isAny(text, i, to, ' ', '-')) ++i;
    if (i >= to || (text[i] | 0x20) < 'a' || (text[i] | 0x20) > 'd') return 0;
    return wordAt(text, i + 1) ? 0 : i + 1;
  });
}

// \b[B-DF-HJ-NP-TV-Z]{3} ?\d{3} ?L\b|\b[B-DF-HJ-NP-TV-Z]{3}\d{3}(?:GP|MP|NW|FS|NC|EC)\b
// |\b(?:C[A-NP-Z][A-Z]?|N[A-NP-Z][A-Z]?) ?\d{3,6}\b, tried in that order at
// each start. A blank or a third capital present must be taken, as what
// follows it cannot be it, and the digits of the last match only whole.
bool findZAPlateWeak(std::string_view text, size_t from, size_t to, TextRange& match) {
  static constexpr std::string_view kProvinces[] = {"GP", "MP", "NW", "FS", "NC", "EC"};
  auto at = [&](size_t i) { return i < to ? text[i] : '\0'; };
  auto consonant = [](char c) {
    return isUpper(c) && c != 'A' && c != 'E' && c != 'I' && c != 'O' && c != 'U';
  };
  auto threeDigits = [&](size_t i) {
    return isDigit(at(i)) && isDigit(at(i + 1)) && isDigit(at(i + 2));
  };
  return leftmost<Opens::Upper>(text, from, to, match, [&](size_t s) -> size_t {
    if (consonant(at(s)) && consonant(at(s + 1)) && consonant(at(s + 2))) {
      const size_t digits = s + 3 + (at(s + 3) == ' ' ? 1 : 0);
      if (threeDigits(digits)) {
        const size_t l = digits + 3 + (at(digits + 3) == ' ' ? 1 : 0);
        if (at(l) == 'L' && !wordAt(text, l + 1)) return l + 1;
      }
      if (threeDigits(s + 3) && s + 8 <= to &&
          std::ranges::find(kProvinces, text.substr(s + 6, 2)) != std::end(kProvinces) &&
          !wordAt(text, s + 8)) {
        return s + 8;
      }
    }
    if ((at(s) == 'C' || at(s) == 'N') && isUpper(at(s + 1)) && at(s + 1) != 'O') {
      size_t i = s + 2 + (isUpper(at(s + 2)) ? 1 : 0);
      if (at(i) == ' ') ++i;
      const size_t end = digitsEnd(text, i, to);
      if (end - i >= 3 && end - i <= 6 && !wordAt(text, end)) return end;
    }
    return 0;
  });
}

// \b(?:[1235689]\d{2}|45\d|7\d{2})[ .]\d{3}[ .]\d{3}\b|\b(?:45|7\d)\d{7}\b
// Runs of digits match only whole: nine digits, or three groups of three
// joined by a blank or a dot. Both open with 1 to 9, 4 only as 45; bare ones
// with 45 or 7.
bool findNIFSpaced(std::string_view text, size_t from, size_t to, TextRange& match) {
  return leftmost<Opens::Digit>(text, from, to, match, [&](size_t s) -> size_t {
    if (text[s] == '0' || (text[s] == '4' && (s + 1 >= to || text[s + 1] != '5'))) return 0;
    size_t end = digitsEnd(text, s, to);
    if (end - s == 9) return (text[s] == '4' || text[s] == '7') && !wordAt(text, end) ? end : 0;
    if (end - s != 3) return 0;
    for (int group = 0; group < 2; ++group) {
      if (!isAny(text, end, to, ' ', '.')) return 0;
      const size_t next = digitsEnd(text, end + 1, to);
      if (next - (end + 1) != 3) return 0;
      end = next;
    }
    return wordAt(text, end) ? 0 : end;
  });
}

// \b[CFGHJKLMNPRTVWXYZ0-9]{9}\d?\b: nine bytes of the class, and a digit
// after them where \b holds after it, as a word byte then follows the nine.
bool findGermanIDCard(std::string_view text, size_t from, size_t to, TextRange& match) {
  constexpr uint32_t kLetters = lettersBut("abdeioqsu");
  return leftmost<Opens::DigitOrUpper>(text, from, to, match, [&](size_t s) -> size_t {
    if (to - s < 9) return 0;
    const size_t nine = s + 9;
    for (size_t i = s; i < nine; ++i) {
      if (!isDigit(text[i]) && !(isUpper(text[i]) && letterIn(kLetters, text[i]))) return 0;
    }
    if (nine < to && isDigit(text[nine]) && !wordAt(text, nine + 1)) return nine + 1;
    return wordAt(text, nine) ? 0 : nine;
  });
}

// \b(?:\d{2})?\d{6}[-+]\d{4}\b: a run of eight or six digits, a hyphen or a
// plus, and a run of four.
bool findPersonnummer(std::string_view text, size_t from, size_t to, TextRange& match) {
  return leftmost<Opens::Digit>(text, from, to, match, [&](size_t s) -> size_t {
    const size_t run = digitsEnd(text, s, to);
    if ((run - s != 6 && run - s != 8) || !isAny(text, run, to, '-', '+')) return 0;
    const size_t end = digitsEnd(text, run + 1, to);
    return end - (run + 1) == 4 && !wordAt(text, end) ? end : 0;
  });
}

namespace {

// A run of a fixed number of digits, capitals, or either.
struct FieldRun {
  enum Kind : uint8_t { Digits, Upper, Either } kind;
  uint8_t n;
};

// The fields of an IBAN after its country, each after an optional blank.
struct IBANFields {
  std::string_view country;
  std::array<FieldRun, 5> runs;
};

using enum FieldRun::Kind;
constexpr IBANFields kIBANFields[] = {
    {"IT", {{{Digits, 2}, {Upper, 1}, {Digits, 5}, {Digits, 5}, {Either, 12}}}},
    {"ES", {{{Digits, 2}, {Digits, 4}, {Digits, 4}, {Digits, 2}, {Digits, 10}}}},
    {"FR", {{{Digits, 2}, {Digits, 5}, {Digits, 5}, {Either, 11}, {Digits, 2}}}},
};

}  // namespace

// No field takes a blank, so each blank is taken where it stands, and the
// fields' fixed lengths leave one way to match from each start.
bool findIBANFields(std::string_view text, size_t from, size_t to, TextRange& match) {
  auto takes = [&](FieldRun::Kind kind, char c) {
    return (kind != FieldRun::Upper && isDigit(c)) || (kind != FieldRun::Digits && isUpper(c));
  };
  return leftmost<Opens::Upper>(text, from, to, match, [&](size_t s) -> size_t {
    for (const IBANFields& f : kIBANFields) {
      if (text.compare(s, 2, f.country) != 0) continue;
      size_t i = s + 2;
      for (const FieldRun& run : f.runs) {
        if (i < to && text[i] == ' ') ++i;
        for (int k = 0; k < run.n; ++k, ++i) {
          if (i >= to || !takes(run.kind, text[i])) return 0;
        }
      }
      return wordAt(text, i) ? 0 : i;
    }
    return 0;
  });
}

// \b(?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\b
// A field matches only whole: a shorter one is followed by a digit, which
// neither the dot nor \b accepts.
size_t dottedQuadEnd(std::string_view text, size_t i, size_t to) {
  auto field = [&](size_t at, size_t end) {
    switch (end - at) {
      case 1:
        return true;
      case 2:
        return text[at] != '0';
      case 3:
        return text[at] == '1' ||
               (text[at] == '2' &&
                (text[at + 1] < '5' || (text[at + 1] == '5' && text[at + 2] <= '5')));
      default:
        return false;
    }
  };
  for (int k = 0; k < 4; ++k) {
    if (k > 0 && !isAny(text, i++, to, '.', '.')) return 0;
    const size_t end = digitsEnd(text, i, to);
    if (!field(i, end)) return 0;
    i = end;
  }
  return wordAt(text, i) ? 0 : i;
}

bool findIPv4(std::string_view text, size_t from, size_t to, TextRange& match) {
  return leftmost<Opens::Digit>(text, from, to, match,
                                [&](size_t s) { return dottedQuadEnd(text, s, to); });
}

// \b(?:0\d|1[0-2]|2[1-9]|3[0-2]|6[1-9]|7[0-2]|80)\d{7}\b: a run of nine
// digits that opens with one of those pairs.
bool findABA(std::string_view text, size_t from, size_t to, TextRange& match) {
  auto opening = [](char a, char b) {
    switch (a) {
      case '0':
        return true;
      case '1':
      case '3':
      case '7':
        return b <= '2';
      case '2':
      case '6':
        return b != '0';
      case '8':
        return b == '0';
      default:
        return false;
    }
  };
  return leftmost<Opens::Digit>(text, from, to, match, [&](size_t s) -> size_t {
    const size_t end = digitsEnd(text, s, to);
    return end - s == 9 && opening(text[s], text[s + 1]) && !wordAt(text, end) ? end : 0;
  });
}

// \b(?:DE|AT|ES|FR|IT|PT|SE|NL|BE)\d{2} ?[A-Z0-9]{3} ?[A-Z0-9]{8,20}\b
// Every count is fixed but the last, which takes the whole run (\b fails
// inside one), and a blank present must be taken.
bool findSEPACreditorID(std::string_view text, size_t from, size_t to, TextRange& match) {
  static constexpr std::string_view kCountries[] = {"DE", "AT", "ES", "FR", "IT",
                                                    "PT", "SE", "NL", "BE"};
  auto upperOrDigit = [&](size_t i) { return i < to && (isDigit(text[i]) || isUpper(text[i])); };
  return leftmost<Opens::Upper>(text, from, to, match, [&](size_t s) -> size_t {
    if (s + 4 > to || !isDigit(text[s + 2]) || !isDigit(text[s + 3]) ||
        std::ranges::find(kCountries, text.substr(s, 2)) == std::end(kCountries)) {
      return 0;
    }
    size_t i = s + 4 + (isAny(text, s + 4, to, ' ', ' ') ? 1 : 0);
    if (!upperOrDigit(i) || !upperOrDigit(i + 1) || !upperOrDigit(i + 2)) return 0;
    i += 3;
    if (isAny(text, i, to, ' ', ' ')) ++i;
    const size_t end = upperOrDigitsEnd(text, i, to);
    return end - i >= 8 && end - i <= 20 && !wordAt(text, end) ? end : 0;
  });
}

bool findDigitGroupsOf(const DigitGroups& g, GroupsCheck accept, std::string_view text, size_t from,
                       size_t to, TextRange& match) {
  auto joins = [&](char c) { return c != 0 && (c == g.join[0] || c == g.join[1]); };
  return leftmost<Opens::Digit>(text, from, to, match, [&](size_t s) -> size_t {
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
    if (g.tail != 0 && i < to && text[i] == g.tail) ++i;
    if (wordAt(text, i)) return 0;
    return accept == nullptr || accept(text.substr(s, i - s)) ? i : 0;
  });
}

}  // namespace velisk::lite
