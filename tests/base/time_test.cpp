#include "base/time.h"

#include <gtest/gtest.h>

namespace velisk::base {
namespace {

TEST(Time, FormatRoundTrip) {
  Time t = Time::FromUnixMillis(1765769178123);
  EXPECT_EQ(t.Format(), "2025-12-15T03:26:18.123Z");
  auto back = ParseTime(t.Format());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t);
}

TEST(Time, ZeroTime) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.Format(), "0001-01-01T00:00:00.000Z");
  EXPECT_TRUE(ParseTimeLenient(zero.Format()).IsZero());
  EXPECT_TRUE(ParseTimeLenient("yesterday").IsZero());
}

TEST(Time, LenientForms) {
  struct Case {
    const char* text;
    const char* want;  // nullptr: unreadable
  } cases[] = {
      {"2024-02-29T10:00:00Z", "2024-02-29T10:00:00.000Z"},
      {"2024-02-29T10:00:00.5Z", "2024-02-29T10:00:00.500Z"},
      {"2024-02-29T12:00:00+02:00", "2024-02-29T10:00:00.000Z"},
      {"2024-02-29 10:00:00", "2024-02-29T10:00:00.000Z"},
      {"2024-02-29", "2024-02-29T00:00:00.000Z"},
      {"2023-02-29", nullptr},
      {"2024-02-29T25:00:00Z", nullptr},
      {"2024-02-29T10:00:00Zjunk", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto t = ParseTime(c.text);
    if (c.want == nullptr) {
      EXPECT_FALSE(t) << c.text;
    } else {
      ASSERT_TRUE(t) << c.text;
      EXPECT_EQ(t->Format(), c.want) << c.text;
    }
  }
}

TEST(Time, FakeClock) {
  FakeClock clock(Time::FromUnixMillis(0));
  EXPECT_EQ(clock.Now().Year(), 1970);
  clock.Set(*ParseTime("2027-01-01T00:00:00Z"));
  EXPECT_EQ(clock.Now().Year(), 2027);
  EXPECT_GE(SystemClock().Now().Year(), 2024);
}

}  // namespace
}  // namespace velisk::base
