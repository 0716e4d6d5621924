// Wall-clock times as stored and exchanged: ISO-8601 UTC with milliseconds;
// durations as written in messages.
//
// Time() is the zero time (0001-01-01T00:00:00Z), what an unparsable stored
// time reads as. Code that needs "now" takes a Clock so tests can pin it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velisk::base {

class Time {
 public:
  using Duration = std::chrono::microseconds;
  using TimePoint = std::chrono::sys_time<Duration>;

  Time() = default;  // the zero time
  explicit Time(TimePoint tp) : tp_(tp) {}
  static Time FromUnixMillis(int64_t ms);

  bool IsZero() const { return tp_ == ZeroPoint(); }
  TimePoint point() const { return tp_; }
  int64_t UnixMillis() const;
  int Year() const;

  // "2006-01-02T15:04:05.000Z"
  std::string Format() const;

  auto operator<=>(const Time&) const = default;

 private:
  static constexpr TimePoint ZeroPoint() {
    return std::chrono::sys_days{std::chrono::year{1} / 1 / 1};
  }
  TimePoint tp_ = ZeroPoint();
};

// Reads RFC 3339 / ISO-8601 ("2006-01-02T15:04:05Z", fractions, offsets),
// SQLite's "2006-01-02 15:04:05" (taken as UTC) and a bare date.
std::optional<Time> ParseTime(std::string_view text);
// As ParseTime, but anything unreadable is the zero time.
Time ParseTimeLenient(std::string_view text);

// A duration written the way messages write it: under a second in ms, µs or
// ns ("300ms", "1.5µs"), up to two minutes in seconds ("2s", "1.5s", "60s",
// "120s"), longer in hours, minutes and seconds ("2m30s", "1h0m0s").
// Fractions keep only their significant digits.
std::string FormatDuration(std::chrono::nanoseconds d);

// The source of "now".
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Time Now() const = 0;
};

// The system clock, shared by the whole process.
const Clock& SystemClock();

// A clock that reads what it was set to; for tests.
class FakeClock : public Clock {
 public:
  explicit FakeClock(Time t) : now_(t) {}
  Time Now() const override { return now_; }
  void Set(Time t) { now_ = t; }

 private:
  Time now_;
};

}  // namespace velisk::base
