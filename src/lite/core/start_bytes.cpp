#include "lite/core/start_bytes.h"

#include <cctype>
#include <cstdint>

namespace velisk::lite {
namespace {

// What a piece of an expression can begin with, and whether it can match
// the empty string (assertions do: they read no byte).
struct Head {
  StartBytes bytes{};
  bool empty = false;
  bool flags = false;  // a group of flags only, as (?i)
};

void AddRange(StartBytes& b, unsigned lo, unsigned hi) {
  for (unsigned c = lo; c <= hi && c < 256; ++c) b[c] = true;
}

void AddAll(StartBytes& b, const StartBytes& other) {
  for (size_t c = 0; c < 256; ++c) b[c] = b[c] || other[c];
}

// A set of code points as the bytes they begin with: ASCII exactly, any code
// point above it as every byte from 0x80 up.
struct Points {
  StartBytes ascii{};
  bool high = false;
  // Whether ascii is exactly the set's ASCII code points (a negated class
  // can trust it), not a guess larger than that.
  bool exact = true;
  // Whether the set may hold the Kelvin sign or the long s, which fold to
  // k/K and s/S.
  bool kelvin = false;
  bool long_s = false;

  void Add(uint32_t lo, uint32_t hi) {
    if (lo < 0x80) AddRange(ascii, lo, hi < 0x80 ? hi : 0x7F);
    if (hi >= 0x80) high = true;
    kelvin = kelvin || (lo <= 0x212A && 0x212A <= hi);
    long_s = long_s || (lo <= 0x17F && 0x17F <= hi);
  }
  void AddPerl(char name) {
    switch (name) {
      case 'd':
        Add('0', '9');
        return;
      case 'w':
        Add('0', '9'), Add('A', 'Z'), Add('a', 'z'), Add('_', '_');
        return;
      case 's':
        Add('\t', '\n'), Add('\f', '\r'), Add(' ', ' ');
        return;
      default:  // \D, \W, \S: every byte the class leaves out
        Points in;
        in.AddPerl(static_cast<char>(name - 'A' + 'a'));
        for (size_t c = 0; c < 0x80; ++c) ascii[c] = ascii[c] || !in.ascii[c];
        Add(0x80, 0x10FFFF);
    }
  }
  // A Unicode class: its ASCII part is not known here.
  void AddUnicode() {
    Add(0, 0x10FFFF);
    exact = false;
  }
  // With case folding: the other ASCII case, and any byte from 0x80 up, as
  // a letter may fold to one outside ASCII (k to the Kelvin sign). The two
  // code points above ASCII that fold into it bring their letters; RE2 may
  // have left them out (a folded \W does), so ascii is no longer exact.
  void Fold() {
    if (kelvin) ascii['k'] = ascii['K'] = true, exact = false;
    if (long_s) ascii['s'] = ascii['S'] = true, exact = false;
    for (unsigned c = 'a'; c <= 'z'; ++c) {
      const bool either = ascii[c] || ascii[c - 'a' + 'A'];
      ascii[c] = ascii[c - 'a' + 'A'] = either;
      high = high || either;
    }
  }
  // The complement; every byte when ascii is a guess, as its complement
  // would leave out bytes of the class.
  void Negate() {
    for (bool& b : ascii) b = !exact || !b;
    for (size_t c = 0x80; c < 256; ++c) ascii[c] = false;
    high = true;
  }
  Head AsHead() const {
    Head h;
    h.bytes = ascii;
    if (high) AddRange(h.bytes, 0x80, 0xFF);
    return h;
  }
};

bool IsPerl(char c) { return c == 'd' || c == 'w' || c == 's' || c == 'D' || c == 'W' || c == 'S'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  std::optional<Head> Whole() {
    Head h = Alternation();
    if (!ok_ || i_ != s_.size()) return std::nullopt;
    return h;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  bool ok_ = true;
  bool fold_ = false;    // (?i)
  bool dot_nl_ = false;  // (?s)

  bool More() const { return ok_ && i_ < s_.size(); }
  char Peek(size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
  Head Fail() {
    ok_ = false;
    return {};
  }

  Head Alternation() {
    Head h = Concatenation();
    while (More() && Peek() == '|') {
      ++i_;
      const Head next = Concatenation();
      AddAll(h.bytes, next.bytes);
      h.empty = h.empty || next.empty;
    }
    return h;
  }

  Head Concatenation() {
    Head h;
    h.empty = true;
    while (More() && Peek() != '|' && Peek() != ')') {
      const Head piece = Piece();
      if (h.empty) AddAll(h.bytes, piece.bytes);
      h.empty = h.empty && piece.empty;
    }
    return h;
  }

  // An atom and its repetitions.
  Head Piece() {
    Head h = Atom();
    // RE2 applies a quantifier after (?i) to the atom before the flags.
    if (h.flags && More() && (Peek() == '*' || Peek() == '+' || Peek() == '?' || Peek() == '{'))
      return Fail();
    while (More()) {
      const char c = Peek();
      if (c == '*' || c == '?') {
        h.empty = true;
        ++i_;
      } else if (c == '+') {
        ++i_;
      } else if (c == '{' && Repeat(h)) {
      } else {
        break;
      }
      if (Peek() == '?') ++i_;  // lazy
    }
    return h;
  }

  // {n}, {n,} or {n,m} at i_; false (nothing read) when the brace is a
  // literal one.
  bool Repeat(Head& h) {
    size_t j = i_ + 1;
    uint64_t n = 0;
    const size_t digits = j;
    while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9' && n < 100000)
      n = n * 10 + (s_[j++] - '0');
    if (j == digits) return false;
    if (j < s_.size() && s_[j] == ',') {
      ++j;
      while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
    }
    if (j >= s_.size() || s_[j] != '}') return false;
    i_ = j + 1;
    if (n == 0) h.empty = true;
    return true;
  }

  Head Atom() {
    const char c = Peek();
    switch (c) {
      case '(':
        return Group();
      case '[':
        return Class();
      case '\\':
        return Escape();
      case '.': {
        ++i_;
        Points p;
        p.Add(0, 0x10FFFF);
        if (!dot_nl_) p.ascii['\n'] = false;
        return p.AsHead();
      }
      case '^':
      case '$': {
        ++i_;
        Head h;
        h.empty = true;
        return h;
      }
      case '*':
      case '+':
      case '?':
        return Fail();
      default:
        return Literal(Code());
    }
  }

  // One code point of the source, from its UTF-8 sequence.
  uint32_t Code() {
    const auto lead = static_cast<unsigned char>(s_[i_++]);
    if (lead < 0x80) return lead;
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    uint32_t v = lead & (0x3F >> more);
    for (; more > 0 && i_ < s_.size(); --more)
      v = (v << 6) | (static_cast<unsigned char>(s_[i_++]) & 0x3F);
    return v;
  }

  Head Literal(uint32_t cp) {
    Points p;
    p.Add(cp, cp);
    if (fold_) p.Fold();
    return p.AsHead();
  }

  Head Group() {
    ++i_;  // (
    const bool fold = fold_, dot_nl = dot_nl_;
    if (Peek() == '?') {
      ++i_;
      if (Peek() == 'P' || Peek() == '<') {  // a named group
        while (More() && Peek() != '>') ++i_;
        if (!More()) return Fail();
        ++i_;
      } else {
        bool on = true;
        while (More() && Peek() != ':' && Peek() != ')') {
          const char f = s_[i_++];
          if (f == '-')
            on = false;
          else if (f == 'i')
            fold_ = on;
          else if (f == 's')
            dot_nl_ = on;
          else if (f != 'm' && f != 'U')
            return Fail();
        }
        if (!More()) return Fail();
        if (s_[i_++] == ')') {  // flags for the rest of the enclosing group
          Head h;
          h.empty = h.flags = true;
          return h;
        }
      }
    }
    Head h = Alternation();
    if (!More() || Peek() != ')') return Fail();
    ++i_;
    fold_ = fold, dot_nl_ = dot_nl;
    return h;
  }

  // After a backslash outside a class.
  Head Escape() {
    ++i_;
    if (!More()) return Fail();
    const char c = Peek();
    if (c == 'b' || c == 'B' || c == 'A' || c == 'z') {
      ++i_;
      Head h;
      h.empty = true;
      return h;
    }
    Points p;
    if (!ClassEscape(p)) return Fail();
    if (fold_) p.Fold();
    return p.AsHead();
  }

  // An escape that stands for code points (at the letter after the
  // backslash), inside a class or out; false when it is not known here.
  bool ClassEscape(Points& p, uint32_t* single = nullptr) {
    const char c = s_[i_++];
    if (IsPerl(c)) {
      p.AddPerl(c);
      return true;
    }
    if (c == 'p' || c == 'P') {  // a Unicode class: any byte
      if (Peek() == '{') {
        while (More() && Peek() != '}') ++i_;
        if (!More()) return false;
      }
      ++i_;
      p.AddUnicode();
      return true;
    }
    uint32_t cp = 0;
    if (c == 'x') {
      if (!Hex(cp)) return false;
    } else if (c == 'n') {
      cp = '\n';
    } else if (c == 't') {
      cp = '\t';
    } else if (c == 'r') {
      cp = '\r';
    } else if (c == 'f') {
      cp = '\f';
    } else if (c == 'v') {
      cp = '\v';
    } else if (c == 'a') {
      cp = '\a';
    } else if (static_cast<unsigned char>(c) < 0x80 &&
               !std::isalnum(static_cast<unsigned char>(c))) {
      cp = static_cast<unsigned char>(c);  // an escaped punctuation mark
    } else {
      return false;  // \C, \Q, octal, back references: not read here
    }
    p.Add(cp, cp);
    if (single != nullptr) *single = cp;
    return true;
  }

  bool Hex(uint32_t& cp) {
    cp = 0;
    if (Peek() == '{') {
      ++i_;
      size_t n = 0;
      while (More() && Peek() != '}') {
        const int d = HexDigit(s_[i_++]);
        if (d < 0 || ++n > 8) return false;
        cp = cp * 16 + static_cast<uint32_t>(d);
      }
      if (!More() || n == 0) return false;
      ++i_;
      return true;
    }
    for (int k = 0; k < 2; ++k) {
      const int d = HexDigit(Peek());
      if (d < 0) return false;
      ++i_;
      cp = cp * 16 + static_cast<uint32_t>(d);
    }
    return true;
  }

  Head Class() {
    ++i_;  // [
    Points p;
    const bool negated = Peek() == '^';
    if (negated) ++i_;
    bool first = true;
    while (More() && (Peek() != ']' || first)) {
      first = false;
      if (Peek() == '[' && Peek(1) == ':') return Fail();  // POSIX classes: not read here
      uint32_t lo = 0;
      bool single = true;
      if (Peek() == '\\') {
        ++i_;
        if (!More()) return Fail();
        lo = UINT32_MAX;
        if (!ClassEscape(p, &lo)) return Fail();
        single = lo != UINT32_MAX;
      } else {
        lo = Code();
        p.Add(lo, lo);
      }
      if (single && Peek() == '-' && Peek(1) != ']' && i_ + 1 < s_.size()) {
        ++i_;
        uint32_t hi = 0;
        if (Peek() == '\\') {
          ++i_;
          if (!More()) return Fail();
          hi = UINT32_MAX;
          Points ignored;
          if (!ClassEscape(ignored, &hi) || hi == UINT32_MAX) return Fail();
        } else {
          hi = Code();
        }
        if (hi < lo) return Fail();
        p.Add(lo, hi);
      }
    }
    if (!More()) return Fail();
    ++i_;  // ]
    if (fold_) p.Fold();
    if (negated) p.Negate();
    return p.AsHead();
  }
};

}  // namespace

std::optional<StartBytes> startBytes(std::string_view re) {
  std::optional<Head> h = Reader(re).Whole();
  if (!h || h->empty) return std::nullopt;
  return h->bytes;
}

}  // namespace velisk::lite
