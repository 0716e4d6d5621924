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

}  // namespace
}  // namespace velisk::lite
