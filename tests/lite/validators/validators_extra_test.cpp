// Table tests of the bank-code and further-identifier validators, from
// published examples and their single-character corruptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lite/validators/validators.h"
#include "lite/validators/validators_extra.h"

namespace velisk::lite {
namespace {

// A passing check does not always earn valid: many rows below expect neutral for a number whose
// check digit is right. Changing such a row to V changes how strongly the validator vouches for
// its match, not just whether it accepts it.
constexpr auto V = ValidationResult::Valid;
constexpr auto N = ValidationResult::Neutral;
constexpr auto I = ValidationResult::Invalid;

struct Case {
  const char* name;
  // A plain function pointer, so rows call the validators directly and can cover those that have
  // no name in the registry. The name field only labels the failure message.
  ValidationResult (*fn)(std::string_view);
  std::string input;
  ValidationResult want;
};

// Uses EXPECT, so one wrong row does not hide the rows after it, and the casts to int let a
// mismatch print as plain numbers.
void RunTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.fn(c.input)), static_cast<int>(c.want))
        << c.name << "(\"" << c.input << "\")";
  }
}

// In the CCC 2100 0418 45 0200051332 each control digit guards its own half. Bank and branch give
// the weighted sum 95, 95 mod 11 is 7, and 11 - 7 is 4; the account gives 105, remainder 6, hence
// 5. For the CUPS, the sixteen digits leave 44 modulo 529, and 44 = 1 * 23 + 21 selects R and K. A
// Catastro reference of 14 characters has no control letters to check, so it earns only neutral.
TEST(ValidatorsExtra, Spain) {
  RunTable({
      {"CCC", validateCCC, "2100 0418 45 0200051332", V},
      {"CCC", validateCCC, "21000418450200051332", V},
      {"CCC", validateCCC, "2100-0418-45-0200051332", V},
      {"CCC", validateCCC, "2100 0418 46 0200051332", I},
      {"CCC", validateCCC, "2100 0418 55 0200051332", I},  // first control wrong
      {"CCC", validateCCC, "00000000000000000000", I},     // both controls agree, all one digit
      {"CCC", validateCCC, "2100041845020005133", I},
      {"CUPS", validateCUPS, "ES0021000000000001RK", V},
      {"CUPS", validateCUPS, "ES0021000000000001RK0F", V},
      {"CUPS", validateCUPS, "ES 0021 0000 0000 0001 RK 0F", V},
      {"CUPS", validateCUPS, "es0021000000000001rk", V},
      {"CUPS", validateCUPS, "ES0021000000000001RL", I},
      {"CUPS", validateCUPS, "ES0021000000000001RK0", I},  // 21 characters
      {"CUPS", validateCUPS, "FR0021000000000001RK", I},
      {"CUPS", validateCUPS, "ES00210000000A0001RK", I},
      {"Catastro", validateCatastro, "9872023VH5797S0001WX", V},
      {"Catastro", validateCatastro, "9872023-VH5797S-0001-WX", V},
      {"Catastro", validateCatastro, "9872023 vh5797s 0001 wx", V},
      {"Catastro", validateCatastro, "9872023VH5797S0001WZ", I},
      {"Catastro", validateCatastro, "9872023VH5797S0001XX", I},  // first letter wrong
      {"Catastro", validateCatastro, "9872023VH5797S", N},
      {"Catastro", validateCatastro, "9872023VH5797", I},
      {"Catastro", validateCatastro, "9872023VH5797S0001W\xC3\x9F", I},  // ß stays no letter
      {"Catastro", validateCatastro, "9872023VH5797S0001W_", I},
  });
}

// The RIB key is 97 less the remainder of 89 * bank + 15 * branch + 3 * account: 39709235 mod 97
// is 54, which gives 43. Letters in the account count as digits first, so 000123456AB is computed
// as 00012345612 and its key is 47. The last three digits of an SPI are the first ten modulo 511:
// 3012345678 leaves 167. An all-zero SIREN passes Luhn with sum 0; only the labelled form accepts
// it.
TEST(ValidatorsExtra, France) {
  RunTable({
      {"SIRENSIRET", validateSIRENSIRET, "732 829 320", N},
      {"SIRENSIRET", validateSIRENSIRET, "732 829 321", I},
      {"SIRENSIRET", validateSIRENSIRET, "73282932000017", N},
      {"SIRENSIRET", validateSIRENSIRET, "73282932000018", I},
      {"SIRENSIRET", validateSIRENSIRET, "35600000000001", N},  // postal service: digit sum 15
      {"SIRENSIRET", validateSIRENSIRET, "35600000000002", I},
      {"SIRENSIRET", validateSIRENSIRET, "000000000", I},
      {"SIRENSIRET", validateSIRENSIRET, "7328293200", I},
      {"SIRENLabelled", validateSIRENLabelled, "732 829 320", V},
      {"SIRENLabelled", validateSIRENLabelled, "732 829 321", I},
      {"SIRENLabelled", validateSIRENLabelled, "000000000", V},
      {"SIRENLabelled", validateSIRENLabelled, "73282932000017", I},
      {"RIB", validateRIB, "30004 00123 00012345678 43", V},
      {"RIB", validateRIB, "30004 00123 00012345678 44", I},
      {"RIB", validateRIB, "30004 00123 000123456AB 47", V},
      {"RIB", validateRIB, "30004 00123 000123456ab 47", V},
      {"RIB", validateRIB, "30004 00123 0001234567 43", I},
      {"SPI", validateSPI, "3012345678167", V},
      {"SPI", validateSPI, "30 12 345 678 167", V},
      {"SPI", validateSPI, "3012345678168", I},
      {"SPI", validateSPI, "4012345678167", I},
      {"SPI", validateSPI, "301234567816", I},
  });
}

