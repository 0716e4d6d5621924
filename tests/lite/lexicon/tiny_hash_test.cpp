#include "lite/lexicon/tiny_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace velisk::lite {
namespace {

// Strings of every length on both sides of the eight-byte steps and of the
// short reads below eight bytes: equal copies are the same, and no one-byte
// change, cut or extension is. The hash of a copy is the same, and so is
// the hash of a short string's one word.
TEST(TinyHash, SameBytesAsTheStrings) {
  for (size_t n = 0; n <= 27; ++n) {
    std::string s;
    for (size_t k = 0; k < n; ++k) s.push_back(static_cast<char>('a' + (k * 5 + n) % 26));
    const std::string copy = s;
    EXPECT_TRUE(sameBytes(s, copy)) << s;
    EXPECT_EQ(tinyHash(s), tinyHash(copy)) << s;
    if (n < 8) {
      EXPECT_EQ(tinyHashOfShort(n, shortBytes(s)), tinyHash(s)) << s;
    }
    for (size_t k = 0; k < n; ++k) {
      for (char c : {'A', '\xc3', '\0'}) {
        std::string near = s;
        near[k] = c;
        EXPECT_FALSE(sameBytes(s, near)) << s << " at " << k;
        EXPECT_FALSE(sameBytes(near, s)) << s << " at " << k;
      }
    }
    EXPECT_FALSE(sameBytes(s, s + "a")) << s;
    EXPECT_FALSE(sameBytes(s + '\0', s)) << s;
    if (n > 0) {
      EXPECT_FALSE(sameBytes(s, s.substr(1))) << s;
    }
  }
}

}  // namespace
}  // namespace velisk::lite
