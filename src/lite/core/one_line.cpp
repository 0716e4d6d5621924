#include "lite/core/one_line.h"

#include <cstdint>
#include <string>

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

struct Reader {
  std::string_view s;
  size_t i = 0;
  bool done() const { return i >= s.size(); }
  char peek(size_t ahead = 0) const { return i + ahead < s.size() ? s[i + ahead] : '\0'; }
  char get() { return s[i++]; }
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// After \x: two hex digits or a braced number.
Atom Hex(Reader& r) {
  uint32_t v = 0;
  if (r.peek() == '{') {
    r.get();
    int digits = 0;
    for (; !r.done() && r.peek() != '}'; ++digits) {
      int d = HexDigit(r.get());
      if (d < 0 || digits > 8) return Unknown();
      v = v * 16 + static_cast<uint32_t>(d);
    }
    if (r.done() || digits == 0) return Unknown();
    r.get();
    return Single(v);
  }
  for (int k = 0; k < 2; ++k) {
    int d = r.done() ? -1 : HexDigit(r.get());
    if (d < 0) return Unknown();
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return Single(v);
}

// After \p or \P: a one-letter or braced name, possibly negated with ^.
// The line feed is a control character of the Common script.
Atom Unicode(Reader& r, bool negated) {
  std::string_view name;
  if (r.peek() == '{') {
    size_t close = r.s.find('}', r.i);
    if (close == std::string_view::npos) return Unknown();
    name = r.s.substr(r.i + 1, close - r.i - 1);
    r.i = close + 1;
  } else if (!r.done()) {
    name = r.s.substr(r.i, 1);
    r.get();
  }
  if (!name.empty() && name[0] == '^') {
    negated = !negated;
    name.remove_prefix(1);
  }
  if (name.empty()) return Unknown();
  const bool holds = name == "C" || name == "Cc" || name == "Any" || name == "Common";
  const bool digits = name == "N" || name == "Nd" || name == "Any" || name == "Common";
  const bool known = digits || name == "C" || name == "Cc" || name == "L" || name == "Lu" ||
                     name == "Ll" || name == "P" || name == "Z" || name == "M";
  return Class(holds != negated ? Holds::Yes : Holds::No, !known              ? kUnknownDigits
                                                          : digits != negated ? kAllDigits
                                                                              : 0);
}

// After a backslash.
Atom Escape(Reader& r) {
  if (r.done()) return Unknown();
  const char c = r.get();
  switch (c) {
    case 'n':
      return Single('\n');
    case 't':
      return Single('\t');
    case 'r':
      return Single('\r');
    case 'f':
      return Single('\f');
    case 'v':
      return Single('\v');
    case 'a':
      return Single('\a');
    case 'x':
      return Hex(r);
    case 's':
    case 'D':
    case 'W':
      return Class(Holds::Yes, 0);
    case 'd':
    case 'w':
    case 'S':
      return Class(Holds::No, kAllDigits);
    case 'b':
    case 'B':
    case 'A':
    case 'z':
      return Class(Holds::No, 0);
    case 'p':
    case 'P':
      return Unicode(r, c == 'P');
    default:
      break;
  }
  const unsigned char u = static_cast<unsigned char>(c);
  if (u > ' ' && u < 0x7F && !(u >= '0' && u <= '9') && !(u >= 'a' && u <= 'z') &&
      !(u >= 'A' && u <= 'Z')) {
    return Single(u);  // an escaped punctuation mark
  }
  return Unknown();  // octal, \C, \Q...\E and the like
}

// One literal character, as its code point.
Atom Literal(Reader& r) {
  const unsigned char lead = static_cast<unsigned char>(r.get());
  if (lead < 0x80) return Single(lead);
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  uint32_t v = lead & (0x3F >> more);
  for (; more > 0 && !r.done(); --more) v = (v << 6) | (static_cast<unsigned char>(r.get()) & 0x3F);
  return Single(v);
}

Atom ClassMember(Reader& r) {
  if (r.peek() == '\\') {
    r.get();
    return Escape(r);
  }
  return Literal(r);
}

// After [: whether the class can take a line feed, and its digits.
Atom Bracket(Reader& r) {
  bool negated = false;
  if (r.peek() == '^') {
    r.get();
    negated = true;
  }
  Atom listed = Class(Holds::No, 0);
  for (bool first = true;; first = false) {
    if (r.done()) return Unknown();
    if (r.peek() == ']' && !first) {
      r.get();
      break;
    }
    if (r.peek() == '[' && r.peek(1) == ':') return Unknown();  // POSIX classes
    Atom lo = ClassMember(r);
    if (lo.single && r.peek() == '-' && r.peek(1) != ']' && r.peek(1) != '\0') {
      r.get();
      Atom hi = ClassMember(r);
      if (!hi.single) return Unknown();
      lo = Class(lo.value <= '\n' && '\n' <= hi.value ? Holds::Yes : Holds::No,
                 DigitsIn(lo.value, hi.value));
    }
    listed.holds = Either(listed.holds, lo.holds);
    listed.digits |= lo.digits;
  }
  if (!negated) return listed;
  if (listed.holds != Holds::Unknown) {
    listed.holds = listed.holds == Holds::Yes ? Holds::No : Holds::Yes;
  }
  if (!(listed.digits & kUnknownDigits)) listed.digits ^= kAllDigits;
  return listed;
}

// A repetition count: {n}, {n,} or {n,m} at r (RE2 reads any other brace as
// itself).
bool SkipCount(Reader& r) {
  size_t i = r.i + 1;
  auto digits = [&] {
    const size_t from = i;
    while (i < r.s.size() && r.s[i] >= '0' && r.s[i] <= '9') ++i;
    return i > from;
  };
  if (!digits()) return false;
  if (i < r.s.size() && r.s[i] == ',') {
    ++i;
    digits();
  }
  if (i >= r.s.size() || r.s[i] != '}') return false;
  r.i = i + 1;
  return true;
}

// Calls f with each atom of an expression and the span of its source, in
// order; a flag that lets a dot take a line feed counts as an atom that
// holds one.
template <typename F>
void ForEachAtom(std::string_view re, F&& f) {
  Reader r{re};
  while (!r.done()) {
    const size_t from = r.i;
    switch (r.peek()) {
      case '\\': {
        r.get();
        const Atom a = Escape(r);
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
        if (!SkipCount(r)) {
          const Atom a = Literal(r);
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
        const Atom a = Literal(r);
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
