#include "lite/core/start_bytes.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "lite/core/re_source.h"

namespace velisk::lite {
namespace {

// What a piece of an expression can begin with, and whether it can match
// the empty string (assertions do: they read no byte).
struct Head {
  StartBytes bytes{};
  bool empty = false;
  bool flags = false;  // a group of flags only, as (?i)
  // Kept only when reading pairs: the ASCII bytes that are a whole match
  // alone (bit c of word c / 64), and for ASCII first bytes the second
  // bytes of longer matches.
  uint64_t one[2] = {0, 0};
  std::vector<std::pair<unsigned char, StartBytes>> pairs;
};

void AddRange(StartBytes& b, unsigned lo, unsigned hi) {
  for (unsigned c = lo; c <= hi && c < 256; ++c) b[c] = true;
}

// Eight bytes at a time: each element is a bool's byte, 0 or 1.
void AddAll(StartBytes& b, const StartBytes& other) {
  for (size_t c = 0; c < 256; c += 8) {
    uint64_t x, y;
    std::memcpy(&x, &b[c], 8);
    std::memcpy(&y, &other[c], 8);
    x |= y;
    std::memcpy(&b[c], &x, 8);
  }
}

// b[c] to b[c + 7] as the bits of a byte, b[c] lowest.
uint64_t Packed(const StartBytes& b, size_t c) {
  uint64_t w;
  std::memcpy(&w, &b[c], 8);
  return (w * 0x0102040810204080ULL) >> 56;
}

// The ASCII bytes of b as bits.
void AsciiBits(const StartBytes& b, uint64_t (&bits)[2]) {
  bits[0] = bits[1] = 0;
  for (size_t c = 0; c < 0x80; c += 8) bits[c / 64] |= Packed(b, c) << (c % 64);
}

StartBytes& RowOf(Head& h, unsigned char first) {
  for (auto& [a, row] : h.pairs)
    if (a == first) return row;
  return h.pairs.emplace_back(first, StartBytes{}).second;
}

// seconds after each first byte of firsts.
void AddPairs(Head& to, const uint64_t (&firsts)[2], const StartBytes& seconds) {
  for (unsigned w = 0; w < 2; ++w) {
    for (uint64_t m = firsts[w]; m != 0; m &= m - 1)
      AddAll(RowOf(to, static_cast<unsigned char>(64 * w + std::countr_zero(m))), seconds);
  }
}

void AddPairs(Head& to, const Head& from) {
  for (const auto& [a, row] : from.pairs) AddAll(RowOf(to, a), row);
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
  // What a character, Perl class or Unicode class of the source stands
  // for; false for other tokens. A Unicode class takes every code point,
  // its ASCII part not being known here.
  bool Add(const ReToken& t) {
    switch (t.kind) {
      case ReToken::Chars:
        Add(t.lo, t.hi);
        return true;
      case ReToken::Perl:
        AddPerl(t.letter);
        return true;
      case ReToken::Unicode:
        Add(0, 0x10FFFF);
        exact = false;
        return true;
      default:
        return false;
    }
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

class Reader {
 public:
  // pairs: also read what the first two bytes can be.
  explicit Reader(std::string_view s, bool pairs = false) : r_{s}, pairs_(pairs) {}

  std::optional<Head> Whole() {
    Head h = Alternation();
    if (!ok_ || !r_.done()) return std::nullopt;
    return h;
  }

 private:
  ReSource r_;
  const bool pairs_;
  bool ok_ = true;
  bool fold_ = false;    // (?i)
  bool dot_nl_ = false;  // (?s)
  // Whether the bytes of what is read count: not after a piece that cannot
  // be empty, where only the syntax is checked.
  bool want_ = true;

  bool More() const { return ok_ && !r_.done(); }
  bool Any(const uint64_t (&bits)[2]) const { return (bits[0] | bits[1]) != 0; }
  // An atom's head: one character's bytes, each alone a whole match.
  Head Of(const Points& p) const {
    Head h = p.AsHead();
    if (pairs_) AsciiBits(h.bytes, h.one);
    return h;
  }
  char Peek() const { return r_.peek(); }
  Head Fail() {
    ok_ = false;
    return {};
  }

  Head Alternation() {
    Head h = Concatenation();
    while (More() && Peek() == '|') {
      r_.get();
      const Head next = Concatenation();
      AddAll(h.bytes, next.bytes);
      h.empty = h.empty || next.empty;
      if (pairs_) {
        h.one[0] |= next.one[0], h.one[1] |= next.one[1];
        AddPairs(h, next);
      }
    }
    return h;
  }

  Head Concatenation() {
    Head h;
    h.empty = true;
    const bool want = want_;
    while (More() && Peek() != '|' && Peek() != ')') {
      // A piece after one that may be a single byte gives second bytes.
      want_ = want && (h.empty || Any(h.one));
      const Head piece = Piece();
      if (pairs_) {
        AddPairs(h, h.one, piece.bytes);
        if (h.empty) AddPairs(h, piece);
        for (unsigned w = 0; w < 2; ++w)
          h.one[w] = (piece.empty ? h.one[w] : 0) | (h.empty ? piece.one[w] : 0);
      }
      if (h.empty) AddAll(h.bytes, piece.bytes);
      h.empty = h.empty && piece.empty;
    }
    want_ = want;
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
      std::optional<uint32_t> least;
      if (c == '*' || c == '?') {
        h.empty = true;
        r_.get();
      } else if (c == '+') {
        r_.get();
      } else if (c == '{' && (least = readCount(r_))) {
        if (*least == 0) h.empty = true;
      } else {
        break;
      }
      // The atom twice in a row (a count may allow it).
      if (pairs_ && c != '?') AddPairs(h, h.one, h.bytes);
      if (Peek() == '?') r_.get();  // lazy
    }
    return h;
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
        r_.get();
        Points p;
        p.Add(0, 0x10FFFF);
        if (!dot_nl_) p.ascii['\n'] = false;
        return Of(p);
      }
      case '^':
      case '$': {
        r_.get();
        Head h;
        h.empty = true;
        return h;
      }
      case '*':
      case '+':
      case '?':
        return Fail();
      default: {
        Points p;
        const uint32_t cp = readCodePoint(r_);
        if (!want_) return {};
        p.Add(cp, cp);
        if (fold_) p.Fold();
        return Of(p);
      }
    }
  }

