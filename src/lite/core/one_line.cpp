#include "lite/core/one_line.h"

#include <cstdint>

namespace velisk::lite {
namespace {

// Whether a piece of an expression can take a line feed.
enum class Holds { No, Yes, Unknown };

Holds Either(Holds a, Holds b) {
  if (a == Holds::Yes || b == Holds::Yes) return Holds::Yes;
  if (a == Holds::Unknown || b == Holds::Unknown) return Holds::Unknown;
  return Holds::No;
}

// One atom: a single character (a possible range end) or a class of them.
struct Atom {
  bool single = false;
  uint32_t value = 0;
  Holds holds = Holds::No;
};

Atom Single(uint32_t c) { return {true, c, c == '\n' ? Holds::Yes : Holds::No}; }
Atom Class(Holds h) { return {false, 0, h}; }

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
      if (d < 0 || digits > 8) return Class(Holds::Unknown);
      v = v * 16 + static_cast<uint32_t>(d);
    }
    if (r.done() || digits == 0) return Class(Holds::Unknown);
    r.get();
    return Single(v);
  }
  for (int k = 0; k < 2; ++k) {
    int d = r.done() ? -1 : HexDigit(r.get());
    if (d < 0) return Class(Holds::Unknown);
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
    if (close == std::string_view::npos) return Class(Holds::Unknown);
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
  if (name.empty()) return Class(Holds::Unknown);
  const bool holds = name == "C" || name == "Cc" || name == "Any" || name == "Common";
  return Class(holds != negated ? Holds::Yes : Holds::No);
}

// After a backslash.
Atom Escape(Reader& r) {
  if (r.done()) return Class(Holds::Unknown);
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
      return Class(Holds::Yes);
    case 'd':
    case 'w':
    case 'S':
    case 'b':
    case 'B':
    case 'A':
    case 'z':
      return Class(Holds::No);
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
  return Class(Holds::Unknown);  // octal, \C, \Q...\E and the like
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

// After [: whether the class can take a line feed.
Holds Bracket(Reader& r) {
  bool negated = false;
  if (r.peek() == '^') {
    r.get();
    negated = true;
  }
  Holds listed = Holds::No;
  for (bool first = true;; first = false) {
    if (r.done()) return Holds::Unknown;
    if (r.peek() == ']' && !first) {
      r.get();
      break;
    }
    if (r.peek() == '[' && r.peek(1) == ':') return Holds::Unknown;  // POSIX classes
    Atom lo = ClassMember(r);
    if (lo.single && r.peek() == '-' && r.peek(1) != ']' && r.peek(1) != '\0') {
      r.get();
      Atom hi = ClassMember(r);
      if (!hi.single) return Holds::Unknown;
      lo = Class(lo.value <= '\n' && '\n' <= hi.value ? Holds::Yes : Holds::No);
    }
    listed = Either(listed, lo.holds);
  }
  if (!negated) return listed;
  if (listed == Holds::Unknown) return Holds::Unknown;
  return listed == Holds::Yes ? Holds::No : Holds::Yes;
}

}  // namespace

bool oneLineOnly(std::string_view re) {
  Reader r{re};
  while (!r.done()) {
    Holds h = Holds::No;
    switch (r.peek()) {
      case '\\':
        r.get();
        h = Escape(r).holds;
        break;
      case '[':
        r.get();
        h = Bracket(r);
        break;
      case '(':
        r.get();
        if (r.peek() == '?') {
          // Flags: the s flag lets a dot take a line feed.
          for (r.get(); !r.done(); r.get()) {
            const char c = r.peek();
            if (c == 's') return false;
            if (!(c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) break;
          }
        }
        break;
      default:
        h = Literal(r).holds;
        break;
    }
    if (h != Holds::No) return false;
  }
  return true;
}

}  // namespace velisk::lite
