#include "lite/validators/za_id.h"

#include <gtest/gtest.h>

#include <string>

namespace velisk::lite {
namespace {

TEST(ZaID, Check) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"8001015009087", true},
      {"800101 5009 087", true},        // only the digits count
      {"0002290000088", true},          // 29 February 2000
      {"8001015009088", false},         // check digit
      {"8013015009087", false},         // month 13
      {"8001005009087", false},         // day 0
      {"8002305009082", false},         // 30 February
      {"8001015003087", false},         // citizenship 3
      {"0000000000000", false},         // one digit repeated
      {"800101500908", false},          // twelve digits
      {"80010150090870", false},        // fourteen digits
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(zaIDValid(c.text), c.valid) << c.text;
  // Any single changed digit breaks a valid number.
  std::string good = "8001015009087";
  for (size_t i = 0; i < good.size(); ++i) {
    std::string s = good;
    s[i] = static_cast<char>('0' + (s[i] - '0' + 1) % 10);
    EXPECT_FALSE(zaIDValid(s)) << s;
  }
}

}  // namespace
}  // namespace velisk::lite
