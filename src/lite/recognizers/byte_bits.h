// Classes of sixty-four bytes at once as bit masks (bit k: byte k), for
// the scans of the date recognizer that read whole texts and windows:
//
//   forEachFourDigitRun(text, [&](size_t start) { ... });  // "2021", not "20210"
//   const uint64_t words = classBits64<ByteClass::Word>(p);
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lite/text/ascii.h"
#include "lite/text/byte_masks.h"

namespace velisk::lite {

// The classes of bytes the scans read: ASCII digits, blanks as RE2's \s
// reads them (isReSpace), word bytes as RE2's \b reads them (isReWord).
enum class ByteClass { Digit, Blank, Word };

template <ByteClass C>
bool inClass(char c) {
  if constexpr (C == ByteClass::Digit) return isDigit(c);
  if constexpr (C == ByteClass::Blank) return isReSpace(c);
  return isReWord(c);
}

#ifdef __SSE2__
// 0xFF where a byte of v is in the class.
template <ByteClass C>
__m128i inClass16(__m128i v) {
  if constexpr (C == ByteClass::Digit) return bytesIn(v, '0', '9');
  if constexpr (C == ByteClass::Blank) {
    return _mm_or_si128(
        _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
        _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\v')), bytesIn(v, '\t', '\r')));
  }
  return _mm_or_si128(asciiAlnumBytes(v), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
}
#endif

// Bit k set where p[k] is in the class, for the 64 bytes at p.
template <ByteClass C>
uint64_t classBits64(const char* p) {
#ifdef __SSE2__
  // Written out: the compiler keeps a loop of four.
  const auto bits16 = [p](int k) {
    return uint64_t{byteBits(inClass16<C>(load16(p + 16 * k)))} << (16 * k);
  };
  return bits16(0) | bits16(1) | bits16(2) | bits16(3);
#else
  uint64_t bits = 0;
  for (int k = 0; k < 64; ++k) bits |= uint64_t{inClass<C>(p[k])} << k;
  return bits;
#endif
}

// Bit k set where p[k], in either case, is one of the ASCII letters of
// lower (each a lower-case letter), for the 16 bytes at p.
template <size_t N>
unsigned letterBits16(const char* p, const char (&lower)[N]) {
#ifdef __SSE2__
  // Setting bit 0x20 lowers a capital and keeps a lower-case letter; no
  // other byte becomes one.
  const __m128i v = _mm_or_si128(load16(p), _mm_set1_epi8(0x20));
  __m128i in = _mm_setzero_si128();
  for (size_t c = 0; c + 1 < N; ++c) {
    in = _mm_or_si128(in, _mm_cmpeq_epi8(v, _mm_set1_epi8(lower[c])));
  }
  return byteBits(in);
#else
  unsigned bits = 0;
  for (int k = 0; k < 16; ++k) {
    const char c = static_cast<char>(p[k] | 0x20);
    bits |= unsigned{std::string_view(lower, N - 1).find(c) != std::string_view::npos} << k;
  }
  return bits;
#endif
}

// letterBits16 of the 64 bytes at p.
template <size_t N>
uint64_t letterBits64(const char* p, const char (&lower)[N]) {
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) bits |= uint64_t{letterBits16(p + 16 * k, lower)} << (16 * k);
  return bits;
}

// Calls f(start) for each run of exactly four ASCII digits in text, with
// no digit before or after it, in order.
template <class F>
void forEachFourDigitRun(std::string_view text, F&& f) {
  const size_t n = text.size();
  size_t base = 0;
  uint64_t before = 0;  // 1 when text[base - 1] is a digit
  // Each block's digits are read once: a block's mask is the one before's
  // bytes past it.
  uint64_t d = n >= 64 ? classBits64<ByteClass::Digit>(text.data()) : 0;
  for (; base + 64 <= n; base += 64) {
    const bool whole = base + 128 <= n;  // a whole block follows
    const uint64_t next = whole ? classBits64<ByteClass::Digit>(text.data() + base + 64) : 0;
    if (d != 0) {
      uint64_t after = next;  // the bytes past the block, four of them read
      for (size_t k = 0; !whole && k < 4 && base + 64 + k < n; ++k) {
        after |= uint64_t{isDigit(text[base + 64 + k])} << k;
      }
      // Bit i of digitAt(s): a digit at i + s.
      const auto digitAt = [&](int s) { return (d >> s) | (after << (64 - s)); };
      const uint64_t starts =
          d & digitAt(1) & digitAt(2) & digitAt(3) & ~digitAt(4) & ~((d << 1) | before);
      for (uint64_t m = starts; m != 0; m &= m - 1) {
        f(base + static_cast<size_t>(std::countr_zero(m)));
      }
    }
    before = d >> 63;
    d = next;
  }
  // The rest byte by byte, past the run the last block may leave open.
  size_t i = base;
  if (before != 0) {
    while (i < n && isDigit(text[i])) ++i;
  }
  for (i = nextDigit(text, i); i < n; i = nextDigit(text, i)) {
    const size_t start = i;
    while (i < n && isDigit(text[i])) ++i;
    if (i - start == 4) f(start);
  }
}

// Calls f(start, end) for each run of ASCII digits that opens in
// text[from, to) after no word byte (\b before its first digit), in order;
// end is where the run stops, at to at the latest.
template <class F>
void forEachWordDigitRun(std::string_view text, size_t from, size_t to, F&& f) {
  to = std::min(to, text.size());
  const auto runEnd = [&](size_t i) {
    while (i < to && isDigit(text[i])) ++i;
    return i;
  };
  size_t i = from;
  // Sixty-four bytes at a time: the runs are read from the digits' mask,
  // and the byte before each run is looked at alone.
  for (; i < to && i + 64 <= text.size(); i += 64) {
    const uint64_t digits = classBits64<ByteClass::Digit>(text.data() + i);
    uint64_t opens = digits & ~((digits << 1) | uint64_t{i > 0 && isDigit(text[i - 1])});
    if (to - i < 64) opens &= (uint64_t{1} << (to - i)) - 1;
    for (; opens != 0; opens &= opens - 1) {
      const int bit = std::countr_zero(opens);
      const size_t start = i + static_cast<size_t>(bit);
      if (start > 0 && isReWord(text[start - 1])) continue;
      const uint64_t past = ~digits >> bit;  // bit k: no digit at start + k
      const size_t end =
          past == 0 ? runEnd(i + 64) : start + static_cast<size_t>(std::countr_zero(past));
      f(start, std::min(end, to));
    }
  }
  // The rest byte by byte; a run the last block opened goes on after a digit.
  for (; i < to; ++i) {
    if (isDigit(text[i]) && (i == 0 || !isReWord(text[i - 1]))) {
      const size_t end = runEnd(i + 1);
      f(i, end);
      i = end;  // no digit there
    }
  }
}

}  // namespace velisk::lite
