// Reading a replacement text as the typed value a spreadsheet cell should
// hold, only where that value is exactly what the text says: a text that
// could mean two values, or that a number or date cell would show
// differently, is not read and stays text.
//
//   exactNumber("1,234.5")     // 1234.5
//   exactNumber("1.234,5")     // none: a decimal comma, not 1.2345
//   exactNumber("007")         // none: the leading zeros would be lost
//   exactDate("31/03/2024")    // 31 March 2024
//   exactDate("03/04/2024")    // none: 3 April or 4 March
#pragma once

#include <optional>
#include <string_view>

#include "xlsx/workbook.h"

namespace velisk::rewrite {

// [+-] digits [. digits] [e|E [+-] digits], where the whole part may group
// its digits in threes with commas (1,234,567); at most 15 significant
// digits (what a spreadsheet keeps); no leading zero before another digit.
std::optional<double> exactNumber(std::string_view text);

// The whole text in one of: YYYY-MM-DD; DD/MM/YYYY or MM/DD/YYYY, read only
// when just one of the two is a date or both give the same date; or
// YYYY-MM-DDTHH:MM:SS[.fraction] with "Z" or a ±HH:MM offset, kept at the
// clock time as written. Day and month have two digits, the year four; the
// date must exist and not lie before the workbook's first day (1900-01-01,
// or 1904-01-01 for a 1904 workbook).
std::optional<xlsx::DateTime> exactDate(std::string_view text, bool date1904 = false);

}  // namespace velisk::rewrite
