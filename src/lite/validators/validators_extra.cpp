/*
 * Tests candidate identifiers by length, fixed prefixes and check-digit arithmetic, keeping no
 * state between calls. A validator typically reduces its text to digits or capitals, rejects a
 * wrong shape, then recomputes the check from what remains. The local helpers index characters
 * unchecked, so the length and character tests have to come first. The closing call sets how much
 * a pass is worth: passIf answers Valid, noneIf only Neutral.
 */
#include "lite/validators/validators_extra.h"

#include <unicode/uchar.h>

#include <array>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "lite/text/ascii.h"
#include "lite/validators/validators.h"

namespace velisk::lite {
namespace {

constexpr auto kNeutral = ValidationResult::Neutral;
constexpr auto kInvalid = ValidationResult::Invalid;

constexpr std::string_view kControlLetters = "TRWAGMYFPDXBNJZSQVHLCKE";

int digitAt(std::string_view s, size_t i) { return s[i] - '0'; }

// Digits 1-9 of the weighted sum sum(d_i * w_i) with each product replaced
// by the sum of its decimal digits.
template <size_t N>
int digitSumOfProducts(std::string_view digits, const std::array<int, N>& weights) {
  int sum = 0;
  for (size_t i = 0; i < N && i < digits.size(); ++i) {
    int p = digitAt(digits, i) * weights[i];
    sum += p / 10 + p % 10;
  }
  return sum;
}

// The weight table decides how many digits count, so validateNISS and validatePIS can pass the
// whole number and its final check digit stays out of the sum.
template <size_t N>
int64_t weightedSum(std::string_view digits, const std::array<int, N>& weights) {
  int64_t sum = 0;
  for (size_t i = 0; i < N && i < digits.size(); ++i) sum += digitAt(digits, i) * weights[i];
  return sum;
}

// Takes exactly ten digits. A sum of 95 leaves 7 by 11 and gives 11 - 7 = 4; remainders 0 and 1
// would give 11 and 10, which are not single digits, and become 0 and 1.
int cccDigit(std::string_view ten) {
  static constexpr std::array<int, 10> kWeights = {1, 2, 4, 8, 5, 10, 9, 7, 3, 6};
  int r = 11 - static_cast<int>(weightedSum(ten, kWeights) % 11);
  if (r == 11) return 0;
  if (r == 10) return 1;
  return r;
}

// Cadastral character value: digits, A-N 1-14, Ñ 15, O-Z 16-27; -1 otherwise.
int catastroValue(char32_t cp) {
  if (cp >= '0' && cp <= '9') return static_cast<int>(cp - '0');
  if (cp >= 'A' && cp <= 'N') return static_cast<int>(cp - 'A' + 1);
  if (cp == U'\u00D1') return 15;
  if (cp >= 'O' && cp <= 'Z') return static_cast<int>(cp - 'O' + 16);
  return -1;
}

char catastroControl(const std::array<int, 11>& values) {
  static constexpr std::array<int, 11> kWeights = {13, 15, 12, 5, 4, 17, 9, 21, 3, 7, 1};
  static constexpr std::string_view kLetters = "MQWERTYUIOPASDFGHJKLBZX";
  int sum = 0;
  for (size_t i = 0; i < 11; ++i) sum += values[i] * kWeights[i];
  return kLetters[sum % 23];
}

// Each character counts as its distance from '0', so a digit keeps its value and A is 17.
// Remainder 3 gives 8. chars must be at least as long as weights.
int cnpjDV(std::string_view chars, std::string_view weights) {
  int sum = 0;
  for (size_t i = 0; i < weights.size(); ++i) sum += (chars[i] - '0') * (weights[i] - '0');
  int r = sum % 11;
  return r < 2 ? 0 : 11 - r;
}

}  // namespace

ValidationResult validateCCC(std::string_view v) {
  std::string d = digitsOnly(v);
  // Twenty zeros would satisfy both check digits, since a sum of 0 gives 0.
  if (d.size() != 20 || allSameDigit(d)) return kInvalid;
  // The first check digit covers the eight leading digits, padded to the ten places cccDigit
  // weighs; the second covers the last ten.
  std::string head = "00" + d.substr(0, 8);
  if (cccDigit(head) != digitAt(d, 8)) return kInvalid;
  return passIf(cccDigit(std::string_view(d).substr(10)) == digitAt(d, 9));
}

ValidationResult validateCUPS(std::string_view v) {
  std::string u = upperAlnum(v);
  if ((u.size() != 20 && u.size() != 22) || !u.starts_with("ES")) return kInvalid;
  std::string_view body = std::string_view(u).substr(2, 16);
  if (!allDigits(body)) return kInvalid;
  uint64_t n = 0;
  // Reducing at each step keeps n small. 529 is 23 * 23, so quotient and remainder by 23 both
  // index the 23 letters: n = 100 gives 4 and 8, the letters G and P.
  for (char c : body) n = (n * 10 + static_cast<uint64_t>(c - '0')) % 529;
  return passIf(u[18] == kControlLetters[n / 23] && u[19] == kControlLetters[n % 23]);
}

ValidationResult validateCatastro(std::string_view v) {
  // Per code point simple upper-casing: ß or a ligature stays what it is and
  // fails the alphabet below instead of turning into letters.
  std::vector<char32_t> cps;
  for (size_t pos = 0; pos < v.size();) {
    base::utf8::Rune r = base::utf8::Decode(v, pos);
    pos += r.len;
    if (r.cp == ' ' || r.cp == '-') continue;
    cps.push_back(static_cast<char32_t>(u_toupper(static_cast<UChar32>(r.cp))));
    if (cps.size() > 20) return kInvalid;
  }
  // The short form has no control letters to test, so it is neutral before its alphabet is looked
  // at.
  if (cps.size() == 14) return kNeutral;
  if (cps.size() != 20) return kInvalid;
  std::array<int, 20> val{};
  for (size_t i = 0; i < 20; ++i) {
    val[i] = catastroValue(cps[i]);
    if (val[i] < 0) return kInvalid;
  }
  std::array<int, 11> first{}, second{};
  // Each control letter covers its own seven characters plus the four at 14 to 17, which both
  // share. Positions 18 and 19 hold the letters themselves and stay out of the sums.
  for (size_t i = 0; i < 7; ++i) {
    first[i] = val[i];
    second[i] = val[7 + i];
  }
  for (size_t i = 0; i < 4; ++i) {
    first[7 + i] = val[14 + i];
    second[7 + i] = val[14 + i];
  }
  if (static_cast<char32_t>(catastroControl(first)) != cps[18]) return kInvalid;
  return passIf(static_cast<char32_t>(catastroControl(second)) == cps[19]);
}

ValidationResult validateLuhnWeak(std::string_view v) {
  std::string d = digitsOnly(v);
  if (d.size() < 2 || allSameDigit(d)) return kInvalid;
  return noneIf(luhnValid(d));
}

ValidationResult validateSIRENSIRET(std::string_view v) {
  std::string d = digitsOnly(v);
  // This prefix follows a digit-sum rule instead of Luhn, so it has to be caught first. It sums to
  // 14, so 35600000000001 sums to 15 and passes as a multiple of 5.
  if (d.size() == 14 && d.starts_with("356000000")) {
    int sum = 0;
    for (char c : d) sum += c - '0';
    return noneIf(sum % 5 == 0);
  }
  if ((d.size() != 9 && d.size() != 14) || allSameDigit(d)) return kInvalid;
  return noneIf(luhnValid(d));
}

ValidationResult validateSIRENLabelled(std::string_view v) {
  std::string d = digitsOnly(v);
  if (d.size() != 9) return kInvalid;
  return passIf(luhnValid(d));
}

ValidationResult validateRIB(std::string_view v) {
  std::string u = upperAlnum(v);
  if (u.size() != 23) return kInvalid;
  static constexpr std::array<char, 26> kLetterDigit = {
      '1', '2', '3', '4', '5', '6', '7', '8', '9',  // A-I
      '1', '2', '3', '4', '5', '6', '7', '8', '9',  // J-R
      '2', '3', '4', '5', '6', '7', '8', '9'};      // S-Z
  // Letters must become digits before the fields are read, because atoiSafe skips letters and
  // would shorten the numbers.
  for (char& c : u)
    if (isUpper(c)) c = kLetterDigit[c - 'A'];
  if (!allDigits(u)) return kInvalid;
  std::string_view s = u;
  int64_t bank = atoiSafe(s.substr(0, 5));
  int64_t branch = atoiSafe(s.substr(5, 5));
  int64_t account = atoiSafe(s.substr(10, 11));
  int64_t key = atoiSafe(s.substr(21, 2));
  // 89, 15 and 3 are the remainders by 97 of 10^18, 10^13 and 10^2, which avoids large integers.
  // With bank, branch and account all 1 the sum is 107, the remainder 10 and the key 87. The key
  // runs from 1 to 97, so 00 never matches.
  return passIf(key == 97 - (89 * bank + 15 * branch + 3 * account) % 97);
}

ValidationResult validateSPI(std::string_view v) {
  std::string d = digitsOnly(v);
  if (d.size() != 13 || d[0] > '3') return kInvalid;
  std::string_view s = d;
  // The last three digits are the remainder by 511 of the first ten: 0000001000 asks for 489.
  return passIf(atoiSafe(s.substr(10)) == atoiSafe(s.substr(0, 10)) % 511);
}

ValidationResult validateRVNR(std::string_view v) {
  std::string u = upperAlnum(v);
  if (u.size() != 12) return kInvalid;
  std::string_view s = u;
  if (!allDigits(s.substr(0, 8)) || !isUpper(s[8]) || !allDigits(s.substr(9))) return kInvalid;
  int64_t day = atoiSafe(s.substr(2, 2));
  int64_t month = atoiSafe(s.substr(4, 2));
  if (!((day >= 1 && day <= 31) || (day >= 51 && day <= 81)) || month < 1 || month > 12)
    return kInvalid;
  int letter = s[8] - 'A' + 1;
  std::string digits = u.substr(0, 8);
  // The letter enters as two digits, J as 10 and C as 03, which brings the eleven characters
  // before the check digit to the twelve places weighed.
  digits.push_back(static_cast<char>('0' + letter / 10));
  digits.push_back(static_cast<char>('0' + letter % 10));
  digits.append(u, 9, 2);
  static constexpr std::array<int, 12> kWeights = {2, 1, 2, 5, 7, 1, 2, 1, 2, 1, 2, 1};
  return noneIf(digitAt(s, 11) == digitSumOfProducts(digits, kWeights) % 10);
}

ValidationResult validateKVNR(std::string_view v) {
  std::string u = upperAlnum(v);
  if (u.size() != 10 || !isUpper(u[0]) || !allDigits(std::string_view(u).substr(1)))
    return kInvalid;
  // A12345678 becomes 0112345678, whose products have digit sums adding up to 40, so the check
  // digit is 0.
  int letter = u[0] - 'A' + 1;
  std::string digits;
  digits.push_back(static_cast<char>('0' + letter / 10));
  digits.push_back(static_cast<char>('0' + letter % 10));
  digits.append(u, 1, 8);
  static constexpr std::array<int, 10> kWeights = {1, 2, 1, 2, 1, 2, 1, 2, 1, 2};
  return noneIf(digitAt(u, 9) == digitSumOfProducts(digits, kWeights) % 10);
}

ValidationResult validateSEPACreditorID(std::string_view v) {
  std::string u = upperAlnum(v);
  if (u.size() < 8 || u.size() > 35) return kInvalid;
  if (u.starts_with("DE") && u.size() != 18) return kInvalid;
  // The country code moves to the end, followed by 00 in place of the check digits. The characters
  // at 4 to 6 are left out, so they do not affect the check.
  std::string rearranged = u.substr(7) + u.substr(0, 2) + "00";
  int r = mod97(rearranged);
  return passIf(atoiSafe(std::string_view(u).substr(2, 2)) == 98 - r);
}

ValidationResult validateNISS(std::string_view v) {
  std::string d = digitsOnly(v);
  if (d.size() != 11 || (d[0] != '1' && d[0] != '2')) return kInvalid;
  static constexpr std::array<int, 10> kWeights = {29, 23, 19, 17, 13, 11, 7, 5, 3, 2};
  return noneIf(digitAt(d, 10) == 9 - static_cast<int>(weightedSum(d, kWeights) % 10));
}

ValidationResult validateNIB(std::string_view v) {
  std::string d = digitsOnly(v);
  if (d.size() != 21 || allSameDigit(d)) return kInvalid;
  return passIf(mod97(d) == 1);
}

// Lowers a Valid answer of validateNIF to Neutral.
ValidationResult validateNIFWeak(std::string_view v) {
  return validateNIF(v) == kInvalid ? kInvalid : kNeutral;
}

ValidationResult validateCNPJAlnum(std::string_view v) {
  std::string u = upperAlnum(v);
  if (u.size() != 14 || !isDigit(u[12]) || !isDigit(u[13]) || allSameDigit(u)) return kInvalid;
  int dv1 = cnpjDV(u, "543298765432");
  std::string with1 = u.substr(0, 12);
  with1.push_back(static_cast<char>('0' + dv1));
  // The second check digit also covers the first, so dv1 has to be computed before it.
  int dv2 = cnpjDV(with1, "6543298765432");
  if (digitAt(u, 12) != dv1) return kInvalid;
  return passIf(digitAt(u, 13) == dv2);
}

ValidationResult validateCNS(std::string_view v) {
  std::string d = digitsOnly(v);
  if (d.size() != 15 || std::string_view("12789").find(d[0]) == std::string_view::npos)
    return kInvalid;
  int sum = 0;
  for (int i = 0; i < 15; ++i) sum += digitAt(d, i) * (15 - i);
  return noneIf(sum % 11 == 0);
}

namespace {
constexpr std::array<int, 10> kPISWeights = {3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
}

ValidationResult validatePIS(std::string_view v) {
  std::string d = digitsOnly(v);
  if (d.size() != 11 || allSameDigit(d)) return kInvalid;
  int r = static_cast<int>(weightedSum(d, kPISWeights) % 11);
  int c = r < 2 ? 0 : 11 - r;
  return noneIf(digitAt(d, 10) == c);
}

ValidationResult validateRenavam(std::string_view v) {
  std::string d = digitsOnly(v);
  // Padding lines a nine-digit number up with the weights and puts its check digit at index 10.
  if (d.size() == 9) d = "00" + d;
  if (d.size() != 11 || allSameDigit(d)) return kInvalid;
  // Gives the same digit as the subtraction in validatePIS: a sum leaving 3 gives 30 % 11 = 8,
  // which is 11 - 3.
  int b = static_cast<int>(10 * weightedSum(d, kPISWeights) % 11);
  if (b == 10) b = 0;
  return noneIf(digitAt(d, 10) == b);
}

ValidationResult validateCLABE(std::string_view v) {
  std::string d = digitsOnly(v);
  if (d.size() != 18 || allSameDigit(d)) return kInvalid;
  static constexpr int kWeights[3] = {3, 7, 1};
  int sum = 0;
  for (int i = 0; i < 17; ++i) sum += digitAt(d, i) * kWeights[i % 3] % 10;
  // The outer remainder turns 10 into 0 when the sum ends in 0; a sum ending in 2 asks for 8.
  return noneIf(digitAt(d, 17) == (10 - sum % 10) % 10);
}

// Computes no check digit: a possible month, day and state code is enough for Valid. The text is
// measured as given, so blanks count towards the 18.
ValidationResult validateClaveElector(std::string_view v) {
  if (v.size() != 18) return kInvalid;
  int64_t month = atoiSafe(v.substr(8, 2));
  int64_t day = atoiSafe(v.substr(10, 2));
  int64_t state = atoiSafe(v.substr(12, 2));
  return passIf(month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
                ((state >= 1 && state <= 32) || state == 87 || state == 88));
}

ValidationResult validatePersonnummerBare(std::string_view v) {
  std::string d = digitsOnly(v);
  std::string_view s = d;
  // Without a century the length of February is unknown, so days up to 31 are accepted in every
  // month and a pass stays Neutral.
  if (d.size() == 10) {
    int64_t month = atoiSafe(s.substr(2, 2));
    int64_t day = atoiSafe(s.substr(4, 2));
    if (day > 60) day -= 60;
    if (month < 1 || month > 12 || day < 1 || day > 31) return kInvalid;
    return noneIf(luhnValid(d));
  }
  if (d.size() == 12) {
    int64_t year = atoiSafe(s.substr(0, 4));
    int month = static_cast<int>(atoiSafe(s.substr(4, 2)));
    int64_t day = atoiSafe(s.substr(6, 2));
    // Days 61 to 91 stand for 1 to 31, so 75 is read as 15.
    if (day > 60) day -= 60;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return kInvalid;
    return passIf(luhnValid(s.substr(2)));
  }
  return kInvalid;
}

ValidationResult validateOrgnr(std::string_view v) {
  std::string d = digitsOnly(v);
  if (d.size() == 12 && d.starts_with("16")) d.erase(0, 2);
  // In a ten-digit personal number the third digit is the tens digit of the month, 0 or 1, so
  // asking for 2 or more keeps the two kinds apart.
  if (d.size() != 10 || d[2] < '2') return kInvalid;
  return noneIf(luhnValid(d));
}

ValidationResult validateUTR(std::string_view v) {
  std::string d = digitsOnly(v);
  if (d.size() != 10) return kInvalid;
  static constexpr std::array<int, 9> kWeights = {6, 7, 8, 9, 10, 5, 4, 3, 2};
  int64_t sum = weightedSum(std::string_view(d).substr(1), kWeights);
  // The check digit comes first and covers the nine after it. The remainder by 11 indexes the
  // string, so 3 asks for 8.
  return noneIf(d[0] == std::string_view("21987654321")[sum % 11]);
}

ValidationResult validateABA(std::string_view v) {
  std::string d = digitsOnly(v);
  if (d.size() != 9 || allSameDigit(d)) return kInvalid;
  auto at = [&](size_t i) { return digitAt(d, i); };
  int sum = 3 * (at(0) + at(3) + at(6)) + 7 * (at(1) + at(4) + at(7)) + (at(2) + at(5) + at(8));
  return noneIf(sum % 10 == 0);
}

ValidationResult validateNPI(std::string_view v) {
  std::string d = digitsOnly(v);
  if (d.size() != 10) return kInvalid;
  // The prefix adds 24 to the Luhn sum, so ten digits that pass Luhn on their own fail here.
  return noneIf(luhnValid("80840" + d));
}

}  // namespace velisk::lite
