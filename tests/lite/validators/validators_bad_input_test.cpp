// Hostile input for every identifier validator: none may answer valid for
// text that is no identifier, and none may crash or read past the end.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "lite/validators/validator_registry.h"
#include "lite/validators/validators_extra.h"
#include "lite/validators/validators_plates.h"
#include "lite/validators/validators_za.h"

namespace velisk::lite {
namespace {

// The registry's validators and those only the recognizers use.
std::vector<std::pair<std::string, Validator>> AllValidators() {
  std::vector<std::pair<std::string, Validator>> all(Validators().begin(), Validators().end());
  const std::vector<std::pair<std::string, Validator>> more = {
      {"LuhnWeak", validateLuhnWeak},
      {"SIRENSIRET", validateSIRENSIRET},
      {"SIRENLabelled", validateSIRENLabelled},
      {"RVNR", validateRVNR},
      {"KVNR", validateKVNR},
      {"SEPACreditorID", validateSEPACreditorID},
      {"NISS", validateNISS},
      {"NIFWeak", validateNIFWeak},
      {"CNS", validateCNS},
      {"PIS", validatePIS},
      {"Renavam", validateRenavam},
      {"CLABE", validateCLABE},
      {"ClaveElector", validateClaveElector},
      {"PersonnummerBare", validatePersonnummerBare},
      {"Orgnr", validateOrgnr},
      {"UTR", validateUTR},
      {"ABA", validateABA},
      {"NPI", validateNPI},
      {"ZAID", validateZAID},
      {"ZATaxRef", validateZATaxRef},
      {"ZAVAT", validateZAVAT},
      {"ZACompanyReg", validateZACompanyReg},
      {"MRZ", validateMRZ},
      {"ESPlate", validateESPlate},
      {"DEPlate", validateDEPlate},
      {"SEPlate", validateSEPlate},
  };
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

std::string Repeat(std::string_view unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.append(unit);
  return s;
}

// ASCII digits and letters moved to their full-width forms (U+FF10...).
std::string FullWidth(std::string_view s) {
  std::string out;
  for (char c : s) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
      base::utf8::Append(out, static_cast<char32_t>(0xFF00 + (c - 0x20)));
    else
      out.push_back(c);
  }
  return out;
}

// ASCII digits moved to Arabic-Indic digits (U+0660...).
std::string ArabicIndic(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c >= '0' && c <= '9')
      base::utf8::Append(out, static_cast<char32_t>(0x0660 + (c - '0')));
    else
      out.push_back(c);
  }
  return out;
}

TEST(ValidatorsBadInput, NothingIsValid) {
  std::string mb_digits(1 << 20, '0');
  for (size_t i = 0; i < mb_digits.size(); ++i) mb_digits[i] = static_cast<char>('0' + (i * 7 + i / 13) % 10);
  const std::vector<std::string> inputs = {
      "",
      " ",
      mb_digits,
      std::string(1 << 20, '<'),
      Repeat("\xC2\xA0", 30),                   // no-break spaces
      Repeat("\xE2\x80\xAF\xE2\x80\x87\t", 10),  // narrow and figure spaces, tabs
      Repeat("\xEF\xAC\x81", 20),               // fi ligatures
      Repeat("\xC3\x9F", 20),                   // sharp s
      Repeat("\xFF", 20),                       // invalid UTF-8
      std::string(20, '\0'),
      "abcdefghijklmnopqrstuvwx",
      "zzzzzzzzzzzzzzzzz",
      "800101500908",    // 12-digit South-African id
      "80010150090870",  // 14-digit South-African id
  };
  for (const auto& [name, fn] : AllValidators()) {
    // The NINO check only refuses excluded prefixes: any two letters or
    // digits pass it (the recognizer's pattern gives the shape).
    if (name == "uk_nino") continue;
    for (const std::string& in : inputs) {
      EXPECT_NE(fn(in), ValidationResult::Valid)
          << name << " on " << in.size() << " bytes starting " << in.substr(0, 16);
    }
  }
}

// Digits and letters of other scripts are no ASCII digits or letters, so a
// valid value written with them is no longer valid.
TEST(ValidatorsBadInput, OtherScriptsDoNotPassAsAscii) {
  const std::vector<std::pair<const char*, std::string>> valid = {
      {"es_dni", "12345678Z"},           {"es_ccc", "21000418450200051332"},
      {"es_cups", "ES0021000000000001RK"}, {"es_catastro", "9872023VH5797S0001WX"},
      {"fr_rib", "30004001230001234567843"}, {"fr_spi", "3012345678167"},
      {"pt_nib", "003506830000000000066"}, {"br_cnpj", "11222333000181"},
      {"vin", "1M8GDM9AXKP042788"},       {"za_id", "8001015009087"},
      {"za_tax_ref", "0123456782"},       {"za_vat", "4123456784"},
      {"za_company_reg", "2001/123456/07"}, {"iban", "ES9121000418450200051332"},
  };
  for (const auto& [name, value] : valid) {
    const Validator* v = findValidator(name);
    ASSERT_NE(v, nullptr) << name;
    ASSERT_EQ((*v)(value), ValidationResult::Valid) << name << " " << value;
    EXPECT_EQ((*v)(FullWidth(value)), ValidationResult::Invalid) << name << " full width";
    EXPECT_EQ((*v)(ArabicIndic(value)), ValidationResult::Invalid) << name << " Arabic-Indic";
  }
}

// Simple case mapping: a ligature or a sharp s never turns into letters.
TEST(ValidatorsBadInput, LigaturesAndSharpSStayNoLetters) {
  EXPECT_EQ(validateRIB("30004 00123 000123456FF 79"), ValidationResult::Valid);
  EXPECT_EQ(validateRIB("30004 00123 000123456\xEF\xAC\x80 79"), ValidationResult::Invalid);  // ff
  EXPECT_EQ(validateRIB("30004 00123 000123456ff 79"), ValidationResult::Valid);
  EXPECT_EQ(validateCatastro("9872023VH5797S0001W\xC3\x9F"), ValidationResult::Invalid);
  EXPECT_EQ(validateCUPS("ES0021000000000001R\xEF\xAC\x86"), ValidationResult::Invalid);  // st
}

TEST(ValidatorsBadInput, PlateShapeOnHugeText) {
  EXPECT_FALSE(hasESPlateShape(std::string(1 << 20, '9')));
  std::string text(1 << 20, 'a');
  text += "1234BCD";
  EXPECT_TRUE(hasESPlateShape(text));
}

}  // namespace
}  // namespace velisk::lite
