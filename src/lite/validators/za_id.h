// The South-African identity number check.
#pragma once

#include <string_view>

namespace velisk::lite {

// Whether the ASCII digits of text form a valid South-African identity
// number: thirteen digits, a birth date YYMMDD possible in 19YY or 20YY,
// citizenship digit 0-2 and a Luhn check digit. Other characters are
// ignored.
bool zaIDValid(std::string_view text);

}  // namespace velisk::lite
