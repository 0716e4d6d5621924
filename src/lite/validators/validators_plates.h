// Number-plate filters: they drop plate-shaped matches that are something
// else (an unknown province or district, a unit or a currency code) and
// never raise a score, answering neutral or invalid only.
#pragma once

#include <string_view>

#include "lite/core/pattern.h"

namespace velisk::lite {

// Old provincial plates need a known province code; current ones are
// refused when their letters form a unit or a well-known abbreviation.
ValidationResult validateESPlate(std::string_view v);
// The first group must be a German district code and the second no word of
// a standard reference ("DIN EN 1234").
ValidationResult validateDEPlate(std::string_view v);
// Refuses currency codes, units and common abbreviations as the letters.
ValidationResult validateSEPlate(std::string_view v);

// Whether somewhere in text a Spanish plate might start: four digits followed
// by a capital (directly or after one blank or hyphen), or a capital after a
// non-digit followed by a blank or hyphen and a digit.
bool hasESPlateShape(std::string_view text);

// Set membership of the plate tables.
bool isESPlateProvince(std::string_view code);
bool isDEPlateDistrict(std::string_view code);
bool isDEPlateStandardWord(std::string_view word);

}  // namespace velisk::lite
