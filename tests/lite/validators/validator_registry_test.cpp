// The validator registry: every name reaches the validator meant for table
// cells, and unknown names reach none.
#include "lite/validators/validator_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velisk::lite {
namespace {

constexpr auto V = ValidationResult::Valid;
constexpr auto N = ValidationResult::Neutral;
constexpr auto I = ValidationResult::Invalid;

// One passing and one failing cell per name; a swapped binding (say the
// recognizer form of "za_id", which answers neutral for plain digits) shows
// up as a wrong verdict.
TEST(ValidatorRegistry, EveryNameReachesItsValidator) {
  struct Row {
    const char* name;
    std::string good;
    // Only the passing cell names its verdict, because bic and ipv4 answer neutral even for a
    // well-formed value. The failing cell needs no such field, as the loop expects invalid for
    // each one.
    ValidationResult good_want;
    std::string bad;
  };
  // The za_tax_ref and za_vat rows use each other's good number as their bad one, so exchanging
  // those two bindings fails both rows. Spaces around some good cells check that padding in a
  // table cell does not spoil the verdict.
  const std::vector<Row> rows = {
      {"iban", "ES91 2100 0418 4502 0005 1332", V, "ES91 2100 0418 4502 0005 1333"},
      {"credit_card", "4111 1111 1111 1111", V, "4111 1111 1111 1112"},
      {"bic", "DEUTDEFF", N, "DEUTXQFF"},
      {"es_dni", "12345678Z", V, "12345678A"},
      {"es_nie", "X1234567L", V, "X1234567A"},
      {"es_cif", "B12345674", V, "B12345675"},
      {"es_ssn", "28 12345678 40", V, "28 12345678 41"},
      {"us_ssn", "123-45-6780", V, "078-05-1120"},
      {"uk_nhs", "943 476 5919", V, "943 476 5918"},
      {"uk_nino", "AB123456C", V, "GB123456C"},
      {"fr_nir", "2 84 07 75 110 135 39", V, "2 84 07 75 110 135 38"},
      {"it_cf", "RSSMRA85T10A562S", V, "RSSMRA85T10A562T"},
      {"it_piva", "07643520567", V, "07643520568"},
      {"de_steuerid", "86095742719", V, "86095742718"},
      {"mx_curp", "HEGG560427MVZRRL04", V, "HEGG560427MVZRRL05"},
      {"mx_rfc", "GODE561231GR8", V, "GODE561231GR9"},
      {"pt_cc", "123456789ZZ1", V, "123456789ZZ2"},
      {"ipv4", "192.168.1.20", N, "0.0.0.0"},
      {"ipv6", "fe80::1", V, "1.2.3.4"},
      {"es_nif_klm", "K1234567L", V, "K1234567M"},
      {"eu_vat", "FR40303265045", V, "FR41303265045"},
      {"br_cpf", "111.444.777-35", V, "111.444.777-36"},
      {"es_ccc", "2100 0418 45 0200051332", V, "2100 0418 46 0200051332"},
      {"es_cups", "ES0021000000000001RK", V, "ES0021000000000001RL"},
      {"es_catastro", "9872023VH5797S0001WX", V, "9872023VH5797S0001WZ"},
      {"fr_rib", "30004 00123 00012345678 43", V, "30004 00123 00012345678 44"},
      {"fr_spi", "3012345678167", V, "4012345678167"},
      {"pt_nib", "003506830000000000066", V, "003506830000000000067"},
      {"br_cnpj", "11.222.333/0001-81", V, "11222333000182"},
      {"vin", "1M8GDM9AXKP042788", V, "12345678901234567"},
      {"za_id", " 8001015009087 ", V, "8001015009088"},
      {"za_tax_ref", "0123456782 ", V, "4123456784"},
      {"za_vat", "4123456784 ", V, "0123456782"},
      {"za_company_reg", " 2001/123456/07", V, "2001/123456/05"},
      {"es_nif", "12345678Z", V, "501964843"},  // the Spanish rules, not the Portuguese
  };
  // A name added to the registry without a row here fails this count, so each new validator needs
  // a good and a bad cell.
  EXPECT_EQ(Validators().size(), rows.size());
  for (const Row& r : rows) {
    const Validator* v = findValidator(r.name);
    // Stops the test before the null pointer would be dereferenced below.
    ASSERT_NE(v, nullptr) << r.name;
    EXPECT_EQ(static_cast<int>((*v)(r.good)), static_cast<int>(r.good_want)) << r.name << " " << r.good;
    EXPECT_EQ(static_cast<int>((*v)(r.bad)), static_cast<int>(I)) << r.name << " " << r.bad;
  }
}

// Names match exactly, case included: es_dni is registered, yet its upper-case spelling finds
// nothing. Callers must test for null.
TEST(ValidatorRegistry, UnknownNamesHaveNoValidator) {
  EXPECT_EQ(findValidator("de_plate"), nullptr);
  EXPECT_EQ(findValidator(""), nullptr);
  EXPECT_EQ(findValidator("ES_DNI"), nullptr);
}

TEST(ValidatorRegistry, NinoAddsNoShapeTest) {
  // Two characters are enough for a verdict: Q1 is valid, zz is refused as a prefix whatever
  // follows it, and a lone Q is too short to have one.
  const Validator* v = findValidator("uk_nino");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ((*v)("Q1"), V);
  EXPECT_EQ((*v)("zz 99"), I);
  EXPECT_EQ((*v)("Q"), I);
}

// A leading digit selects the DNI rule, X the NIE, K the KLM form and B the CIF. For B1234567 the
// control value is 4, accepted as the digit 4 or as the letter D. The seven-digit 1234567L passes
// because 1234567 mod 23 is 19, which stands for L. Text that is empty or only dashes has no first
// character to choose by and must come out invalid.
TEST(ValidatorRegistry, SpanishNifDispatchesByFirstCharacter) {
  struct {
    const char* text;
    ValidationResult want;
  } cases[] = {
      {"12345678Z", V}, {"1234567L", V},   {"x-1234567-l", V}, {"K1234567L", V},
      {"B12345674", V}, {"B1234567D", V},  {"12345678A", I},   {"X1234567A", I},
      {"", I},          {"---", I},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<int>(validateSpanishNIF(c.text)), static_cast<int>(c.want)) << c.text;
}

}  // namespace
}  // namespace velisk::lite
