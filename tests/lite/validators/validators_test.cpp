#include "lite/validators/validators.h"

#include <gtest/gtest.h>

#include <string>

namespace velisk::lite {
namespace {

using VR = ValidationResult;

struct Case {
  const char* name;
  Validator fn;
  const char* text;
  VR want;
};

// Valid values were cross-checked with an independent check-digit library.
const Case kCases[] = {
    // cards
    {"card visa groups", validateCreditCard, "4111 1111 1111 1111", VR::Valid},
    {"card visa hyphens", validateCreditCard, "4111-1111-1111-1111", VR::Valid},
    {"card one digit changed", validateCreditCard, "4111111111111112", VR::Invalid},
    {"card visa 15 digits", validateCreditCard, "411111111111116", VR::Invalid},
    {"card amex 15", validateCreditCard, "378282246310005", VR::Valid},
    {"card mastercard", validateCreditCard, "5555555555554444", VR::Valid},
    {"card unknown brand", validateCreditCard, "9111111111111111", VR::Invalid},
    {"card too long", validateCreditCard, "41111111111111111111", VR::Invalid},
    // IBAN
    {"iban spaced", validateIBAN, "ES91 2100 0418 4502 0005 1332", VR::Valid},
    {"iban lower case", validateIBAN, "de89 3704 0044 0532 0130 00", VR::Valid},
    {"iban bad check", validateIBAN, "DE89370400440532013001", VR::Invalid},
    {"iban de 21 chars", validateIBAN, "DE8937040044053201300", VR::Invalid},
    {"iban norway 15", validateIBAN, "NO9386011117947", VR::Valid},
    {"iban too short", validateIBAN, "NO938601111794", VR::Invalid},
    // A country outside the length table passes on its remainder alone.
    {"iban unknown country", validateIBAN, "ZZ1812345678901234", VR::Valid},
    // Bitcoin
    {"btc genesis", validateBTC, "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa", VR::Valid},
    {"btc changed", validateBTC, "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNb", VR::Invalid},
    {"btc bad alphabet", validateBTC, "1A1zP1eP5QGefi2DMPTfTL5SLmv7Divf0a", VR::Invalid},
    // accounts and BIC
    {"account 8", validateAccountNumber, "1234-5678", VR::Neutral},
    {"account 15", validateAccountNumber, "123456789012345", VR::Invalid},
    {"bic de", validateBIC, "DEUTDEFF", VR::Neutral},
    {"bic 11", validateBIC, "DEUTDEFF500", VR::Neutral},
    {"bic no country", validateBIC, "ABCDXQ12", VR::Invalid},
    {"bic digit in bank", validateBIC, "DEU1DEFF", VR::Invalid},
    // IP
    {"ipv4 ok", validateIPv4, "192.168.1.20", VR::Neutral},
    {"ipv4 all equal", validateIPv4, "5.5.5.5", VR::Invalid},
    {"ipv4 broadcast", validateIPv4, "255.255.255.255", VR::Invalid},
    {"ipv4 leading zero", validateIPv4, "192.168.01.20", VR::Invalid},
    {"ipv4 for ipv6", validateIPv6, "1.2.3.4", VR::Invalid},
    {"ipv6 full", validateIPv6, "2001:0db8:85a3:0000:0000:8a2e:0370:7334", VR::Valid},
    {"ipv6 compressed", validateIPv6, "fe80::", VR::Valid},
    {"ipv6 zone", validateIPv6, "fe80::1%eth0", VR::Valid},
    {"ipv6 empty zone", validateIPv6, "fe80::1%", VR::Invalid},
    {"ipv6 ipv4 tail", validateIPv6, "::ffff:192.0.2.1", VR::Valid},
    {"ipv6 three groups", validateIPv6, "ff00:42:8329", VR::Invalid},
    // Spain
    {"dni", validateDNI, "12345678Z", VR::Valid},
    {"dni seven digits", validateDNI, "1234567L", VR::Valid},
    {"dni wrong letter", validateDNI, "12345678A", VR::Invalid},
    {"nie", validateNIE, "X1234567L", VR::Valid},
    {"nie bad lead", validateNIE, "A1234567L", VR::Invalid},
    {"cif digit", validateCIF, "A58274721", VR::Valid},
    {"cif letter", validateCIF, "A5827472A", VR::Valid},
    {"cif other first letter letter", validateCIF, "B1234567D", VR::Valid},
    {"cif other first letter digit", validateCIF, "B12345674", VR::Valid},
    {"cif wrong", validateCIF, "B12345675", VR::Invalid},
    {"nif klm", validateNIFKLM, "K1234567L", VR::Valid},
    {"nif klm wrong", validateNIFKLM, "K1234567M", VR::Invalid},
    {"nif klm other letter", validateNIFKLM, "X1234567L", VR::Invalid},
    {"ssn province 00", validateSpanishSSN, "00 12345678 00", VR::Invalid},
    {"ssn province 66", validateSpanishSSN, "66 12345678 14", VR::Valid},
    {"ssn 11 digits", validateSpanishSSN, "28 1234567 85", VR::Valid},
    {"ssn short number form", validateSpanishSSN, "28 1234567 42", VR::Valid},
    {"ssn province 65", validateSpanishSSN, "65 12345678 14", VR::Invalid},
    {"ssn province 54", validateSpanishSSN, "54 12345678 00", VR::Invalid},
    // Portugal
    {"pt nif", validateNIF, "123456789", VR::Valid},
    {"pt nif wrong", validateNIF, "123456780", VR::Invalid},
    {"pt cc", validatePTCC, "000000000ZZ4", VR::Valid},
    {"pt cc wrong", validatePTCC, "000000001ZZ4", VR::Invalid},
    // France
    {"nir", validateNIR, "2840756123456 35", VR::Valid},
    {"nir corsica 2a", validateNIR, "1752A12345678 68", VR::Valid},
    // Italy
    {"codice fiscale", validateCodiceFiscale, "RSSMRA85T10A562S", VR::Valid},
    {"codice fiscale wrong", validateCodiceFiscale, "RSSMRA85T10A562T", VR::Invalid},
    {"piva", validatePIVA, "07654321004", VR::Valid},
    {"piva wrong", validatePIVA, "07654321005", VR::Invalid},
    // Germany
    {"steuer id", validateSteuerID, "86095742719", VR::Valid},
    {"steuer id leading zero", validateSteuerID, "06095742719", VR::Invalid},
    {"steuer id all different", validateSteuerID, "12345678903", VR::Invalid},
    // United Kingdom
    {"nhs", validateNHS, "943 476 5919", VR::Valid},
    {"nhs wrong", validateNHS, "9434765918", VR::Invalid},
    {"nhs remainder 1", validateNHS, "1000000010", VR::Invalid},
    {"nhs remainder 1 any digit", validateNHS, "1000000019", VR::Invalid},
    {"nino", validateNINO, "AB123456C", VR::Valid},
    {"nino gb", validateNINO, "GB123456C", VR::Invalid},
    {"nino zz", validateNINO, "ZZ123456C", VR::Invalid},
    // United States
    {"ssn ok", validateUSSSN, "536-90-4399", VR::Valid},
    {"ssn woolworth", validateUSSSN, "078-05-1120", VR::Invalid},
    {"ssn sequence", validateUSSSN, "123-45-6789", VR::Invalid},
    {"ssn 666", validateUSSSN, "666-12-3456", VR::Invalid},
    {"ssn 900", validateUSSSN, "900-12-3456", VR::Invalid},
    {"ssn group 00", validateUSSSN, "123-00-4567", VR::Invalid},
    {"ssn serial 0000", validateUSSSN, "123-45-0000", VR::Invalid},
    {"ssn same digits", validateUSSSN, "111-11-1111", VR::Invalid},
    // Mexico
    {"curp", validateCURP, "BOXW310820HNERXN09", VR::Valid},
    {"curp wrong", validateCURP, "BOXW310820HNERXN08", VR::Invalid},
    {"rfc person", validateRFC, "GODE561231GR8", VR::Valid},
    {"rfc company", validateRFC, "ABC010101AB1", VR::Valid},
    {"rfc bad date", validateRFC, "GODE561331GR8", VR::Invalid},
    {"rfc remainder 1 wants A", validateRFC, "ABC010101ACA", VR::Valid},
    {"rfc remainder 1 not 0", validateRFC, "ABC010101AC0", VR::Invalid},
    // Sweden
    {"personnummer", validatePersonnummer, "811218-9876", VR::Valid},
    {"personnummer 12", validatePersonnummer, "19811218-9876", VR::Valid},
    {"personnummer wrong", validatePersonnummer, "811218-9875", VR::Invalid},
    {"personnummer coordination day 78", validatePersonnummer, "811278-9873", VR::Valid},
    {"personnummer 29 feb 2000", validatePersonnummer, "000229-1235", VR::Valid},
    {"personnummer 29 feb 2001", validatePersonnummer, "010229-1234", VR::Invalid},
    // Brazil
    {"cpf", validateCPF, "390.533.447-05", VR::Valid},
    {"cpf wrong", validateCPF, "390.533.447-06", VR::Invalid},
    {"cpf same digits", validateCPF, "111.111.111-11", VR::Invalid},
    // EU VAT
    {"vat at", validateEUVAT, "ATU10020065", VR::Valid},
    {"vat ch", validateEUVAT, "CHE-100.155.689 MWST", VR::Valid},
    {"vat es dni", validateEUVAT, "ES12345678Z", VR::Valid},
    {"vat es cif", validateEUVAT, "ESA58274721", VR::Valid},
    {"vat es nie", validateEUVAT, "ESX1234567L", VR::Valid},
    {"vat it", validateEUVAT, "IT07654321004", VR::Valid},
    {"vat pt", validateEUVAT, "PT123456789", VR::Valid},
    {"vat gb", validateEUVAT, "GB980780684", VR::Valid},
    {"vat se", validateEUVAT, "SE556188840401", VR::Valid},
    {"vat nl", validateEUVAT, "NL123456789B01", VR::Neutral},
    {"vat de", validateEUVAT, "DE136695976", VR::Valid},
    {"vat de wrong check", validateEUVAT, "DE136695977", VR::Neutral},
    {"vat fr numeric", validateEUVAT, "FR40303265045", VR::Valid},
    {"vat fr wrong key", validateEUVAT, "FR41303265045", VR::Invalid},
    {"vat fr letter key", validateEUVAT, "FRA0303265045", VR::Neutral},
    {"vat be", validateEUVAT, "BE0403170701", VR::Valid},
    {"vat unknown", validateEUVAT, "DK12345678", VR::Invalid},
    {"vat short", validateEUVAT, "DE1366959", VR::Invalid},
};

TEST(Validators, Table) {
  for (const Case& c : kCases) {
    EXPECT_EQ(c.fn(c.text), c.want) << c.name << ": " << c.text;
  }
}

TEST(Validators, LongAndHostileInputNeverCrash) {
  const std::string digits(100000, '7');
  const std::string junk = std::string("\xff\xfe\0\xc3", 4) + digits;
  for (const Case& c : kCases) {
    EXPECT_EQ(c.fn(digits), c.fn(digits)) << c.name;
    (void)c.fn(junk);
    (void)c.fn("");
  }
  EXPECT_EQ(atoiSafe(digits), INT64_MAX);
  EXPECT_EQ(validateCreditCard(digits), VR::Invalid);
  EXPECT_EQ(validateIBAN("DE89" + digits), VR::Invalid);
  EXPECT_EQ(validateBIC("DEUTDEFF" + digits), VR::Invalid);
  EXPECT_EQ(validateAccountNumber(digits), VR::Invalid);
}

TEST(Validators, Helpers) {
  EXPECT_EQ(upperAlnum("es91-2100 \xc3\xa9x.y/z"), "ES912100XYZ");
  EXPECT_EQ(digitsOnly("a1-2 3"), "123");
  EXPECT_TRUE(allSameDigit("777"));
  EXPECT_FALSE(allSameDigit(""));
  EXPECT_EQ(mod97("ES00"), mod97("142800"));
  EXPECT_EQ(daysInMonth(2000, 2), 29);
  EXPECT_EQ(daysInMonth(1900, 2), 28);
  EXPECT_EQ(daysInMonth(2001, 13), 0);
  auto zero = base58Decode("111");
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero, std::string("\0\0\0\0", 4));  // three leading ones and the number zero
  EXPECT_FALSE(base58Decode("0OIl"));
}

TEST(Validators, CardBrandLengths) {
  struct {
    const char* digits;
    int n;
    bool want;
  } rows[] = {
      {"4000", 13, true},  {"4000", 15, false}, {"5100", 16, true},  {"2221", 16, true},
      {"2720", 17, false}, {"3400", 15, true},  {"3000", 14, true},  {"3600", 16, true},
      {"3528", 19, true},  {"6011", 16, true},  {"6449", 18, true},  {"5000", 16, true},
      {"5600", 15, false}, {"9999", 16, false},
  };
  for (const auto& r : rows) EXPECT_EQ(cardBrandLength(r.digits, r.n), r.want) << r.digits;
}

}  // namespace
}  // namespace velisk::lite
