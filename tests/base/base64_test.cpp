/*
 * Round-trips strings through the Base64 encoder and decoder and checks that line breaks are
 * skipped while malformed text is refused.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velisk::base {
namespace {

TEST(Base64, RoundTripAndRejectsBadInput) {
  for (const std::string& s :
       std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
    auto back = DecodeBase64(EncodeBase64(s));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, s);
  }
  EXPECT_EQ(EncodeBase64("ab"), "YWI=");
  EXPECT_EQ(*DecodeBase64("YW\nI="), "ab");
  // In order: missing padding, padding too early, a foreign character, leading padding, and data
  // after the padding.
  for (const char* bad : {"YWI", "Y=I=", "YW!=", "=WI=", "YQ==YQ=="}) {
    EXPECT_FALSE(DecodeBase64(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace velisk::base
