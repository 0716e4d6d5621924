// Check-digit validators of identifiers and the small helpers they share.
// A validator takes the text of one candidate and answers Valid (the check
// holds), Neutral (no opinion) or Invalid; it never fails and keeps no state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lite/core/pattern.h"

namespace velisk::lite {

// ---- shared helpers ----

// Upper-cased by Unicode rules, then only A-Z and 0-9 kept.
std::string upperAlnum(std::string_view text);
// The ASCII digits of a text, in order.
std::string digitsOnly(std::string_view text);
// True when every character of a non-empty text equals its first.
bool allSameDigit(std::string_view text);
// The number formed by the ASCII digits of a short text, other characters
// skipped; saturates instead of overflowing.
int64_t atoiSafe(std::string_view text);
// Luhn test over a digit string (non-digits make it fail).
bool luhnValid(std::string_view digits);
// Remainder by 97 of an alphanumeric text read left to right (a letter is
// two places, A = 10 ... Z = 35); other characters skipped.
int mod97(std::string_view text);
inline ValidationResult passIf(bool ok) {
  return ok ? ValidationResult::Valid : ValidationResult::Invalid;
}
inline ValidationResult noneIf(bool ok) {
  return ok ? ValidationResult::Neutral : ValidationResult::Invalid;
}
// Length of a month of the Gregorian calendar (0 for a month outside 1-12).
int daysInMonth(int64_t year, int64_t month);

// SHA-256 of the SHA-256 of the input.
std::array<unsigned char, 32> doubleSHA256(std::string_view bytes);
// Base-58 number as big-endian bytes, one zero byte per leading '1'.
std::optional<std::string> base58Decode(std::string_view text);
// Whether n digits (13 to 19) is a length the card's brand allows.
bool cardBrandLength(std::string_view digits, int n);

// ---- generic identifiers ----
ValidationResult validateCreditCard(std::string_view text);
ValidationResult validateIBAN(std::string_view text);
ValidationResult validateBTC(std::string_view text);
ValidationResult validateAccountNumber(std::string_view text);
ValidationResult validateBIC(std::string_view text);
ValidationResult validateIPv4(std::string_view text);
ValidationResult validateIPv6(std::string_view text);

// ---- national identifiers ----
ValidationResult validateDNI(std::string_view text);
ValidationResult validateNIE(std::string_view text);
ValidationResult validateCIF(std::string_view text);
ValidationResult validateNIFKLM(std::string_view text);
ValidationResult validateSpanishSSN(std::string_view text);
ValidationResult validateNIF(std::string_view text);  // Portugal
ValidationResult validatePTCC(std::string_view text);
ValidationResult validateNIR(std::string_view text);
ValidationResult validateCodiceFiscale(std::string_view text);
ValidationResult validatePIVA(std::string_view text);
ValidationResult validateSteuerID(std::string_view text);
ValidationResult validateGermanIDCard(std::string_view text);
ValidationResult validateNHS(std::string_view text);
ValidationResult validateNINO(std::string_view text);
ValidationResult validateUSSSN(std::string_view text);
ValidationResult validateCURP(std::string_view text);
ValidationResult validateRFC(std::string_view text);
ValidationResult validatePersonnummer(std::string_view text);
ValidationResult validateCPF(std::string_view text);
ValidationResult validateEUVAT(std::string_view text);

}  // namespace velisk::lite
