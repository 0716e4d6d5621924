// South-African identity, tax, VAT and company-registration tests, vehicle
// identification numbers and the lines of machine-readable travel-document
// zones. The recognizer forms take the text of one match; the ...Value forms
// take a table cell, trim white space around it first and answer valid or
// invalid only.
#pragma once

#include <string_view>

#include "lite/core/pattern.h"

namespace velisk::lite {

// Valid for a separated number that passes zaIDValid, neutral for thirteen
// plain digits that pass, invalid otherwise.
ValidationResult validateZAID(std::string_view v);
ValidationResult validateZAIDValue(std::string_view v);

// Ten ASCII digits (the text itself, untrimmed), first digit among allowed,
// not all the same, Luhn.
bool zaSARSValid(std::string_view v, std::string_view allowed);
ValidationResult validateZATaxRef(std::string_view v);  // first digit 0, 1, 2, 3 or 9
ValidationResult validateZAVAT(std::string_view v);     // first digit 4
ValidationResult validateZATaxRefValue(std::string_view v);
ValidationResult validateZAVATValue(std::string_view v);

// YYYY/NNNNNN/TT with a known entity type, or B, K or M and ten digits; the
// year lies between 1800 and next year by the system clock.
bool zaCompanyRegValid(std::string_view v);
ValidationResult validateZACompanyReg(std::string_view v);
ValidationResult validateZACompanyRegValue(std::string_view v);

// Valid when the ISO 3779 check digit agrees, neutral when it does not,
// invalid for a value that cannot be a VIN.
ValidationResult validateVIN(std::string_view v);

// ICAO 9303 check digit of one field (weights 7, 3, 1; '<' counts 0).
int mrzCheck(std::string_view field);
// Whether check (a digit, or '<' for an all-filler field) fits the field.
bool mrzDigitOK(std::string_view field, char check);
// One zone line: passport second line, identity-card first or second line,
// or any other line (neutral when it holds "<<").
ValidationResult validateMRZ(std::string_view line);

}  // namespace velisk::lite
