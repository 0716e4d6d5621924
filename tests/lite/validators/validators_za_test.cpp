// Table tests of the South-African, vehicle, travel-document and plate
// validators.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "lite/validators/validators_plates.h"
#include "lite/validators/validators_za.h"

namespace velisk::lite {
namespace {

constexpr auto V = ValidationResult::Valid;
constexpr auto N = ValidationResult::Neutral;
constexpr auto I = ValidationResult::Invalid;

struct Case {
  const char* name;
  ValidationResult (*fn)(std::string_view);
  std::string input;
  ValidationResult want;
};

void RunTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.fn(c.input)), static_cast<int>(c.want))
        << c.name << "(\"" << c.input << "\")";
  }
}

int ThisYear() {
  auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<int>(std::chrono::year_month_day(today).year());
}

TEST(ValidatorsZA, IdentityTaxVat) {
  RunTable({
      {"ZAID", validateZAID, "8001015009087", N},
      {"ZAID", validateZAID, "800101 5009 087", V},
      {"ZAID", validateZAID, "800101-5009-087", V},
      {"ZAID", validateZAID, "8001015009088", I},
      {"ZAID", validateZAID, "800101500908", I},    // 12 digits
      {"ZAID", validateZAID, "80010150090870", I},  // 14 digits
      {"ZAIDValue", validateZAIDValue, "  8001015009087\t", V},
      {"ZAIDValue", validateZAIDValue, "8001015009088", I},
      {"ZAIDValue", validateZAIDValue, "", I},
      {"TaxRef", validateZATaxRef, "0123456782", N},
      {"TaxRef", validateZATaxRef, "0123456783", I},
      {"TaxRef", validateZATaxRef, "4123456784", I},  // 4 belongs to VAT
      {"TaxRef", validateZATaxRef, "0123456782 ", I},
      {"VAT", validateZAVAT, "4123456784", N},
      {"VAT", validateZAVAT, "4123456784 ", I},  // no trimming in the match form
      {"VAT", validateZAVAT, "4444444444", I},
      {"VATValue", validateZAVATValue, "4123456784 ", V},
      {"VATValue", validateZAVATValue, "4123456785", I},
      {"TaxRefValue", validateZATaxRefValue, " 0123456782", V},
  });
}

TEST(ValidatorsZA, CompanyRegistration) {
  const std::string next = std::to_string(ThisYear() + 1) + "/123456/07";
  const std::string later = std::to_string(ThisYear() + 2) + "/123456/07";
  EXPECT_TRUE(zaCompanyRegValid("2001/123456/07"));
  EXPECT_TRUE(zaCompanyRegValid("2001 / 123456 / 07"));
  EXPECT_FALSE(zaCompanyRegValid("2001/123456/05"));
  EXPECT_FALSE(zaCompanyRegValid("1799/123456/07"));
  EXPECT_TRUE(zaCompanyRegValid("1800/123456/07"));
  EXPECT_TRUE(zaCompanyRegValid(next));
  EXPECT_FALSE(zaCompanyRegValid(later));
  EXPECT_FALSE(zaCompanyRegValid("2001/123456/07/"));
  EXPECT_FALSE(zaCompanyRegValid("2001123456/07"));
  EXPECT_TRUE(zaCompanyRegValid("B2001123456"));
  EXPECT_TRUE(zaCompanyRegValid("K2001123456"));
  EXPECT_FALSE(zaCompanyRegValid("X2001123456"));
  EXPECT_FALSE(zaCompanyRegValid("B1701123456"));
  RunTable({
      {"CompanyReg", validateZACompanyReg, "2001/123456/07", N},
      {"CompanyReg", validateZACompanyReg, "2001/123456/05", I},
      {"CompanyRegValue", validateZACompanyRegValue, " 2001/123456/07 ", V},
      {"CompanyRegValue", validateZACompanyRegValue, "B2001123456\n", V},
      {"CompanyRegValue", validateZACompanyRegValue, "2001/123456/05", I},
  });
}

TEST(ValidatorsVehicle, Vin) {
  RunTable({
      {"VIN", validateVIN, "1M8GDM9AXKP042788", V},
      {"VIN", validateVIN, "1m8gdm9axkp042788", V},
      {"VIN", validateVIN, "1M8GDM9A1KP042788", N},
      {"VIN", validateVIN, "12345678901234567", I},  // no letters
      {"VIN", validateVIN, "1M8GDM9AXKP04278", I},   // 16 characters
      {"VIN", validateVIN, "AAAAAAAAAAAAAAAAA", I},
      {"VIN", validateVIN, "ABCDEFGHXKLMNP123", I},  // three digits only
      {"VIN", validateVIN, "WVWZZZ1JZXW000001", N},
  });
}

