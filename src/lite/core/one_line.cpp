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

// The ASCII digits and letters an atom takes, one bit each: the digits from
// bit 0, the capitals from bit 10, the small letters from bit 36;
// kUnknownChars when that is not known.
constexpr uint64_t kAllDigits = 0x3FF;
constexpr uint64_t kAllCapitals = ((uint64_t{1} << 26) - 1) << 10;
constexpr uint64_t kAllSmall = ((uint64_t{1} << 26) - 1) << 36;
constexpr uint64_t kAllLetters = kAllCapitals | kAllSmall;
constexpr uint64_t kAllChars = kAllDigits | kAllLetters;
constexpr uint64_t kUnknownChars = uint64_t{1} << 63;

uint64_t CharsIn(uint32_t lo, uint32_t hi) {
  uint64_t bits = 0;
  for (uint32_t c = lo; c <= hi && c <= 'z'; ++c) {
    if (c >= '0' && c <= '9') bits |= uint64_t{1} << (c - '0');
    if (c >= 'A' && c <= 'Z') bits |= uint64_t{1} << (c - 'A' + 10);
    if (c >= 'a' && c <= 'z') bits |= uint64_t{1} << (c - 'a' + 36);
  }
  return bits;
}

// One atom: a single character (a possible range end) or a class of them.
struct Atom {
  bool single = false;
  uint32_t value = 0;
  Holds holds = Holds::No;
  uint64_t chars = 0;
};

Atom Single(uint32_t c) { return {true, c, c == '\n' ? Holds::Yes : Holds::No, CharsIn(c, c)}; }
Atom Class(Holds h, uint64_t chars) { return {false, 0, h, chars}; }
Atom Unknown() { return Class(Holds::Unknown, kUnknownChars); }

// After \p or \P. The line feed is a control character of the Common
// script, and so are the ASCII digits; the ASCII letters are Latin.
Atom UnicodeAtom(const ReToken& t) {
  const std::string_view name = t.name;
  const bool holds = name == "C" || name == "Cc" || name == "Any" || name == "Common";
  uint64_t chars = kUnknownChars;
  if (name == "N" || name == "Nd" || name == "Common") chars = kAllDigits;
  if (name == "L") chars = kAllLetters;
  if (name == "Lu") chars = kAllCapitals;
  if (name == "Ll") chars = kAllSmall;
  if (name == "Any") chars = kAllChars;
  if (name == "C" || name == "Cc" || name == "P" || name == "Z" || name == "M") chars = 0;
  if (t.negated && chars != kUnknownChars) chars ^= kAllChars;
  return Class(holds != t.negated ? Holds::Yes : Holds::No, chars);
}

// An escape or a member of a class.
Atom FromToken(const ReToken& t) {
  switch (t.kind) {
    case ReToken::Chars:
      if (t.lo == t.hi) return Single(t.lo);
      return Class(t.lo <= '\n' && '\n' <= t.hi ? Holds::Yes : Holds::No, CharsIn(t.lo, t.hi));
    case ReToken::Perl:
      switch (t.letter) {
        case 'd':
          return Class(Holds::No, kAllDigits);
        case 'D':
          return Class(Holds::Yes, kAllLetters);
        case 's':
        case 'W':
          return Class(Holds::Yes, 0);
        default:
          return Class(Holds::No, kAllChars);  // \w, \S
      }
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
    listed.chars |= a.chars;
  });
  if (c == ReClass::Unknown) return Unknown();
  if (c == ReClass::Plain) return listed;
  if (listed.holds != Holds::Unknown) {
    listed.holds = listed.holds == Holds::Yes ? Holds::No : Holds::Yes;
  }
  if (!(listed.chars & kUnknownChars)) listed.chars ^= kAllChars;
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
        f(Class(Holds::No, kAllChars), from, r.i);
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

// The kinds of characters (kinds: alikeDigits, alikeLetters) of which the
// atom takes some but not all; letters count for classes alone.
uint64_t ApartKinds(const Atom& a, unsigned kinds) {
  uint64_t apart = 0;
  auto some = [&a](uint64_t kind) { return (a.chars & kind) != 0 && (a.chars & kind) != kind; };
  if ((kinds & alikeDigits) && some(kAllDigits)) apart |= kAllDigits;
  if ((kinds & alikeLetters) && !a.single) {
    if (some(kAllCapitals)) apart |= kAllCapitals;
    if (some(kAllSmall)) apart |= kAllSmall;
  }
  return apart;
}

// What an atom apart is widened with: \d for digits alone, else a class of
// the kinds it is apart in.
std::string Widening(uint64_t apart) {
  if (apart == kAllDigits) return R"(\d)";
  std::string w = "[";
  if (apart & kAllDigits) w += "0-9";
  if (apart & kAllCapitals) w += "A-Z";
  if (apart & kAllSmall) w += "a-z";
  return w + "]";
}

}  // namespace

bool oneLineOnly(std::string_view re) {
  bool one_line = true;
  ForEachAtom(re,
              [&](const Atom& a, size_t, size_t) { one_line = one_line && a.holds == Holds::No; });
  return one_line;
}

bool tellsApart(std::string_view re, unsigned kinds) {
  bool apart = false;
  ForEachAtom(re, [&](const Atom& a, size_t, size_t) {
    apart = apart || (a.chars & kUnknownChars) || ApartKinds(a, kinds) != 0;
  });
  return apart;
}

std::string readAlike(std::string_view re, unsigned kinds) {
  std::string out;
  size_t copied = 0;
  bool known = true;
  ForEachAtom(re, [&](const Atom& a, size_t from, size_t to) {
    known = known && !(a.chars & kUnknownChars);
    const uint64_t apart = known ? ApartKinds(a, kinds) : 0;
    if (apart == 0) return;
    out.append(re.substr(copied, from - copied));
    if (a.single) {
      out.append(Widening(apart));
    } else {
      out.append("(?:")
          .append(re.substr(from, to - from))
          .append("|")
          .append(Widening(apart))
          .append(")");
    }
    copied = to;
  });
  if (!known) return {};
  out.append(re.substr(copied));
  return out;
}

}  // namespace velisk::lite
