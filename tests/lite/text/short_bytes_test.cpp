#include "lite/text/short_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace velisk::lite {
namespace {

// At each length below eight, the word changes with any one byte, so the
// hashes and byte tests built on it see every byte.
TEST(ShortBytes, TellsApartStringsOfOneLength) {
  EXPECT_EQ(shortBytes(""), 0u);
  for (size_t n = 1; n < 8; ++n) {
    std::string s;
    for (size_t k = 0; k < n; ++k) s.push_back(static_cast<char>('a' + k * 3));
    EXPECT_EQ(shortBytes(s), shortBytes(std::string(s))) << s;
    for (size_t k = 0; k < n; ++k) {
      for (char c : {'A', '\xc3', '\0'}) {
        std::string near = s;
        near[k] = c;
        EXPECT_NE(shortBytes(near), shortBytes(s)) << s << " at " << k;
      }
    }
  }
}

}  // namespace
}  // namespace velisk::lite
