/*
 * Checks South African numbers, vehicle identification numbers and machine-readable document
 * lines. Each South African check comes in two forms: the plain one reads the text as given and is
 * mostly limited to Neutral, while the Value one trims surrounding white space first and answers
 * Valid. Both share one boolean test, so a rule changed there changes both. The document-line
 * check picks a layout by length and character pattern, then tests its fields through mrzDigitOK.
 */
#include "lite/validators/validators_za.h"

#include <array>
#include <chrono>
#include <string>

#include "lite/text/ascii.h"
#include "lite/validators/validators.h"
#include "lite/validators/za_id.h"

namespace velisk::lite {
namespace {

constexpr auto kNeutral = ValidationResult::Neutral;
constexpr auto kInvalid = ValidationResult::Invalid;

std::string_view trimSpace(std::string_view s) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

constexpr std::array<std::string_view, 13> kCompanyTypes = {
    "06", "07", "08", "09", "10", "21", "23", "24", "25", "26", "30", "31", "32"};

// Taken from the system clock in UTC, so the upper year limit in zaCompanyRegValid moves with
// time.
int currentYear() {
  auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<int>(std::chrono::year_month_day(today).year());
}

// ISO 3779 transliteration: A-H 1-8, J-N 1-5, P 7, R 9, S-Z 2-9; 0 for I, O,
// Q and anything else.
int vinLetterValue(char c) {
  static constexpr std::array<int, 26> kValues = {1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4,
                                                  5, 0, 7, 0, 9, 2, 3, 4, 5, 6, 7, 8, 9};
  return isUpper(c) ? kValues[c - 'A'] : 0;
}

}  // namespace

ValidationResult validateZAID(std::string_view v) {
  if (!zaIDValid(v)) return kInvalid;
  // A number that passes as bare digits is only Neutral; one that passes with other characters in
  // it is Valid.
  return allDigits(v) ? kNeutral : ValidationResult::Valid;
}

ValidationResult validateZAIDValue(std::string_view v) { return passIf(zaIDValid(trimSpace(v))); }

bool zaSARSValid(std::string_view v, std::string_view allowed) {
  // The length test comes first, so v[0] is never read from an empty text. No separators are
  // tolerated.
  if (v.size() != 10 || !allDigits(v) || allowed.find(v[0]) == std::string_view::npos ||
      allSameDigit(v))
    return false;
  return luhnValid(v);
}

ValidationResult validateZATaxRef(std::string_view v) { return noneIf(zaSARSValid(v, "01239")); }
ValidationResult validateZAVAT(std::string_view v) { return noneIf(zaSARSValid(v, "4")); }
ValidationResult validateZATaxRefValue(std::string_view v) {
  return passIf(zaSARSValid(trimSpace(v), "01239"));
}
ValidationResult validateZAVATValue(std::string_view v) {
  return passIf(zaSARSValid(trimSpace(v), "4"));
}

bool zaCompanyRegValid(std::string_view v) {
  std::string d = digitsOnly(v);
  size_t slashes = 0;
  for (char c : v) slashes += c == '/';
  bool slashed = d.size() == 12 && slashes == 2;
  // The short form is one letter and ten digits, with no slashes and no type code.
  bool short_form = d.size() == 10 && v.size() == 11 && (v[0] == 'B' || v[0] == 'K' || v[0] == 'M');
  if (!slashed && !short_form) return false;
  // Both forms start their digits with the year: 2015/123456/07 gives 201512345607, so the year is
  // 2015 and the type 07.
  int64_t year = atoiSafe(std::string_view(d).substr(0, 4));
  if (year < 1800 || year > currentYear() + 1) return false;
  if (short_form) return true;
  std::string_view type = std::string_view(d).substr(10, 2);
  for (std::string_view t : kCompanyTypes)
    if (t == type) return true;
  return false;
}

ValidationResult validateZACompanyReg(std::string_view v) { return noneIf(zaCompanyRegValid(v)); }
ValidationResult validateZACompanyRegValue(std::string_view v) {
  return passIf(zaCompanyRegValid(trimSpace(v)));
}

ValidationResult validateVIN(std::string_view v) {
  if (v.size() != 17) return kInvalid;
  std::array<char, 17> u{};
  for (size_t i = 0; i < 17; ++i) {
    char c = v[i];
    u[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  bool same = true;
  for (char c : u) same = same && c == u[0];
  if (same) return kInvalid;
  // The ninth weight is 0 because that place holds the check digit itself.
  static constexpr std::array<int, 17> kWeights = {8, 7, 6, 5, 4, 3, 2, 10, 0,
                                                   9, 8, 7, 6, 5, 4, 3, 2};
  int digits = 0, others = 0, sum = 0;
  for (size_t i = 0; i < 17; ++i) {
    int value;
    if (isDigit(u[i])) {
      value = u[i] - '0';
      ++digits;
    } else {
      value = vinLetterValue(u[i]);
      ++others;
    }
    sum += value * kWeights[i];
  }
  if (digits < 4 || others < 2) return kInvalid;
  // A remainder of 10 does not fit one digit and is written X; a sum of 32 gives X, a sum of 33
  // gives 0.
  char check = sum % 11 == 10 ? 'X' : static_cast<char>('0' + sum % 11);
  // A mismatch is not refused, since not every region requires the check digit.
  return check == u[8] ? ValidationResult::Valid : kNeutral;
}

// Letters count from A = 10 and fillers as 0. For 520727 the sum is 35 + 6 + 0 + 49 + 6 + 7 = 103,
// so the check digit is 3.
int mrzCheck(std::string_view field) {
  static constexpr int kWeights[3] = {7, 3, 1};
  int sum = 0;
  for (size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    int value = isDigit(c) ? c - '0' : isUpper(c) ? c - 'A' + 10 : 0;
    sum += value * kWeights[i % 3];
  }
  return sum % 10;
}

bool mrzDigitOK(std::string_view field, char check) {
  // A filler in place of the check digit is accepted only when the field is all filler too.
  if (check == '<') return field.find_first_not_of('<') == std::string_view::npos;
  if (isDigit(check)) return check - '0' == mrzCheck(field);
  return false;
}

ValidationResult validateMRZ(std::string_view line) {
  if (line.size() == 44 && allDigits(line.substr(13, 7))) {
    if (!mrzDigitOK(line.substr(0, 9), line[9]) || !mrzDigitOK(line.substr(13, 6), line[19]))
      return kInvalid;
    if (!mrzDigitOK(line.substr(21, 6), line[27])) return kInvalid;
    // The composite joins the checked fields with their own check digits and the optional data,
    // skipping nationality and sex at 10 to 12 and 20.
    std::string composite;
    composite.append(line.substr(0, 10));
    composite.append(line.substr(13, 7));
    composite.append(line.substr(21, 22));
    return passIf(mrzDigitOK(composite, line[43]));
  }
  if (line.size() == 30 && isDigit(line[0])) {
    if (!mrzDigitOK(line.substr(0, 6), line[6])) return kInvalid;
    return passIf(mrzDigitOK(line.substr(8, 6), line[14]));
  }
  if (line.size() == 30 && (line[0] == 'A' || line[0] == 'I' || line[0] == 'C')) {
    // A filler here can mean that a long document number continues further on, so there is no
    // digit to test at this place.
    if (line[14] == '<') return kNeutral;
    return passIf(mrzDigitOK(line.substr(5, 9), line[14]));
  }
  // Other lines, such as one with names, have no check digit to test; the double filler is the
  // only sign looked for.
  return noneIf(line.find("<<") != std::string_view::npos);
}

}  // namespace velisk::lite
