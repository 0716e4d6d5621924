// Lower case of the short words the recognizers look up, without a new
// string when the word is already lower-case ASCII.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "lite/text/ascii.h"
#include "lite/text/runes.h"

namespace velisk::lite {

// c in lower case when it is an ASCII capital.
inline char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The eight bytes of w with their ASCII capitals lowered.
inline uint64_t lowerAscii8(uint64_t w) {
  // Per byte, in its high bit: ASCII, at least 'A', beyond 'Z'.
  const uint64_t ascii = ~w & (kEachByte * 0x80);
  const uint64_t low7 = w & (kEachByte * 0x7F);
  const uint64_t fromA = low7 + kEachByte * (0x80 - 'A');
  const uint64_t pastZ = low7 + kEachByte * (0x80 - 'Z' - 1);
  return w | (ascii & fromA & ~pastZ) >> 2;  // the high bit moved to 0x20
}

// s with its ASCII capitals lowered written to out (s.size() bytes), every
// other byte as it is, eight bytes at a time; true when s is all ASCII.
inline bool lowerAsciiBytes(std::string_view s, char* out) {
  const char* p = s.data();
  size_t n = s.size();
  uint64_t any = 0;
  for (; n >= 8; p += 8, out += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    any |= w;
    w = lowerAscii8(w);
    std::memcpy(out, &w, 8);
  }
  for (; n > 0; ++p, ++out, --n) {
    any |= static_cast<unsigned char>(*p);
    *out = asciiLower(*p);
  }
  return (any & (kEachByte * 0x80)) == 0;
}

// lowerAsciiBytes for s of at most 16 bytes: two loads of eight or four
// bytes that overlap, with no loop over the bytes past a block.
inline bool lowerAsciiShort(std::string_view s, char* out) {
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t any;
  if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
    any = a | b;
    a = lowerAscii8(a);
    b = lowerAscii8(b);
    std::memcpy(out, &a, 8);
    std::memcpy(out + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    any = a | b;
    a = static_cast<uint32_t>(lowerAscii8(a));
    b = static_cast<uint32_t>(lowerAscii8(b));
    std::memcpy(out, &a, 4);
    std::memcpy(out + n - 4, &b, 4);
  } else {
    any = 0;
    for (size_t i = 0; i < n; ++i) {
      any |= static_cast<unsigned char>(p[i]);
      out[i] = asciiLower(p[i]);
    }
  }
  return (any & (kEachByte * 0x80)) == 0;
}

// runes::Lower(s) written to out (s.size() bytes) when s holds only ASCII
// and Latin-1 letters, whose capitals (U+00C0 to U+00DE but U+00D7) lower
// by 0x20 in their second byte; false for any other byte, leaving out in
// no known state.
inline bool lowerLatin1(std::string_view s, char* out) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out[i] = asciiLower(s[i]);
      continue;
    }
    const auto d = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    if ((c != 0xC2 && c != 0xC3) || (d & 0xC0) != 0x80) return false;
    out[i] = s[i];
    out[i + 1] = static_cast<char>(c == 0xC3 && d <= 0x9E && d != 0x97 ? d + 0x20 : d);
    ++i;
  }
  return true;
}

// runes::Lower(s) written to out, without a new string for ASCII and
// Latin-1; out keeps its room.
inline void lowerInto(std::string_view s, std::string& out) {
  out.resize(s.size());
  if (!lowerLatin1(s, out.data())) out = runes::Lower(s);
}

// runes::Lower(s): s itself when it is ASCII without capitals; otherwise the
// lower case is written to buf and a view of buf is returned, valid until
// buf changes.
inline std::string_view lowerView(std::string_view s, std::string& buf) {
  for (unsigned char c : s) {
    if (c >= 0x80 || (c >= 'A' && c <= 'Z')) {
      lowerInto(s, buf);
      return buf;
    }
  }
  return s;
}

// lowerView with room of its own for short words: a short ASCII word is
// lowered into the object by lowerAsciiBytes, any other word goes through
// lowerView. A view lasts until the next call or the object's end, so a
// word that is looked up in several tables is lowered once.
//
//   wordLower low;
//   if (kHeads.contains(low(word))) ...
class wordLower {
 public:
  // Inlined where it is asked, as most words are short.
  [[gnu::always_inline]] std::string_view operator()(std::string_view s) {
    if (s.size() <= sizeof(small_) && lowerAsciiBytes(s, small_)) return {small_, s.size()};
    return lowerView(s, big_);
  }

 private:
  char small_[48];
  std::string big_;
};

}  // namespace velisk::lite