// In the RVNR 65170839J003 the letter J counts as 10, and the weighted digit sums add up to 43, so
// the check digit is 3. The SEPA check digits leave out the three characters after them, here ZZZ,
// and cover the national identifier and the country code.
TEST(ValidatorsExtra, GermanyAndSepa) {
  RunTable({
      {"RVNR", validateRVNR, "65170839J003", N},
      {"RVNR", validateRVNR, "65 170839 J 003", N},
      {"RVNR", validateRVNR, "65170839j003", N},
      {"RVNR", validateRVNR, "65170839J004", I},
      {"RVNR", validateRVNR, "65173239J003", I},  // month 32
      {"RVNR", validateRVNR, "65320839J003", I},  // day 32
      {"RVNR", validateRVNR, "651708391003", I},  // no letter
      {"KVNR", validateKVNR, "A123456780", N},
      {"KVNR", validateKVNR, "A123456781", I},
      {"KVNR", validateKVNR, "1123456780", I},
      {"KVNR", validateKVNR, "A12345678", I},
      {"SEPA", validateSEPACreditorID, "DE98ZZZ09999999999", V},
      {"SEPA", validateSEPACreditorID, "DE98 ZZZ 09999999999", V},
      {"SEPA", validateSEPACreditorID, "DE98ZZZ09999999998", I},
      {"SEPA", validateSEPACreditorID, "DE98ZZZ0999999999", I},  // 17 characters
      {"SEPA", validateSEPACreditorID, "ES59ZZZX1234567L", V},
      {"SEPA", validateSEPACreditorID, "ES58ZZZX1234567L", I},
      {"SEPA", validateSEPACreditorID, "DE98ZZ", I},
  });
}

// In the alphanumeric CNPJ a letter counts as its ASCII code less 48, so A is 17. The first twelve
// characters of 12ABC34501DE35 sum to 459 with their weights, remainder 8 modulo 11, giving 3; the
// second pass includes that 3 and gives 5. A nine-digit Renavam is checked as if padded with zeros
// on the left to eleven.
TEST(ValidatorsExtra, PortugalAndBrazil) {
  RunTable({
      {"NISS", validateNISS, "12345678902", N},
      {"NISS", validateNISS, "12345678903", I},
      {"NISS", validateNISS, "32345678902", I},
      {"NIB", validateNIB, "003506830000000000066", V},
      {"NIB", validateNIB, "0035 0683 00000000000 66", V},
      {"NIB", validateNIB, "003506830000000000067", I},
      {"NIB", validateNIB, "111111111111111111111", I},
      {"NIFWeak", validateNIFWeak, "501 964 843", N},
      {"NIFWeak", validateNIFWeak, "501 964 844", I},
      {"CNPJ", validateCNPJAlnum, "11.222.333/0001-81", V},
      {"CNPJ", validateCNPJAlnum, "11222333000181", V},
      {"CNPJ", validateCNPJAlnum, "12.ABC.345/01DE-35", V},
      {"CNPJ", validateCNPJAlnum, "12.abc.345/01de-35", V},
      {"CNPJ", validateCNPJAlnum, "11222333000182", I},
      {"CNPJ", validateCNPJAlnum, "11222333000191", I},  // first check digit wrong
      {"CNPJ", validateCNPJAlnum, "12ABC34501DE3A", I},
      {"CNPJ", validateCNPJAlnum, "00000000000000", I},
      {"CNS", validateCNS, "700000000000005", N},
      {"CNS", validateCNS, "700000000000006", I},
      {"CNS", validateCNS, "300000000000005", I},
      {"PIS", validatePIS, "12345678900", N},
      {"PIS", validatePIS, "123.45678.90-0", N},
      {"PIS", validatePIS, "12345678901", I},
      {"PIS", validatePIS, "11111111111", I},
      {"Renavam", validateRenavam, "01234567897", N},
      {"Renavam", validateRenavam, "123456789", N},
      {"Renavam", validateRenavam, "01234567898", I},
      {"Renavam", validateRenavam, "1234567890", I},
  });
}

