// Classes of sixteen bytes at once (SSE2), for scans that skip what no word
// holds:
//
//   const __m128i v = load16(p);
//   const unsigned bits = byteBits(asciiAlnumBytes(v));  // bit k: p[k]
#pragma once

#ifdef __SSE2__
#include <emmintrin.h>

namespace velisk::lite {

inline __m128i load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// 0xFF where a byte of v lies from lo to hi (both ASCII). Bytes of 0x80 and
// more are negative as signed bytes, so they lie in no such range.
inline __m128i bytesIn(__m128i v, char lo, char hi) {
  return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                       _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
}

// 0xFF where a byte of v is an ASCII digit or letter (either case, by
// setting bit 0x20).
inline __m128i asciiAlnumBytes(__m128i v) {
  return _mm_or_si128(bytesIn(v, '0', '9'),
                      bytesIn(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z'));
}

// The high bit of each byte of v, byte k at bit k: of a mask, the bytes set.
inline unsigned byteBits(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

}  // namespace velisk::lite

#endif
