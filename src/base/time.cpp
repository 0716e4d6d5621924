/*
 * Converts UTC time points of microsecond precision to and from text, and writes durations for
 * messages. ParseTime walks the trimmed text with one cursor, which Digits and Expect move forward
 * only when they succeed, and it must end exactly at the end of the text. The fields are
 * range-checked before they are added up, and the zone offset is taken off last. FormatDuration
 * picks the unit by size and leaves the fraction to Decimal.
 */
#include "base/time.h"

#include <cctype>

#include <fmt/format.h>

namespace velisk::base {

using namespace std::chrono;

Time Time::FromUnixMillis(int64_t ms) { return Time(TimePoint(milliseconds(ms))); }

int64_t Time::UnixMillis() const {
  // duration_cast drops the microseconds below a millisecond: 1999 µs gives 1.
  return duration_cast<milliseconds>(tp_.time_since_epoch()).count();
}

int Time::Year() const { return int(year_month_day(floor<days>(tp_)).year()); }

std::string Time::Format() const {
  // floor, unlike a cast, also goes down before 1970: one microsecond before the epoch belongs to
  // 1969-12-31, and the rest of the day stays non-negative.
  auto day = floor<days>(tp_);
  year_month_day ymd(day);
  hh_mm_ss hms(floor<milliseconds>(tp_ - day));
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", int(ymd.year()),
                     unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

namespace {

// Reads exactly n digits at pos.
bool Digits(std::string_view s, size_t& pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  out = v;
  return true;
}

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

std::optional<Time> ParseTime(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  size_t pos = 0;
  int y, mo, d, h = 0, mi = 0, sec = 0;
  if (!Digits(s, pos, 4, y) || !Expect(s, pos, '-') || !Digits(s, pos, 2, mo) ||
      !Expect(s, pos, '-') || !Digits(s, pos, 2, d)) {
    return std::nullopt;
  }
  year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  // Digits only checked the form; this rejects dates the calendar lacks, such as 2023-02-29.
  if (!ymd.ok()) return std::nullopt;
  microseconds frac{0};
  minutes offset{0};
  if (pos < s.size()) {
    if (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ') return std::nullopt;
    ++pos;
    if (!Digits(s, pos, 2, h) || !Expect(s, pos, ':') || !Digits(s, pos, 2, mi)) {
      return std::nullopt;
    }
    // Seconds may be missing ("10:30"), but a colon once read must be followed by two digits.
    if (Expect(s, pos, ':') && !Digits(s, pos, 2, sec)) return std::nullopt;
    // Second 60 is let through for leap seconds; the sum below carries it over, so 23:59:60
    // becomes 00:00:00 of the next day.
    if (h > 23 || mi > 59 || sec > 60) return std::nullopt;
    if (Expect(s, pos, '.') || Expect(s, pos, ',')) {
      int64_t scale = 100000, us = 0;
      size_t start = pos;
      while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        // ".25" adds 2 * 100000 and 5 * 10000, which is 250000 µs. After six digits scale is 0, so
        // further digits are read but add nothing.
        us += (s[pos] - '0') * scale;
        scale /= 10;
        ++pos;
      }
      if (pos == start) return std::nullopt;
      frac = microseconds(us);
    }
    if (pos < s.size()) {
      char c = s[pos++];
      // Z needs no offset; a time without any zone also keeps offset 0 and so counts as UTC.
      if (c == 'Z' || c == 'z') {
      } else if (c == '+' || c == '-') {
        int oh, om = 0;
        if (!Digits(s, pos, 2, oh)) return std::nullopt;
        // The colon and the minutes are both optional: "+05:30", "+0530" and "+05" are all read.
        Expect(s, pos, ':');
        if (pos < s.size() && !Digits(s, pos, 2, om)) return std::nullopt;
        offset = minutes(oh * 60 + om);
        if (c == '-') offset = -offset;
      } else {
        return std::nullopt;
      }
    }
    if (pos != s.size()) return std::nullopt;
  }
  // The text gives local time, so the offset is subtracted: 12:00+02:00 is 10:00 UTC.
  auto tp = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) + frac - offset;
  return Time(time_point_cast<Time::Duration>(tp));
}

Time ParseTimeLenient(std::string_view text) { return ParseTime(text).value_or(Time()); }

namespace {

// v / 10^prec, with the fraction's trailing zeros (and a bare point) left out.
std::string Decimal(uint64_t v, int prec) {
  uint64_t scale = 1;
  for (int i = 0; i < prec; ++i) scale *= 10;
  std::string out = std::to_string(v / scale);
  if (uint64_t frac = v % scale; frac != 0) {
    // Padding to prec digits keeps the leading zeros: 1050 with prec 3 leaves 50, written "050",
    // trimmed to "05", giving "1.05".
    std::string digits = fmt::format("{:0{}}", frac, prec);
    digits.erase(digits.find_last_not_of('0') + 1);
    out += "." + digits;
  }
  return out;
}

}  // namespace

std::string FormatDuration(nanoseconds d) {
  const int64_t n = d.count();
  if (n == 0) return "0s";
  // Negating as unsigned also gives the right magnitude for the smallest int64_t, whose positive
  // value does not fit the signed type.
  const uint64_t u = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  constexpr uint64_t kMicro = 1000, kMilli = 1000 * kMicro, kSecond = 1000 * kMilli,
                     kMinute = 60 * kSecond;
  std::string out = n < 0 ? "-" : "";
  if (u < kMicro) return out + Decimal(u, 0) + "ns";
  if (u < kMilli) return out + Decimal(u, 3) + "\u00b5s";
  if (u < kSecond) return out + Decimal(u, 6) + "ms";
  if (u <= 2 * kMinute) return out + Decimal(u, 9) + "s";
  const uint64_t minutes = u / kMinute;
  if (minutes >= 60) out += std::to_string(minutes / 60) + "h";
  // Minutes are written even when zero once this point is reached: 3600 s gives "1h0m0s", and 150
  // s gives "2m30s".
  out += std::to_string(minutes % 60) + "m";
  return out + Decimal(u % kMinute, 9) + "s";
}

namespace {
class SystemClockImpl : public Clock {
 public:
  Time Now() const override {
    return Time(time_point_cast<Time::Duration>(system_clock::now()));
  }
};
}  // namespace

const Clock& SystemClock() {
  static const SystemClockImpl clock;
  return clock;
}

}  // namespace velisk::base
