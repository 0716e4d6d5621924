/*
 * Checks digit-run searches and 64-byte class masks against plain walks that look at one byte at a
 * time. The two run tests draw texts from a generator with a fixed seed, collect the expected
 * positions by hand, then compare them, in order, with what the callbacks receive. The mask test
 * builds its expected bits from the per-byte predicates instead, over text that is not random.
 * Those predicates are the yardstick throughout, so an error in them that the searches share would
 * not show here.
 */
#include "lite/recognizers/byte_bits.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velisk::lite {
namespace {

// Texts of runs of digits of every length around four, and bytes that look
// like digits, letters and word bytes to a careless class: the neighbours
// of '0', '9', 'a', 'z', 'A', 'Z', '_', bytes past ASCII.
std::string randomText(std::mt19937& rng, size_t size) {
  static const std::string kBytes = "0123456789/:`@[{ _-aAbBfFgGnNzZ\x80\xC3\xFF\t";
  std::string text;
  // The last run can carry the text up to five bytes past size, so bounds must come from
  // text.size().
  while (text.size() < size) {
    if (rng() % 3 == 0) {
      text.append(rng() % 7, static_cast<char>('0' + rng() % 10));
    } else {
      text.push_back(kBytes[rng() % kBytes.size()]);
    }
  }
  return text;
}

TEST(ByteBits, FourDigitRunsAreThoseOfAPlainWalk) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = randomText(rng, rng() % 300);
    std::vector<size_t> want;
    for (size_t i = 0; i < text.size();) {
      if (!isDigit(text[i])) {
        ++i;
        continue;
      }
      const size_t start = i;
      while (i < text.size() && isDigit(text[i])) ++i;
      // Only whole runs count: "12345" gives nothing, neither its first four digits nor its last
      // four.
      if (i - start == 4) want.push_back(start);
    }
    std::vector<size_t> got;
    forEachFourDigitRun(text, [&](size_t start) { got.push_back(start); });
    ASSERT_EQ(got, want) << text;
  }
}

TEST(ByteBits, WordDigitRunsAreThoseOfAPlainWalk) {
  std::mt19937 rng(9);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = randomText(rng, rng() % 300);
    // Ranges that open inside runs and end inside them or past the text.
    const size_t from = rng() % (text.size() + 1);
    // The modulus is at least 8, so it is never zero, and the range may be empty or end up to
    // seven bytes past the text.
    const size_t to = from + rng() % (text.size() + 8 - from);
    std::vector<std::pair<size_t, size_t>> want;
    for (size_t i = from; i < std::min(to, text.size()); ++i) {
      // The byte before is read even at from, so a range opening inside "1234" reports nothing for
      // it. The same test skips the rest of a run already recorded.
      if (!isDigit(text[i]) || (i > 0 && isReWord(text[i - 1]))) continue;
      size_t end = i;
      while (end < std::min(to, text.size()) && isDigit(text[end])) ++end;
      want.emplace_back(i, end);
    }
    std::vector<std::pair<size_t, size_t>> got;
    forEachWordDigitRun(text, from, to, [&](size_t s, size_t e) { got.emplace_back(s, e); });
    ASSERT_EQ(got, want) << from << " to " << to << " in: " << text;
  }
}

TEST(ByteBits, ByteClassesAreThoseOfEachByte) {
  // Every byte value in every lane.
  std::string text;
  for (int round = 0; round < 8; ++round) {
    // 37 leaves 5 modulo 8, so eight rounds put each value at all eight offsets: 0 is at offset 0,
    // then at 219, offset 3.
    for (int c = 0; c < 256; ++c) text.push_back(static_cast<char>((c + round * 37) % 256));
  }
  for (size_t at = 0; at + 64 <= text.size(); at += 8) {
    const char* p = text.data() + at;
    uint64_t digits = 0, blanks = 0, words = 0, letters = 0;
    for (int k = 0; k < 64; ++k) {
      const char c = p[k];
      // Bit k stands for p[k]; widening before the shift keeps k above 31 defined.
      digits |= uint64_t{isDigit(c)} << k;
      blanks |= uint64_t{isReSpace(c)} << k;
      words |= uint64_t{isReWord(c)} << k;
      const bool letter = c == 'b' || c == 'B' || c == 'g' || c == 'G' || c == 'n' || c == 'N';
      letters |= uint64_t{letter} << k;
    }
    ASSERT_EQ(classBits64<ByteClass::Digit>(p), digits) << at;
    ASSERT_EQ(classBits64<ByteClass::Blank>(p), blanks) << at;
    ASSERT_EQ(classBits64<ByteClass::Word>(p), words) << at;
    ASSERT_EQ(letterBits64(p, "bgn"), letters) << at;
  }
}

}  // namespace
}  // namespace velisk::lite
