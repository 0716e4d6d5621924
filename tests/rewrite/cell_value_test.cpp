// Typed cell values: a text becomes a number or a date only when that keeps
// exactly the value it says.
#include <gtest/gtest.h>

#include "rewrite/cell_value.h"

namespace velisk::rewrite {
namespace {

// Runs tables of texts through exactNumber and exactDate and compares each answer with the value
// written beside it; an empty optional means that the text is refused. The two tests share no
// state, so a new case is one more row. A failure prints the offending text.
TEST(CellValue, NumbersOnlyWhenTheValueIsExact) {
  // Fifteen digits is the longest run accepted here: 123456789012345 converts, while
  // 1234567890123456 and 0.1234567890123456 are refused. Commas count only as full groups of
  // three, so 1,234.5 passes and 12,34 does not.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"1234.5", 1234.5},
      {"1,234.5", 1234.5},
      {"-1,234,567", -1234567},
      {"+7", 7},
      {"0.25", 0.25},
      {".5", 0.5},
      {"1e5", 1e5},
      {"2.5E-3", 2.5e-3},
      {"0", 0},
      {"123456789012345", 123456789012345.0},
      {"1.234,5", {}},
      {"1.234.567", {}},
      {"12,34", {}},
      {"1,2345", {}},
      {",123", {}},
      {"1234,567", {}},
      {"007", {}},
      {"00.5", {}},
      {"1234567890123456", {}},
      {"0.1234567890123456", {}},
      {"", {}},
      {"-", {}},
      {".", {}},
      {"1e", {}},
      {"1e400", {}},
      {"inf", {}},
      {"nan", {}},
      {"0x1p3", {}},
      {" 12", {}},
      {"12 ", {}},
      {"12%", {}},
      {"€12", {}},
      {"555-0100", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(exactNumber(text), want) << text;
}

TEST(CellValue, DatesOnlyWhenThereIsOneReading) {
  struct Case {
    const char* text;
    bool ok;
    // Defaults let a refused row stop after false, because these fields are compared only for
    // accepted texts.
    int y = 0, m = 0, d = 0, h = 0, mi = 0;
    double s = 0;
    bool date1904 = false;
  } cases[] = {
      {"2024-03-31", true, 2024, 3, 31, 0, 0, 0, false},
      {"31/03/2024", true, 2024, 3, 31, 0, 0, 0, false},  // only day first is a date
      {"03/31/2024", true, 2024, 3, 31, 0, 0, 0, false},  // only month first is a date
      {"04/04/2024", true, 2024, 4, 4, 0, 0, 0, false},   // both readings agree
      {"03/04/2024", false, 0, 0, 0, 0, 0, 0, false},     // 3 April or 4 March
      {"2024-03-31T14:05:00+02:00", true, 2024, 3, 31, 14, 5, 0, false},
      {"2024-03-31T14:05:09.5Z", true, 2024, 3, 31, 14, 5, 9.5, false},
      {"2024-3-5", false},
      {"31/02/2024", false},
      {"2023-02-29", false},
      {"2024-02-29", true, 2024, 2, 29, 0, 0, 0, false},
      {"1899-12-31", false},
      {"1900-01-01", true, 1900, 1, 1, 0, 0, 0, false},
      {"1903-05-05", false, 0, 0, 0, 0, 0, 0, true},
      {"2024-03-31T14:05:00", false},
      {"2024-03-31T25:05:00Z", false},
      {"2024-03-31 14:05:00Z", false},
      {"2024-03-31T14:05:00+2:00", false},
      {"31.03.2024", false},
      {" 2024-03-31", false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto d = exactDate(c.text, c.date1904);
    // Ends the test at the first mismatch, so past this line a missing value is an expected
    // refusal.
    ASSERT_EQ(d.has_value(), c.ok) << c.text;
    if (!d) continue;
    // The offset is required with a time but not applied: 14:05:00+02:00 is expected as hour 14,
    // not 12.
    EXPECT_EQ(std::tie(d->year, d->month, d->day, d->hour, d->minute),
              std::tie(c.y, c.m, c.d, c.h, c.mi))
        << c.text;
    EXPECT_DOUBLE_EQ(d->second, c.s) << c.text;
  }
}

}  // namespace
}  // namespace velisk::rewrite
