/*
 * Reads cell text as a number or a date only if its form leaves no doubt, and answers nullopt
 * otherwise. exactNumber checks sign, grouping, leading zeros, exponent and precision by hand
 * while building a plain copy, which from_chars then converts. exactDate tries the ISO form and
 * then the slashed one; both take their digits through digitsAt and have the calendar day
 * confirmed by validDay.
 */
#include "rewrite/cell_value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <string>

namespace velisk::rewrite {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digits of text[at, at + n) as a number, or -1.
int digitsAt(std::string_view text, size_t at, size_t n) {
  if (at + n > text.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (!isDigit(text[i])) return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

// The calendar check refuses days such as 2023-02-29. The lowest year depends on the workbook's
// date system, 1900 or 1904. Callers pass numbers that are not negative, since the month and day
// are cast to unsigned.
bool validDay(int y, int m, int d, bool date1904) {
  using namespace std::chrono;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return false;
  return y >= (date1904 ? 1904 : 1900) && y <= 9999;
}

std::optional<xlsx::DateTime> slashDate(std::string_view t, bool date1904) {
  if (t.size() != 10 || t[2] != '/' || t[5] != '/') return std::nullopt;
  int a = digitsAt(t, 0, 2), b = digitsAt(t, 3, 2), y = digitsAt(t, 6, 4);
  if (a < 0 || b < 0 || y < 0) return std::nullopt;
  bool day_first = validDay(y, b, a, date1904);
  bool month_first = validDay(y, a, b, date1904);
  // 25/12/2024 can only be day first and 12/25/2024 only month first. 03/04/2024 fits both and is
  // refused, while 05/05/2024 is the same day either way.
  if (day_first && month_first && a != b) return std::nullopt;  // could be either
  if (day_first) return xlsx::DateTime{.year = y, .month = b, .day = a};
  if (month_first) return xlsx::DateTime{.year = y, .month = a, .day = b};
  return std::nullopt;
}

std::optional<xlsx::DateTime> isoDate(std::string_view t, bool date1904) {
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  int y = digitsAt(t, 0, 4), m = digitsAt(t, 5, 2), d = digitsAt(t, 8, 2);
  if (y < 0 || m < 0 || d < 0 || !validDay(y, m, d, date1904)) return std::nullopt;
  xlsx::DateTime dt{.year = y, .month = m, .day = d};
  if (t.size() == 10) return dt;
  // The date and time of RFC 3339.
  if (t.size() < 20 || (t[10] != 'T' && t[10] != 't') || t[13] != ':' || t[16] != ':') {
    return std::nullopt;
  }
  int h = digitsAt(t, 11, 2), mi = digitsAt(t, 14, 2), s = digitsAt(t, 17, 2);
  if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return std::nullopt;
  size_t i = 19;
  double frac = 0;
  if (t[i] == '.') {
    size_t start = ++i;
    double scale = 0.1;
    while (i < t.size() && isDigit(t[i])) {
      frac += (t[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  // The zone must be present and well formed, but the time is not shifted by it: "T10:00:00+02:00"
  // still gives hour 10.
  std::string_view zone = t.substr(i);
  bool zone_ok = zone == "Z" || zone == "z";
  if (!zone_ok && zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int zh = digitsAt(zone, 1, 2), zm = digitsAt(zone, 4, 2);
    zone_ok = zh >= 0 && zh <= 23 && zm >= 0 && zm <= 59;
  }
  if (!zone_ok) return std::nullopt;
  dt.hour = h;
  dt.minute = mi;
  dt.second = s + frac;
  return dt;
}

}  // namespace

std::optional<double> exactNumber(std::string_view text) {
  size_t i = 0;
  std::string plain;  // the text without sign and grouping commas
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain.push_back(text[i++]);
  size_t whole_start = i, group = 0;
  bool grouped = false;
  while (i < text.size() && (isDigit(text[i]) || text[i] == ',')) {
    if (text[i] == ',') {
      // A comma must follow one to three digits, or a full group, and precede three digits.
      if ((!grouped && (group < 1 || group > 3)) || (grouped && group != 3)) return std::nullopt;
      grouped = true;
      group = 0;
    } else {
      plain.push_back(text[i]);
      ++group;
    }
    ++i;
  }
  // The last group must be full too: "1,234" passes, "1,23" and "1," do not.
  if (grouped && group != 3) return std::nullopt;
  size_t whole_digits = plain.size() - (plain.size() > 0 && !isDigit(plain[0]) ? 1 : 0);
  // Leading zeros would be lost in a number, so "007" stays text. "0" and "0.5" have a single
  // whole digit and pass.
  if (whole_digits > 1 && text[whole_start] == '0') return std::nullopt;
  size_t frac_digits = 0;
  if (i < text.size() && text[i] == '.') {
    plain.push_back(text[i++]);
    while (i < text.size() && isDigit(text[i])) plain.push_back(text[i++]), ++frac_digits;
  }
  if (whole_digits == 0 && frac_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    plain.push_back(text[i++]);
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain.push_back(text[i++]);
    size_t exp_start = i;
    while (i < text.size() && isDigit(text[i])) plain.push_back(text[i++]);
    if (i == exp_start) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // Significant digits: from the first non-zero digit to the last one.
  size_t first = plain.find_first_of("123456789"), sig = 0;
  if (first != std::string::npos) {
    size_t mantissa_end = plain.find_first_of("eE");
    if (mantissa_end == std::string::npos) mantissa_end = plain.size();
    size_t last = plain.find_last_of("123456789", mantissa_end);
    for (size_t k = first; k <= last; ++k) sig += isDigit(plain[k]) ? 1 : 0;
  }
  // A double keeps 15 significant decimal digits reliably. Outer zeros do not count, so "1200" has
  // two and "1002" four, but a 16-digit card number ending in a non-zero digit is refused.
  if (sig > 15) return std::nullopt;
  // from_chars accepts a leading minus but not a plus, so the plus is stepped over. plain is not
  // empty here, as at least one digit was required above.
  const char* b = plain.data() + (plain[0] == '+' ? 1 : 0);
  double v = 0;
  auto [end, ec] = std::from_chars(b, plain.data() + plain.size(), v);
  // A value outside the range of a double, such as "1e999", is refused here.
  if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

std::optional<xlsx::DateTime> exactDate(std::string_view text, bool date1904) {
  // No text fits both forms, since one needs a digit where the other needs a slash.
  if (auto d = isoDate(text, date1904)) return d;
  return slashDate(text, date1904);
}

}  // namespace velisk::rewrite
