/*
 * Checks how serial numbers become text under a format code, and the way back from a calendar date
 * to a serial. The whole part of a serial counts days and the fraction is the time of day, so
 * 45382.5 is noon on 2024-03-31. The last argument of FormatNumber and DateSerial selects the 1904
 * date system.
 */
#include "xlsx/number_format.h"

#include <gtest/gtest.h>

namespace velisk::xlsx {
namespace {

// Serial 60 shows as 29 February 1900, a day the calendar lacks, so serials from 61 on sit one
// higher than a true day count. Two trailing commas divide by a million: 1500000 becomes 1.5 and
// rounds to 2M. A second section supplies its own sign, which is why the parenthesised negative
// has no minus.
TEST(FormatNumber, Table) {
  struct Case {
    double v;
    const char* code;
    const char* want;
  } cases[] = {
      {45382.5, "yyyy-mm-dd hh:mm", "2024-03-31 12:00"},
      {45382, "dd/mm/yyyy", "31/03/2024"},
      {45382, "mm-dd-yy", "03-31-24"},
      {45382, "d-mmm-yy", "31-Mar-24"},
      {45382, "dddd, mmmm d", "Sunday, March 31"},
      {45382.75, "h:mm AM/PM", "6:00 PM"},
      {45382.604166, "hh:mm:ss", "14:30:00"},  // 52199.94 s rounds up
      {0.5, "[h]:mm", "12:00"},
      {1.25, "[h]:mm:ss", "30:00:00"},
      {45382.0000115741, "hh:mm:ss.000", "00:00:01.000"},
      {1, "yyyy-mm-dd", "1900-01-01"},
      {60, "yyyy-mm-dd", "1900-02-29"},
      {61, "yyyy-mm-dd", "1900-03-01"},
      {1234.5, "#,##0.00", "1,234.50"},
      {-1234.5, "#,##0.00", "-1,234.50"},
      {-1234.5, "#,##0.00;(#,##0.00)", "(1,234.50)"},
      {0, "0.00;-0.00;\"zero\"", "zero"},
      {0.125, "0.0%", "12.5%"},
      {1234567, "0.00E+00", "1.23E+06"},
      {0.5, "# ?/?", "1/2"},
      {2.75, "# ?/?", "2 3/4"},
      {123456789, "000-00-0000", "123-45-6789"},
      {5, "\"No. \"0", "No. 5"},
      {3.14159, "0.##", "3.14"},
      {3, "0.##", "3."},
      {1500000, "#,##0,,\"M\"", "2M"},
      {1234.5, "[$€-407] #,##0.00", "€ 1,234.50"},
      {42, "[Red][>=100]0;[Blue]0.0", "42.0"},
      {150, "[Red][>=100]0;[Blue]0.0", "150"},
      {0.30000000000000004, "General", "0.3"},
      {42, "@", "42"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatNumber(c.v, c.code, false), c.want) << c.code << " " << c.v;
  EXPECT_EQ(FormatNumber(0, "yyyy-mm-dd", true), "1904-01-01");
}

TEST(FormatNumber, DateFormatsAndBuiltins) {
  for (int id : {14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47}) {
    EXPECT_TRUE(IsDateFormat(BuiltinFormat(id))) << id;
  }
  // The letters d and y inside quotes, and the d in a colour tag, must not count as date fields.
  for (const char* code :
       {"General", "0.00", "#,##0", "0%", "0.00E+00", "\"day\" 0", "@", "[Red]0"}) {
    EXPECT_FALSE(IsDateFormat(code)) << code;
  }
  EXPECT_EQ(BuiltinFormat(0), "General");
  EXPECT_EQ(BuiltinFormat(163), "General");
}

TEST(FormatGeneral, RawUnlessTooLong) {
  EXPECT_EQ(FormatGeneral("42"), "42");
  EXPECT_EQ(FormatGeneral("1e-07"), "1e-07");
  EXPECT_EQ(FormatGeneral("1E-007"), "1e-07");
  // Seventeen digits are cut to fifteen significant ones, which also forces the exponent form; the
  // eleven digits below stay as they are.
  EXPECT_EQ(FormatGeneral("12345678901234567"), "1.23456789012346e+16");
  EXPECT_EQ(FormatGeneral("34612345678"), "34612345678");
  EXPECT_EQ(FormatGeneral("0.30000000000000004"), "0.3");
  EXPECT_EQ(FormatGeneral("abc"), "abc");
}

TEST(DateSerial, InverseOfTheFormatter) {
  EXPECT_DOUBLE_EQ(DateSerial(2024, 3, 31, 12, 0, 0, false), 45382.5);
  EXPECT_DOUBLE_EQ(DateSerial(1900, 1, 1, 0, 0, 0, false), 1);
  EXPECT_DOUBLE_EQ(DateSerial(1900, 3, 1, 0, 0, 0, false), 61);
  // Serial 0 is 1904-01-01 in this system, so the next day is 1.
  EXPECT_DOUBLE_EQ(DateSerial(1904, 1, 2, 0, 0, 0, true), 1);
}

}  // namespace
}  // namespace velisk::xlsx
