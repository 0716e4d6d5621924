/*
 * Checks how times are parsed and printed, the clocks, and the text form of durations. Times are
 * printed in UTC with milliseconds, and the zero time stands for "not set".
 */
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
  // The lenient parser returns the zero time for unreadable text too, so callers cannot tell the
  // two apart.
  EXPECT_TRUE(ParseTimeLenient(zero.Format()).IsZero());
  EXPECT_TRUE(ParseTimeLenient("yesterday").IsZero());
}

TEST(Time, LenientForms) {
  // An offset is converted, so 12:00+02:00 becomes 10:00Z. A missing zone is read as UTC and a
  // missing time as midnight. 2023-02-29 is refused because 2023 is no leap year.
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

TEST(Time, FormatDuration) {
  using namespace std::chrono_literals;
  // Plain seconds are used up to and including 120s; beyond that minutes and hours are split off.
  // 3723s and 5ms is 3600 + 120 + 3.005, hence "1h2m3.005s".
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {0ns, "0s"},
      {999ns, "999ns"},
      {1500ns, "1.5\u00b5s"},
      {300ms, "300ms"},
      {1250us, "1.25ms"},
      {1s, "1s"},
      {1500ms, "1.5s"},
      {60s, "60s"},
      {90s, "90s"},
      {120s, "120s"},
      {150s, "2m30s"},
      {120s + 1ms, "2m0.001s"},
      {1h, "1h0m0s"},
      {3723s + 5ms, "1h2m3.005s"},
      {-300ms, "-300ms"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(FormatDuration(d), want) << d.count();
}

}  // namespace
}  // namespace velisk::base
