#include "lite/ner/value_shape.h"

#include <gtest/gtest.h>

namespace velisk::lite {
namespace {

TEST(ValueShape, ValuesAgainstTheirTypes) {
  struct Case {
    const char* type;
    const char* value;
    bool want;
  };
  const Case cases[] = {
      {"ID", "12345678Z", true},
      {"id", "12345678Z", true},
      {"Id", "ABC-DEF", true},      // one letter group joined to another
      {"ID", "ABCDEF", false},      // letters only
      {"ID", "ABC DEF-1", true},    // a digit
      {"ID", "ABC DEF-GH", false},  // two tokens, no digit
      {"ID", "12/03/1985", false},  // a date
      {"ID", "١٢٣٤", true},         // Arabic-Indic digits count
      {"IBAN", "ES91 2100 0418 4502 0005 1332", true},
      {"CARD", "no digits", false},
      {"IP", "2020-03-12", false},
      {"ACCOUNT", "0049 1500", true},
      {"EMAIL", "ana@example.org", true},
      {"email", "ana at example.org", false},
      {"PHONE", "600 123 456", true},
      {"phone", "123/2019", false},  // number/year reference
      {"PHONE", "06/2020", true},    // a month and year is no such reference
      {"PHONE", "12.03.1985", false},
      {"PHONE", "six hundred", false},
      {"DOB", "12.03.85", true},
      {"DOB", "Marzo", true},
      {"DOB", "el 3 de août", true},
      {"DOB", "Xuño", true},
      {"DOB", "Märzchen", false},  // no word is a month
      {"DOB", "Tuesday", false},
      {"NAME", "", true},
      {"ORG", "x", true},
      {"ADDRESS", "nowhere", true},
      {"SOMETHING", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ValueShape(c.type, c.value), c.want) << c.type << " " << c.value;
}

TEST(ValueShape, CodeWordIsOneTokenWithANonLetter) {
  EXPECT_TRUE(codeWord("  X-Y  "));
  EXPECT_TRUE(codeWord("AB12"));
  EXPECT_FALSE(codeWord("Ángel"));
  EXPECT_FALSE(codeWord("A-1 B"));
  EXPECT_FALSE(codeWord("   "));
}

}  // namespace
}  // namespace velisk::lite
