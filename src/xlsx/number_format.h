// The display text of a cell value under its number format, as a spreadsheet
// shows it: dates and times, fixed decimals, thousands separators, percent,
// scientific and fraction forms, literal text, and up to four sections
// (positive;negative;zero;text) with optional [conditions]. Colours and
// locale tags are dropped; a currency tag such as [$€-407] shows its symbol.
//
//   FormatNumber(45382.5, "yyyy-mm-dd hh:mm", false) == "2024-03-31 12:00"
//   FormatNumber(1234.5, "#,##0.00", false)          == "1,234.50"
//   FormatGeneral("0.30000000000000004")             == "0.3"
#pragma once

#include <string>
#include <string_view>

namespace velisk::xlsx {

// The format code of a built-in number format id; "General" for id 0 and for
// ids that have no fixed code.
std::string_view BuiltinFormat(int id);

// True when the first section of the code shows a date or a time.
bool IsDateFormat(std::string_view code);

// The display text of a number under a format code (serial day numbers for
// dates; date1904 selects the 1904 date system).
std::string FormatNumber(double value, std::string_view code, bool date1904);

// The General display of a stored number text: the text as stored, rounded
// to 15 significant digits when it has more; a text that is no number stays.
std::string FormatGeneral(std::string_view raw);

// A date and time as a serial day number of the workbook's date system.
double DateSerial(int year, int month, int day, int hour, int minute, double second, bool date1904);

}  // namespace velisk::xlsx
