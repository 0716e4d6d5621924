/*
 * Reads one token at the cursor of an expression's source, moving ReSource::i along as it goes.
 * readEscape hands hex numbers and Unicode class names to helpers, and readClassMember builds on
 * readEscape and readCodePoint to form ranges. A default ReToken is Unknown, so returning {} is
 * how a reader refuses, with the cursor possibly left inside the refused token. readCount instead
 * moves it only once the whole count is accepted.
 */
#include "lite/core/re_source.h"

namespace velisk::lite {
namespace {

ReToken Char(uint32_t c) { return {.kind = ReToken::Chars, .lo = c, .hi = c}; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// After \x: two hex digits or a braced number of them, up to the last code
// point.
ReToken Hex(ReSource& r) {
  uint32_t v = 0;
  if (r.peek() == '{') {
    r.get();
    int digits = 0;
    for (; !r.done() && r.peek() != '}'; ++digits) {
      const int d = HexDigit(r.get());
      if (d < 0) return {};
      v = v * 16 + static_cast<uint32_t>(d);
      // Checked after each digit, so v is at most 0x10FFFF before the next multiplication and
      // cannot wrap, however many digits follow.
      if (v > 0x10FFFF) return {};
    }
    if (r.done() || digits == 0) return {};
    r.get();
    return Char(v);
  }
  for (int k = 0; k < 2; ++k) {
    const int d = r.done() ? -1 : HexDigit(r.get());
    if (d < 0) return {};
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return Char(v);
}

// After \p or \P: a one-letter or braced name, possibly negated with ^.
ReToken Unicode(ReSource& r, bool negated) {
  ReToken t{.kind = ReToken::Unicode, .negated = negated};
  if (r.peek() == '{') {
    const size_t close = r.s.find('}', r.i);
    if (close == std::string_view::npos) return {};
    t.name = r.s.substr(r.i + 1, close - r.i - 1);
    r.i = close + 1;
  } else if (!r.done()) {
    t.name = r.s.substr(r.i, 1);
    r.get();
  }
  // The ^ flips what the letter set, so \P{^L} comes out not negated, with the name L.
  if (!t.name.empty() && t.name[0] == '^') {
    t.negated = !t.negated;
    t.name.remove_prefix(1);
  }
  if (t.name.empty()) return {};
  return t;
}

}  // namespace

ReToken readEscape(ReSource& r) {
  if (r.done()) return {};
  const char c = r.get();
  switch (c) {
    case 'n':
      return Char('\n');
    case 't':
      return Char('\t');
    case 'r':
      return Char('\r');
    case 'f':
      return Char('\f');
    case 'v':
      return Char('\v');
    case 'a':
      return Char('\a');
    case 'x':
      return Hex(r);
    case 'd':
    case 'w':
    case 's':
    case 'D':
    case 'W':
    case 'S':
      return {.kind = ReToken::Perl, .letter = c};
    case 'b':
    case 'B':
    case 'A':
    case 'z':
      return {.kind = ReToken::Assertion, .letter = c};
    case 'p':
    case 'P':
      return Unicode(r, c == 'P');
    default:
      break;
  }
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x80 && !IsAlnum(u)) return Char(u);  // an escaped punctuation mark
  return {};                                    // octal, back references, \C, \Q...\E and the like
}

uint32_t readCodePoint(ReSource& r) {
  const auto lead = static_cast<unsigned char>(r.get());
  if (lead < 0x80) return lead;
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  // Keeps the payload bits of the lead byte: for C3 A9, more is 1 and the mask 0x1F, giving 3, and
  // the next byte makes it 3 * 64 + 0x29 = 0xE9.
  uint32_t v = lead & (0x3F >> more);
  for (; more > 0 && !r.done(); --more) v = (v << 6) | (static_cast<unsigned char>(r.get()) & 0x3F);
  return v;
}

std::optional<uint32_t> readCount(ReSource& r) {
  size_t i = r.i + 1;
  uint32_t least = 0;
  const size_t from = i;
  for (; i < r.s.size() && r.s[i] >= '0' && r.s[i] <= '9'; ++i) {
    // Once least reaches 100000 further digits are read but not added, so it stays below 1000000
    // and cannot overflow.
    if (least < 100000) least = least * 10 + static_cast<uint32_t>(r.s[i] - '0');
  }
  if (i == from) return std::nullopt;
  if (i < r.s.size() && r.s[i] == ',') {
    ++i;
    while (i < r.s.size() && r.s[i] >= '0' && r.s[i] <= '9') ++i;
  }
  if (i >= r.s.size() || r.s[i] != '}') return std::nullopt;
  r.i = i + 1;
  return least;
}

ReToken readClassMember(ReSource& r) {
  if (r.peek() == '[' && r.peek(1) == ':') return {};  // POSIX classes
  auto one = [&r]() -> ReToken {
    if (r.peek() != '\\') return Char(readCodePoint(r));
    r.get();
    const ReToken t = readEscape(r);
    return t.kind == ReToken::Assertion ? ReToken{} : t;
  };
  ReToken lo = one();
  // A - before ] is a member of its own: [a-] gives a, then -. As peek returns '\0' past the end,
  // the size test is what ensures a byte for the upper end.
  if (lo.kind != ReToken::Chars || r.peek() != '-' || r.peek(1) == ']' || r.i + 1 >= r.s.size())
    return lo;
  r.get();  // -
  const ReToken hi = one();
  if (hi.kind != ReToken::Chars || hi.lo < lo.lo) return {};
  lo.hi = hi.lo;
  return lo;
}

}  // namespace velisk::lite
