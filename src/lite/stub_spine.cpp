/*
 * Normalises text to ASCII capitals and digits, and tests two kinds of number by digit count,
 * check digit and, for one of them, the date in its leading digits.
 */
#include "lite/stub_spine.h"

#include "lite/checkdigit.h"

namespace velisk::lite {

std::string upperAlnum(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') out.push_back(static_cast<char>(c - 'a' + 'A'));
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

ValidationResult validateNIF(std::string_view text) {
  std::string d = digitsOnly(text);
  if (d.size() != 9) return ValidationResult::Invalid;
  int sum = 0;
  // Weights run from 9 down to 2: 12345678 sums to 156, remainder 2, so the ninth digit must be 9.
  for (int i = 0; i < 8; ++i) sum += (d[i] - '0') * (9 - i);
  int r = sum % 11;
  int check = r < 2 ? 0 : 11 - r;
  return passIf(d[8] - '0' == check);
}

bool zaIDValid(std::string_view text) {
  std::string d = digitsOnly(text);
  if (d.size() != 13 || allSameDigit(d)) return false;
  int yy = static_cast<int>(atoiSafe(d.substr(0, 2)));
  int mm = static_cast<int>(atoiSafe(d.substr(2, 2)));
  int dd = static_cast<int>(atoiSafe(d.substr(4, 2)));
  if (mm < 1 || mm > 12 || dd < 1) return false;
  // The century is unknown, so a day fails only when it fits neither: 29 February of 00 passes
  // through 2000.
  if (dd > daysInMonth(1900 + yy, mm) && dd > daysInMonth(2000 + yy, mm)) return false;
  if (d[10] > '2') return false;
  return luhnValid(d);
}

}  // namespace velisk::lite
