/*
 * Checks decoding, validation, repair and cutting of UTF-8 on fixed byte strings, where a
 * malformed sequence costs one byte and a cut inside a character moves back to its start.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace velisk::base::utf8 {
namespace {

TEST(Utf8, DecodeValidAndInvalid) {
  struct Case {
    std::string s;
    char32_t cp;
    size_t len;
  } cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA9", U'é', 2},
      {"\xE2\x82\xAC", U'€', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xC0\xAF", kReplacement, 1},          // overlong
      {"\xED\xA0\x80", kReplacement, 1},      // surrogate
      {"\xF4\x90\x80\x80", kReplacement, 1},  // above U+10FFFF
      {"\xE2\x82", kReplacement, 1},          // truncated
      {"\x80", kReplacement, 1},              // stray continuation
  };
  for (const auto& c : cases) {
    Rune r = Decode(c.s, 0);
    EXPECT_EQ(r.cp, c.cp) << c.s;
    EXPECT_EQ(r.len, c.len) << c.s;
  }
  EXPECT_FALSE(Valid("ok\xFF"));
  EXPECT_TRUE(Valid("Ærø — ok"));
  // The literals are split before b because the hex escape would otherwise take it as another
  // digit.
  EXPECT_EQ(ToValid("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(Utf8, CutsOnlyAtCharacterStarts) {
  std::string s = "ab€d";  // € is bytes 2..4
  EXPECT_EQ(CutPoint(s, 2), 2u);
  EXPECT_EQ(CutPoint(s, 3), 2u);
  EXPECT_EQ(CutPoint(s, 4), 2u);
  EXPECT_EQ(CutPoint(s, 5), 5u);
  // An offset past the end is held to the size, here 6.
  EXPECT_EQ(CutPoint(s, 100), s.size());
  // Continuation bytes without a lead byte offer no start to go back to.
  std::string bad = "a\x80\x80\x80\x80z";
  EXPECT_EQ(CutPoint(bad, 3), 3u);  // no character to protect
  Rune last = DecodeLast(s, 5);
  EXPECT_EQ(last.cp, U'€');
  EXPECT_EQ(last.len, 3u);
  EXPECT_EQ(Length(s), 4u);
}

}  // namespace
}  // namespace velisk::base::utf8
