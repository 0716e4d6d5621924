// The check-digit validators offered by name to the rest of the system
// (tabular files look one up by the name a column label carries):
//
//   if (const Validator* v = findValidator("es_dni")) ok = (*v)(cell) == ValidationResult::Valid;
//
// The table is built on first use and read-only afterwards.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "lite/core/pattern.h"

namespace velisk::lite {

using ValidatorTable = std::map<std::string, Validator, std::less<>>;

// Every registered name with its validator.
const ValidatorTable& Validators();

// The validator registered under name, or nullptr when there is none.
const Validator* findValidator(std::string_view name);

// Spanish tax number of any kind, by its first character: a digit is a DNI,
// K, L or M a NIF of those series, X, Y or Z a NIE, any other letter a CIF.
ValidationResult validateSpanishNIF(std::string_view text);

}  // namespace velisk::lite