TEST(ValidatorsTravel, MachineReadableZone) {
  const std::string td3 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
  std::string td3_bad = td3;
  td3_bad.back() = '1';
  const std::string td1_line1 = "I<UTOD231458907" + std::string(15, '<');
  const std::string td1_line2 = "7408122F1204159UTO" + std::string(11, '<') + "6";
  std::string td1_line1_open = "I<UTOD23145890<" + std::string(15, '<');
  std::string name_line = "P<UTOERIKSSON<<ANNA<MARIA";
  name_line.resize(44, '<');
  RunTable({
      {"MRZ", validateMRZ, td3, V},
      {"MRZ", validateMRZ, td3_bad, I},
      {"MRZ", validateMRZ, "L898902C37UTO7408122F1204159ZE184226B<<<<<10", I},  // document
      {"MRZ", validateMRZ, "L898902C36UTO7408123F1204159ZE184226B<<<<<10", I},  // birth
      {"MRZ", validateMRZ, "L898902C36UTO7408122F1204158ZE184226B<<<<<10", I},  // expiry
      {"MRZ", validateMRZ, td1_line1, V},
      {"MRZ", validateMRZ, "I<UTOD231458908" + std::string(15, '<'), I},
      {"MRZ", validateMRZ, td1_line1_open, N},
      {"MRZ", validateMRZ, td1_line2, V},
      {"MRZ", validateMRZ, "7408122F1204158UTO" + std::string(11, '<') + "6", I},  // expiry
      {"MRZ", validateMRZ, "7408123F1204159UTO" + std::string(11, '<') + "6", I},  // birth
      {"MRZ", validateMRZ, name_line, N},
      {"MRZ", validateMRZ, std::string(30, 'Q'), I},
      {"MRZ", validateMRZ, "", I},
  });
  EXPECT_TRUE(mrzDigitOK("<<<", '<'));
  EXPECT_FALSE(mrzDigitOK("<A<", '<'));
  EXPECT_FALSE(mrzDigitOK("D23145890", 'X'));
  EXPECT_EQ(mrzCheck("D23145890"), 7);
}

TEST(ValidatorsPlates, SpainGermanySweden) {
  RunTable({
      {"ESPlate", validateESPlate, "1234 BCD", N},
      {"ESPlate", validateESPlate, "1234-BCD", N},
      {"ESPlate", validateESPlate, "2000 KWH", I},
      {"ESPlate", validateESPlate, "2000KWH", I},
      {"ESPlate", validateESPlate, "M-1234-AB", N},
      {"ESPlate", validateESPlate, "GC 1234 AB", N},
      {"ESPlate", validateESPlate, "XY-1234-AB", I},
      {"DEPlate", validateDEPlate, "M-AB 123", N},
      {"DEPlate", validateDEPlate, "M-AB-1234E", N},
      {"DEPlate", validateDEPlate, "B\xC3\x9C" "D-X 12", N},  // BÜD
      {"DEPlate", validateDEPlate, "A\xC3\x96 AB 1", N},      // AÖ
      {"DEPlate", validateDEPlate, "DIN EN 1234", I},
      {"DEPlate", validateDEPlate, "DIN ISO 9001", I},
      {"DEPlate", validateDEPlate, "QQ-AB 123", I},
      {"DEPlate", validateDEPlate, "MAB", I},
      {"SEPlate", validateSEPlate, "ABC 123", N},
      {"SEPlate", validateSEPlate, "SEK 12A", I},
      {"SEPlate", validateSEPlate, "KWH 12A", I},
      {"SEPlate", validateSEPlate, "AB", I},
  });
  for (const char* code : {"A", "AA", "B", "BW", "BP", "X", "Y", "DIN", "EN", "TS", "TR", "M"})
    EXPECT_TRUE(isDEPlateDistrict(code)) << code;
}

TEST(ValidatorsPlates, SpanishPlateShape) {
  struct {
    const char* text;
    bool want;
  } cases[] = {
      {"matr\xC3\xAD" "cula 1234 BCD", true},
      {"1234-BCD", true},
      {"1234BCD", true},
      {"M-1234-AB", true},
      {"coche B 1234", true},
      {"12345 BCD", false},
      {"1234 bcd", false},
      {"1234 ", false},
      {"ref 51234", false},
      {"", false},
      {"9B 1", false},  // a digit right before the capital
      {"B-", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasESPlateShape(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace velisk::lite
