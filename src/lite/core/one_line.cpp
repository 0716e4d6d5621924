#include "lite/core/one_line.h"

#include <cstdint>
#include <string>

#include "lite/core/re_source.h"

namespace velisk::lite {
namespace {

// Whether a piece of an expression can take a line feed.
enum class Holds { No, Yes, Unknown };

Holds Either(Holds a, Holds b) {
  if (a == Holds::Yes || b == Holds::Yes) return Holds::Yes;
  if (a == Holds::Unknown || b == Holds::Unknown) return Holds::Unknown;
  return Holds::No;
}

// The ASCII digits an atom takes, one bit per digit; kUnknownDigits when
// that is not known.
constexpr uint16_t kAllDigits = 0x3FF;
constexpr uint16_t kUnknownDigits = 0x8000;

uint16_t DigitsIn(uint32_t lo, uint32_t hi) {
  uint16_t bits = 0;
  for (uint32_t d = '0'; d <= '9'; ++d) {
    if (lo <= d && d <= hi) bits |= static_cast<uint16_t>(1u << (d - '0'));
  }
  return bits;
}

// One atom: a single character (a possible range end) or a class of them.
struct Atom {
  bool single = false;
  uint32_t value = 0;
  Holds holds = Holds::No;
  uint16_t digits = 0;
};

Atom Single(uint32_t c) { return {true, c, c == '\n' ? Holds::Yes : Holds::No, DigitsIn(c, c)}; }
Atom Class(Holds h, uint16_t digits) { return {false, 0, h, digits}; }
Atom Unknown() { return Class(Holds::Unknown, kUnknownDigits); }

// After \p or \P. The line feed is a control character of the Common
// script.
Atom UnicodeAtom(const ReToken& t) {
  const std::string_view name = t.name;
  const bool holds = name == "C" || name == "Cc" || name == "Any" || name == "Common";
  const bool digits = name == "N" || name == "Nd" || name == "Any" || name == "Common";
  const bool known = digits || name == "C" || name == "Cc" || name == "L" || name == "Lu" ||
                     name == "Ll" || name == "P" || name == "Z" || name == "M";
  return Class(holds != t.negated ? Holds::Yes : Holds::No, !known                ? kUnknownDigits
                                                            : digits != t.negated ? kAllDigits
                                                                                  : 0);
}

// An escape or a member of a class.
Atom FromToken(const ReToken& t) {
  switch (t.kind) {
    case ReToken::Chars:
      if (t.lo == t.hi) return Single(t.lo);
      return Class(t.lo <= '\n' && '\n' <= t.hi ? Holds::Yes : Holds::No, DigitsIn(t.lo, t.hi));
    case ReToken::Perl:
      if (t.letter == 's' || t.letter == 'D' || t.letter == 'W') return Class(Holds::Yes, 0);
      return Class(Holds::No, kAllDigits);  // \d, \w, \S
    case ReToken::Assertion:
      return Class(Holds::No, 0);
    case ReToken::Unicode:
      return UnicodeAtom(t);
    default:
      return Unknown();  // octal, \C, \Q...\E and the like
  }
}

// After [: whether the class can take a line feed, and its digits.
Atom Bracket(ReSource& r) {
  Atom listed = Class(Holds::No, 0);
  const ReClass c = readClass(r, [&listed](const ReToken& member) {
    const Atom a = FromToken(member);
    listed.holds = Either(listed.holds, a.holds);
    listed.digits |= a.digits;
  });
  if (c == ReClass::Unknown) return Unknown();
  if (c == ReClass::Plain) return listed;
  if (listed.holds != Holds::Unknown) {
    listed.holds = listed.holds == Holds::Yes ? Holds::No : Holds::Yes;
  }
  if (!(listed.digits & kUnknownDigits)) listed.digits ^= kAllDigits;
  return listed;
}

// Calls f with each atom of an expression and the span of its source, in
// order; a flag that lets a dot take a line feed counts as an atom that
// holds one.
template <typename F>
void ForEachAtom(std::string_view re, F&& f) {
  ReSource r{re};
  while (!r.done()) {
    const size_t from = r.i;
    switch (r.peek()) {
      case '\\': {
        r.get();
        const Atom a = FromToken(readEscape(r));
        f(a, from, r.i);
        break;
      }
      case '[': {
        r.get();
        const Atom a = Bracket(r);
        f(a, from, r.i);
        break;
      }
      case '.':
        r.get();
        f(Class(Holds::No, kAllDigits), from, r.i);
        break;
      case '{':
        if (!readCount(r)) {
          const Atom a = Single(readCodePoint(r));
          f(a, from, r.i);
        }
        break;
      case '(':
        r.get();
        if (r.peek() == '?') {
          // Flags: the s flag lets a dot take a line feed.
          for (r.get(); !r.done(); r.get()) {
            const char c = r.peek();
            if (c == 's') f(Class(Holds::Yes, 0), r.i, r.i);
            if (!(c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) break;
          }
        }
        break;
      default: {
        const Atom a = Single(readCodePoint(r));
        f(a, from, r.i);
        break;
      }
    }
  }
}

bool ApartDigits(const Atom& a) { return a.digits != 0 && a.digits != kAllDigits; }

}  // namespace

bool oneLineOnly(std::string_view re) {
  bool one_line = true;
  ForEachAtom(re,
              [&](const Atom& a, size_t, size_t) { one_line = one_line && a.holds == Holds::No; });
  return one_line;
}

bool tellsDigitsApart(std::string_view re) {
  bool apart = false;
  ForEachAtom(re, [&](const Atom& a, size_t, size_t) { apart = apart || ApartDigits(a); });
  return apart;
}

std::string digitsAlike(std::string_view re) {
  std::string out;
  size_t copied = 0;
  bool known = true;
  ForEachAtom(re, [&](const Atom& a, size_t from, size_t to) {
    known = known && !(a.digits & kUnknownDigits);
    if (!known || !ApartDigits(a)) return;
    out.append(re.substr(copied, from - copied));
    if (a.single) {
      out.append(R"(\d)");
    } else {
      out.append("(?:").append(re.substr(from, to - from)).append(R"(|\d))");
    }
    copied = to;
  });
  if (!known) return {};
  out.append(re.substr(copied));
  return out;
}

}  // namespace velisk::lite
