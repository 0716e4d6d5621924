// Whether a value looks like a value of its entity type: an identifier has a
// digit (or is one code-like token) and is no date, an e-mail address has an
// at sign, a phone has a digit and is neither a date nor a number/year
// reference, a birth date has a digit or a month name. Other types always fit.
#pragma once

#include <string_view>

namespace velisk::lite {

// type is compared case-insensitively; the value is used as given.
bool ValueShape(std::string_view type, std::string_view value);

// One token (after trimming) holding at least one code point that is no letter.
bool codeWord(std::string_view value);

// One of the value's words (runs of letters, folded) is a month name.
bool namesMonth(std::string_view value);

}  // namespace velisk::lite