  Head Group() {
    r_.get();  // (
    const bool fold = fold_, dot_nl = dot_nl_;
    if (Peek() == '?') {
      r_.get();
      if (Peek() == 'P' || Peek() == '<') {  // a named group
        while (More() && Peek() != '>') r_.get();
        if (!More()) return Fail();
        r_.get();
      } else {
        bool on = true;
        while (More() && Peek() != ':' && Peek() != ')') {
          const char f = r_.get();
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
        if (r_.get() == ')') {  // flags for the rest of the enclosing group
          Head h;
          h.empty = h.flags = true;
          return h;
        }
      }
    }
    Head h = Alternation();
    if (!More() || Peek() != ')') return Fail();
    r_.get();
    fold_ = fold, dot_nl_ = dot_nl;
    return h;
  }

  // A backslash outside a class.
  Head Escape() {
    r_.get();
    const ReToken t = readEscape(r_);
    if (t.kind == ReToken::Assertion) {
      Head h;
      h.empty = true;
      return h;
    }
    Points p;
    if (!p.Add(t)) return Fail();
    if (!want_) return {};
    if (fold_) p.Fold();
    return Of(p);
  }

  Head Class() {
    r_.get();  // [
    Points p;
    const ReClass c = readClass(r_, [&p](const ReToken& member) { p.Add(member); });
    if (c == ReClass::Unknown) return Fail();
    if (!want_) return {};
    if (fold_) p.Fold();
    if (c == ReClass::Negated) p.Negate();
    return Of(p);
  }
};

}  // namespace

std::optional<StartBytes> startBytes(std::string_view re) {
  std::optional<Head> h = Reader(re).Whole();
  if (!h || h->empty) return std::nullopt;
  return h->bytes;
}

std::optional<StartPairs> startPairs(std::string_view re) {
  std::optional<Head> h = Reader(re, true).Whole();
  if (!h || h->empty) return std::nullopt;
  StartPairs out{};
  for (size_t a = 0; a < 256; ++a) {
    if (h->bytes[a] && (a >= 0x80 || (h->one[a / 64] >> (a % 64) & 1))) out[a].set();
  }
  for (const auto& [a, row] : h->pairs) {
    if (!h->bytes[a] || out[a].any()) continue;
    for (size_t c = 256; c > 0; c -= 8) {
      out[a] <<= 8;
      out[a] |= std::bitset<256>(Packed(row, c - 8));
    }
  }
  return out;
}

}  // namespace velisk::lite
