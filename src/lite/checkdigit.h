// Small building blocks shared by the check-digit validators: digit
// extraction, Luhn, ISO 7064 mod 97 over alphanumerics, calendar lengths and
// the two verdict helpers. All work on bytes, never fail and never allocate
// more than one string the size of their input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lite/stub_spine.h"

namespace velisk::lite {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The ASCII digits of text, in order.
std::string digitsOnly(std::string_view text);

// True when text is non-empty and every byte equals the first.
bool allSameDigit(std::string_view text);

// The number formed by the ASCII digits of text, other bytes skipped;
// saturates instead of overflowing.
int64_t atoiSafe(std::string_view text);

// Luhn (ISO/IEC 7812-1) over a string of ASCII digits; non-digits count 0.
bool luhnValid(std::string_view digits);

// Remainder by 97 of text read left to right: a digit is one decimal place,
// a letter A-Z two (A = 10 ... Z = 35); other bytes are skipped.
int mod97(std::string_view text);

// Gregorian month length; 0 for a month outside 1-12.
int daysInMonth(int64_t year, int month);

inline ValidationResult passIf(bool ok) {
  return ok ? ValidationResult::Valid : ValidationResult::Invalid;
}
inline ValidationResult noneIf(bool ok) {
  return ok ? ValidationResult::Neutral : ValidationResult::Invalid;
}

}  // namespace velisk::lite
