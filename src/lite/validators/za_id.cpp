/*
 * Decides whether a text holds a possible South-African identity number by collecting its digits
 * and testing them in turn: count, birth date, citizenship and Luhn sum.
 */
#include "lite/validators/za_id.h"

#include <string>

namespace velisk::lite {
namespace {

int monthDays(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool zaIDValid(std::string_view text) {
  std::string d;
  for (char c : text) {
    if (c >= '0' && c <= '9') d.push_back(c);
  }
  if (d.size() != 13 || d.find_first_not_of(d[0]) == std::string::npos) return false;
  auto num = [&](size_t i) { return (d[i] - '0') * 10 + (d[i + 1] - '0'); };
  int yy = num(0), month = num(2), day = num(4);
  if (month < 1 || month > 12 || day < 1) return false;
  // YY names no century, so either may fit: 000229 passes through 2000, although 1900 had no 29
  // February.
  if (day > monthDays(1900 + yy, month) && day > monthDays(2000 + yy, month)) return false;
  if (d[10] > '2') return false;
  int sum = 0;
  for (size_t i = 0; i < 13; ++i) {
    int v = d[12 - i] - '0';
    if (i % 2 == 1) {
      // A doubled 8 gives 16, less 9 is 7.
      v *= 2;
      if (v > 9) v -= 9;
    }
    sum += v;
  }
  return sum % 10 == 0;
}

}  // namespace velisk::lite
