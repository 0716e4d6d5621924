#include "lite/recognizers/ascii_lower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lite/text/runes.h"

namespace velisk::lite {
namespace {

TEST(LowerView, IsRunesLowerWithOneBufferForEveryWord) {
  // Pieces that lower to ASCII from outside it (the Kelvin sign, dotted
  // capital I), capitals on either side of non-ASCII letters, stray bytes,
  // and the edges of the Latin-1 capitals.
  const std::vector<std::string> pieces = {
      "a",    "Z", "Q", "-", ".", " ", "é", "É", "ß", "ẞ", "K", "\xE2\x84\xAA", "İ",   "\xC3",
      "\xFF", "1", "@", "[", "`", "{", "À", "Þ", "×", "ÿ", "µ", "\xC2\xA0",     "\xC2"};
  std::vector<std::string> words = {
      "", "calle", "CALLE", "Calle", "straße", "STRASSE", std::string(40, 'A')};
  std::mt19937 rng(11);
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    for (int k = 0, n = static_cast<int>(rng() % 24); k < n; ++k)
      w += pieces[rng() % pieces.size()];
    words.push_back(w);
  }
  std::string buf, into;  // kept across words, long ones before short ones
  wordLower low;
  for (const auto& w : words) {
    const std::string_view got = lowerView(w, buf);
    ASSERT_EQ(got, runes::Lower(w)) << w;
    lowerInto(w, into);
    ASSERT_EQ(into, runes::Lower(w)) << w;
    ASSERT_EQ(low(w), runes::Lower(w)) << w;
    // A word with nothing to lower is its own view, else buf is.
    const bool same = runes::Lower(w) == w && std::all_of(w.begin(), w.end(), [](char c) {
                        return static_cast<unsigned char>(c) < 0x80;
                      });
    EXPECT_EQ(got.data() == w.data(), same) << w;
  }
}

TEST(LowerAsciiBytes, LowersAsciiCapitalsAndCopiesTheRest) {
  // Every byte value at every place of an eight-byte word and of the tail.
  for (int b = 0; b < 256; ++b) {
    const std::string base = "aZ@[`{9~" + std::string("Q-zA.\x7F\x80") + "MNOPqrs";
    for (size_t at = 0; at < base.size(); ++at) {
      std::string s = base;
      s[at] = static_cast<char>(b);
      std::string want = s, got(s.size(), '\0');
      for (char& c : want) c = asciiLower(c);
      const bool ascii = std::all_of(s.begin(), s.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      EXPECT_EQ(lowerAsciiBytes(s, got.data()), ascii) << b << " " << at;
      EXPECT_EQ(got, want) << b << " " << at;
    }
  }
}

TEST(LowerAsciiShort, IsLowerAsciiBytesUpToSixteenBytes) {
  // Every byte value at every place of every length, where the two loads
  // of four or eight bytes overlap or meet; nothing is written past the word.
  const std::string base = "aZ@[`{9~Q-zA.\x7F\x80M";
  for (size_t n = 0; n <= base.size(); ++n) {
    for (int b = 0; b < 256; ++b) {
      for (size_t at = 0; at < std::max<size_t>(n, 1); ++at) {
        std::string s = base.substr(0, n);
        if (n > 0) s[at] = static_cast<char>(b);
        std::string want(s.size() + 1, '#'), got(s.size() + 1, '#');
        const bool ascii = lowerAsciiBytes(s, want.data());
        EXPECT_EQ(lowerAsciiShort(s, got.data()), ascii) << n << " " << b << " " << at;
        EXPECT_EQ(got, want) << n << " " << b << " " << at;
      }
    }
  }
}

}  // namespace
}  // namespace velisk::lite