// CLABE weights repeat 3, 7, 1 and only the last digit of each product counts: the sum 44 gives
// the check digit 6. In the voter key the two digits after the birth date are a state code, where
// 09 and 87 pass and 33 does not.
TEST(ValidatorsExtra, Mexico) {
  RunTable({
      {"CLABE", validateCLABE, "002180001234567896", N},
      {"CLABE", validateCLABE, "002 180 00123456789 6", N},
      {"CLABE", validateCLABE, "002180001234567895", I},
      {"CLABE", validateCLABE, "000000000000000000", I},
      {"ClaveElector", validateClaveElector, "GOMZMR80010109H400", V},
      {"ClaveElector", validateClaveElector, "GOMZMR80010187H400", V},
      {"ClaveElector", validateClaveElector, "GOMZMR80010133H400", I},
      {"ClaveElector", validateClaveElector, "GOMZMR80130109H400", I},
      {"ClaveElector", validateClaveElector, "GOMZMR80010009H400", I},  // day 0
      {"ClaveElector", validateClaveElector, "GOMZMR80010109H40", I},
  });
}

// A personnummer is valid only with its century; the ten-digit form stays neutral even when Luhn
// holds. Luhn runs over the last ten digits in both forms, so the century must not enter the sum.
// The UTR carries its check digit in front: the other nine sum to 230, remainder 10 modulo 11,
// giving 1. The NPI passes Luhn only with the prefix 80840 counted, which adds 24 to its own 46
// and makes 70.
TEST(ValidatorsExtra, SwedenUkUs) {
  RunTable({
      {"PnrBare", validatePersonnummerBare, "19811218-9876", V},
      {"PnrBare", validatePersonnummerBare, "198112189876", V},
      {"PnrBare", validatePersonnummerBare, "19811218-9875", I},
      {"PnrBare", validatePersonnummerBare, "811218-9876", N},
      {"PnrBare", validatePersonnummerBare, "811218-9875", I},
      {"PnrBare", validatePersonnummerBare, "811278-9873", N},  // coordination number, day 18
      {"PnrBare", validatePersonnummerBare, "811318-9876", I},  // month 13
      {"PnrBare", validatePersonnummerBare, "198102300000", I},  // 30 February
      {"PnrBare", validatePersonnummerBare, "198102309874", I},
      {"PnrBare", validatePersonnummerBare, "200002290000", I},  // leap day, Luhn fails
      {"PnrBare", validatePersonnummerBare, "20000229-0005", V},  // leap day in 2000
      {"PnrBare", validatePersonnummerBare, "19000229-0005", I},  // 1900 is no leap year
      {"Orgnr", validateOrgnr, "556036-0793", N},
      {"Orgnr", validateOrgnr, "16556036-0793", N},
      {"Orgnr", validateOrgnr, "551036-0793", I},
      {"Orgnr", validateOrgnr, "556036-0794", I},
      {"Orgnr", validateOrgnr, "17556036-0793", I},
      {"UTR", validateUTR, "1123456789", N},
      {"UTR", validateUTR, "11234 56789K", N},
      {"UTR", validateUTR, "2123456789", I},
      {"UTR", validateUTR, "112345678", I},
      {"ABA", validateABA, "011000015", N},
      {"ABA", validateABA, "011000016", I},
      {"ABA", validateABA, "000000000", I},
      {"NPI", validateNPI, "1234567893", N},
      {"NPI", validateNPI, "1234 567 893", N},
      {"NPI", validateNPI, "1234567894", I},
      {"LuhnWeak", validateLuhnWeak, "490154203237518", N},
      {"LuhnWeak", validateLuhnWeak, "490154203237517", I},
      {"LuhnWeak", validateLuhnWeak, "0", I},
      {"LuhnWeak", validateLuhnWeak, "00", I},
      {"LuhnWeak", validateLuhnWeak, "18", N},
  });
}

TEST(CheckDigitHelpers, Basics) {
  EXPECT_EQ(digitsOnly("a1-2 3\xD9\xA3"), "123");  // Arabic-Indic three is no digit
  EXPECT_TRUE(allSameDigit("777"));
  EXPECT_FALSE(allSameDigit(""));
  EXPECT_FALSE(allSameDigit("778"));
  // The x is skipped and the number read as decimal, so the result is 42 and not the hexadecimal
  // 66.
  EXPECT_EQ(atoiSafe("0x42"), 42);
  // Forty nines exceed 64 bits; the result must stop at the maximum instead of wrapping round.
  EXPECT_EQ(atoiSafe(std::string(40, '9')), std::numeric_limits<int64_t>::max());
  EXPECT_TRUE(luhnValid("79927398713"));
  EXPECT_FALSE(luhnValid("79927398710"));
  // With 28 digits the number does not fit in 64 bits, so the remainder has to be carried along
  // the string. A remainder of 1 marks a valid IBAN.
  EXPECT_EQ(mod97("3214282912345698765432161182"), 1);  // IBAN rearranged
  EXPECT_EQ(mod97("1-2 3"), 123 % 97);
  EXPECT_EQ(daysInMonth(2000, 2), 29);
  EXPECT_EQ(daysInMonth(1900, 2), 28);
  EXPECT_EQ(daysInMonth(2024, 2), 29);
  EXPECT_EQ(daysInMonth(2023, 4), 30);
  // A month out of range has 0 days, so a test of the day against this length refuses every day
  // from 1 up.
  EXPECT_EQ(daysInMonth(2023, 13), 0);
}

}  // namespace
}  // namespace velisk::lite
