#include "lite/text/ascii.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velisk::lite {
namespace {

// Word at a time as byte by byte: one high byte anywhere, at every length
// and offset around the eight-byte steps.
TEST(Ascii, IsAsciiAsEveryByteTested) {
  std::mt19937 rng(43);
  for (int round = 0; round < 5000; ++round) {
    std::string text(rng() % 40, 'a');
    for (char& c : text) c = static_cast<char>(rng() % 8 ? rng() % 0x80 : rng() % 256);
    const size_t from = text.empty() ? 0 : rng() % text.size();
    const std::string_view part = std::string_view(text).substr(from);
    bool want = true;
    for (unsigned char c : part) want = want && c < 0x80;
    ASSERT_EQ(isAscii(part), want) << round;
  }
}

// The table holds the six ASCII blanks and nothing else, high bytes and
// the other control bytes included.
TEST(Ascii, IsSpaceHoldsTheSixBlanksOnly) {
  const std::string_view blanks = " \t\n\v\f\r";
  for (int c = 0; c < 256; ++c) {
    const bool want = blanks.find(static_cast<char>(c)) != std::string_view::npos;
    EXPECT_EQ(isSpace(static_cast<char>(c)), want) << c;
  }
}

// The 52 ASCII letters and nothing else: not the bytes beside them, no
// high byte.
TEST(Ascii, IsAsciiLetterHoldsTheFiftyTwoLettersOnly) {
  const std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (int c = 0; c < 256; ++c) {
    const bool want = letters.find(static_cast<char>(c)) != std::string_view::npos;
    EXPECT_EQ(isAsciiLetter(static_cast<char>(c)), want) << c;
  }
}

}  // namespace
}  // namespace velisk::lite
