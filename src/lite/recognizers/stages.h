// Pipeline stages that the engine calls and that live with the recognizer
// families (the street-name filter with the addresses).
#pragma once

#include <string_view>
#include <vector>

#include "lite/core/finding.h"

namespace velisk::lite {

// Removes NAME findings that are part of a street name.
void dropStreetNames(std::string_view text, std::vector<Finding>& findings);

}  // namespace velisk::lite
