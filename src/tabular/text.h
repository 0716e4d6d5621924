// Unicode text tests shared by the tabular readers (internal).
#pragma once

#include <string>
#include <string_view>

namespace velisk::tabular {

// s without leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);
// Empty after TrimSpace.
bool IsBlank(std::string_view s);
// At least one Unicode letter.
bool HasLetter(std::string_view s);
// Simple (one-to-one) Unicode lower case of every code point.
std::string LowerText(std::string_view s);

}  // namespace velisk::tabular
