// Pipeline stages that the engine calls and that live with their own
// families (the street-name filter with the addresses, name expansion in
// expand.cpp).
#pragma once

#include <string_view>
#include <vector>

#include "lite/finding.h"

namespace velisk::lite {

// Removes NAME findings that are part of a street name.
void dropStreetNames(std::string_view text, std::vector<Finding>& findings);

// Appends NAME findings for the other written forms of the names found;
// returns the list with the additions.
std::vector<Finding> expandSurfaceForms(std::string_view text, std::vector<Finding> fused,
                                        const std::vector<std::string>& locales);

}  // namespace velisk::lite
