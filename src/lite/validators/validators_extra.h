// Check-digit and plausibility tests of bank codes and of further national
// numbers: each takes the text of one candidate and answers valid (the check
// holds), neutral (plausible, no stronger claim) or invalid. Any text of any
// length may be given; a value of the wrong shape is simply invalid.
#pragma once

#include <string_view>

#include "lite/core/pattern.h"

namespace velisk::lite {

// Spain
ValidationResult validateCCC(std::string_view v);       // 20-digit bank account
ValidationResult validateCUPS(std::string_view v);      // energy supply point
ValidationResult validateCatastro(std::string_view v);  // cadastral reference; 14 chars neutral

// Loose numbers: more than one digit, not all equal, Luhn -> neutral.
ValidationResult validateLuhnWeak(std::string_view v);

// France
ValidationResult validateSIRENSIRET(std::string_view v);     // neutral at best
ValidationResult validateSIRENLabelled(std::string_view v);  // 9 digits, Luhn
ValidationResult validateRIB(std::string_view v);
ValidationResult validateSPI(std::string_view v);

// Germany and SEPA
ValidationResult validateRVNR(std::string_view v);
ValidationResult validateKVNR(std::string_view v);
ValidationResult validateSEPACreditorID(std::string_view v);

// Portugal
ValidationResult validateNISS(std::string_view v);
ValidationResult validateNIB(std::string_view v);
ValidationResult validateNIFWeak(std::string_view v);

// Brazil
ValidationResult validateCNPJAlnum(std::string_view v);
ValidationResult validateCNS(std::string_view v);
ValidationResult validatePIS(std::string_view v);
ValidationResult validateRenavam(std::string_view v);

// Mexico
ValidationResult validateCLABE(std::string_view v);
ValidationResult validateClaveElector(std::string_view v);

// Sweden
ValidationResult validatePersonnummerBare(std::string_view v);
ValidationResult validateOrgnr(std::string_view v);

// United Kingdom and United States
ValidationResult validateUTR(std::string_view v);
ValidationResult validateABA(std::string_view v);
ValidationResult validateNPI(std::string_view v);

}  // namespace velisk::lite
