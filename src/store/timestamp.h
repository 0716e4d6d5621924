// Time stamps as the store writes and reads them.
//
// FormatTime writes "2024-03-05T14:07:09.123Z" (milliseconds cut, not
// rounded), the same form as the columns' SQL default. ParseTime reads that
// form, RFC 3339 with or without a fraction and an offset, and SQLite's
// "2024-03-05 14:07:09"; anything else is "bad time \"...\"". Readers of rows
// use ParseTimeOrZero, so a damaged stamp never fails a read.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"

namespace velisk::store {

std::string FormatTime(const base::Time& t);
base::Result<base::Time> ParseTime(std::string_view text);
base::Time ParseTimeOrZero(std::string_view text);

// RFC 3339 in UTC with only the significant fraction digits, as the JSON
// forms of records carry times ("2024-03-05T14:07:09.12Z").
std::string JsonTime(const base::Time& t);

// The text in double quotes with special characters escaped.
std::string Quote(std::string_view text);

}  // namespace velisk::store
