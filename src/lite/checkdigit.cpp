/*
 * Digit and calendar arithmetic without shared state, callable in any order. Unexpected bytes
 * raise no error, so callers must check length and format themselves: luhnValid accepts an empty
 * string, whose sum is 0.
 */
#include "lite/checkdigit.h"

#include <limits>

namespace velisk::lite {

std::string digitsOnly(std::string_view text) {
  std::string out;
  for (char c : text)
    if (isDigit(c)) out.push_back(c);
  return out;
}

bool allSameDigit(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c != text[0]) return false;
  return true;
}

int64_t atoiSafe(std::string_view text) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t n = 0;
  for (char c : text) {
    if (!isDigit(c)) continue;
    int d = c - '0';
    // Tested before multiplying, so n * 10 + d cannot overflow; a result of exactly kMax still
    // passes.
    if (n > (kMax - d) / 10) return kMax;
    n = n * 10 + d;
  }
  return n;
}

bool luhnValid(std::string_view digits) {
  int sum = 0;
  bool twice = false;
  for (size_t i = digits.size(); i-- > 0;) {
    int d = isDigit(digits[i]) ? digits[i] - '0' : 0;
    if (twice) {
      d *= 2;
      // Subtracting 9 adds the two digits: 8 doubles to 16, giving 7.
      if (d > 9) d -= 9;
    }
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

int mod97(std::string_view text) {
  int r = 0;
  for (char c : text) {
    if (isDigit(c)) {
      r = (r * 10 + (c - '0')) % 97;
    } else if (isUpper(c)) {
      // Reducing at each step keeps r below 97: "A1" gives 10, then 101 % 97 = 4.
      r = (r * 100 + (c - 'A' + 10)) % 97;
    }
  }
  return r;
}

int daysInMonth(int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

}  // namespace velisk::lite
