// Temporary stand-ins until the detector spine lands (dropped on rebase).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velisk::lite {

enum class ValidationResult : int { Neutral = 0, Valid = 1, Invalid = 2 };
using Validator = std::function<ValidationResult(std::string_view)>;

std::string upperAlnum(std::string_view text);
ValidationResult validateNIF(std::string_view text);
bool zaIDValid(std::string_view text);

}  // namespace velisk::lite
