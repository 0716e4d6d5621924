#include "lite/core/start_bytes.h"

#include <array>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "lite/core/re_source.h"

namespace velisk::lite {
namespace {

// A set of bytes: byte b is bit b % 64 of word b / 64.
struct ByteSet {
  uint64_t w[4] = {0, 0, 0, 0};

  bool has(unsigned b) const { return (w[b / 64] >> (b % 64) & 1) != 0; }
  void add(unsigned b) { w[b / 64] |= uint64_t{1} << (b % 64); }
  void drop(unsigned b) { w[b / 64] &= ~(uint64_t{1} << (b % 64)); }
  void addRange(unsigned lo, unsigned hi) {
    for (unsigned c = lo; c <= hi && c < 256; ++c) add(c);
  }
  bool any() const { return (w[0] | w[1] | w[2] | w[3]) != 0; }
  ByteSet& operator|=(const ByteSet& o) {
    for (size_t i = 0; i < 4; ++i) w[i] |= o.w[i];
    return *this;
  }
};

// What a piece of an expression can begin with, and whether it can match
// the empty string (assertions do: they read no byte).
struct Head {
  ByteSet bytes;
  bool empty = false;
  bool flags = false;  // a group of flags only, as (?i)
  // Kept only when reading pairs: the ASCII bytes that are a whole match
  // alone, and for ASCII first bytes the second bytes of longer matches.
  ByteSet one;
  std::vector<std::pair<unsigned char, ByteSet>> pairs;
  std::array<uint8_t, 0x80> row{};  // per ASCII first byte, 1 + its index in pairs, or 0
};

ByteSet& RowOf(Head& h, unsigned char first) {
  uint8_t& k = h.row[first];
  if (k == 0) {
    h.pairs.emplace_back(first, ByteSet{});
    k = static_cast<uint8_t>(h.pairs.size());
  }
  return h.pairs[k - 1].second;
}

// seconds after each first byte of firsts (which holds ASCII only).
void AddPairs(Head& to, const ByteSet& firsts, const ByteSet& seconds) {
  for (unsigned w = 0; w < 2; ++w) {
    for (uint64_t m = firsts.w[w]; m != 0; m &= m - 1)
      RowOf(to, static_cast<unsigned char>(64 * w + std::countr_zero(m))) |= seconds;
  }
}

void AddPairs(Head& to, const Head& from) {
  for (const auto& [a, row] : from.pairs) RowOf(to, a) |= row;
}

// A set of code points as the bytes they begin with: ASCII exactly, any code
// point above it as every byte from 0x80 up.
struct Points {
  ByteSet ascii;  // bytes below 0x80 only
  bool high = false;
  // Whether ascii is exactly the set's ASCII code points (a negated class
  // can trust it), not a guess larger than that.
  bool exact = true;
  // Whether the set may hold the Kelvin sign or the long s, which fold to
  // k/K and s/S.
  bool kelvin = false;
  bool long_s = false;

  void Add(uint32_t lo, uint32_t hi) {
    if (lo < 0x80) ascii.addRange(lo, hi < 0x80 ? hi : 0x7F);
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
        ascii.w[0] |= ~in.ascii.w[0];
        ascii.w[1] |= ~in.ascii.w[1];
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
    if (kelvin) ascii.add('k'), ascii.add('K'), exact = false;
    if (long_s) ascii.add('s'), ascii.add('S'), exact = false;
    // Capitals are bits 1 to 26 of word 1, small letters bits 33 to 58.
    constexpr uint64_t kCapitals = ((uint64_t{1} << 26) - 1) << 1;
    const uint64_t either = (ascii.w[1] | ascii.w[1] >> 32) & kCapitals;
    ascii.w[1] |= either | either << 32;
    high = high || either != 0;
  }
  // The complement; every byte when ascii is a guess, as its complement
  // would leave out bytes of the class.
  void Negate() {
    for (size_t i = 0; i < 2; ++i) ascii.w[i] = exact ? ~ascii.w[i] : ~uint64_t{0};
    high = true;
  }
  Head AsHead() const {
    Head h;
    h.bytes = ascii;
    if (high) h.bytes.w[2] = h.bytes.w[3] = ~uint64_t{0};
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
  // An atom's head: one character's bytes, each alone a whole match.
  Head Of(const Points& p) const {
    Head h = p.AsHead();
    if (pairs_) h.one.w[0] = h.bytes.w[0], h.one.w[1] = h.bytes.w[1];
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
      h.bytes |= next.bytes;
      h.empty = h.empty || next.empty;
      if (pairs_) {
        h.one |= next.one;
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
      want_ = want && (h.empty || h.one.any());
      const Head piece = Piece();
      if (pairs_) {
        AddPairs(h, h.one, piece.bytes);
        if (h.empty) AddPairs(h, piece);
        for (unsigned w = 0; w < 2; ++w)
          h.one.w[w] = (piece.empty ? h.one.w[w] : 0) | (h.empty ? piece.one.w[w] : 0);
      }
      if (h.empty) h.bytes |= piece.bytes;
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
        if (!dot_nl_) p.ascii.drop('\n');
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
  StartBytes out{};
  for (unsigned c = 0; c < 256; ++c) out[c] = h->bytes.has(c);
  return out;
}

std::optional<StartPairs> startPairs(std::string_view re) {
  std::optional<Head> h = Reader(re, true).Whole();
  if (!h || h->empty) return std::nullopt;
  StartPairs out{};
  for (unsigned a = 0; a < 256; ++a) {
    if (h->bytes.has(a) && (a >= 0x80 || h->one.has(a))) out[a].set();
  }
  for (const auto& [a, row] : h->pairs) {
    if (!h->bytes.has(a) || out[a].any()) continue;
    for (size_t w = 4; w > 0; --w) {
      out[a] <<= 64;
      out[a] |= std::bitset<256>(row.w[w - 1]);
    }
  }
  return out;
}

}  // namespace velisk::lite
