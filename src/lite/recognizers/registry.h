// The ordered recognizer registry.
#pragma once

#include <string_view>
#include <vector>

#include "lite/core/recognizer.h"

namespace velisk::lite {

// Builds the registry in its fixed order; called once per engine. Every call
// compiles fresh patterns.
std::vector<RecognizerPtr> defaultRecognizers();

// The names of the complete registry, in order. defaultRecognizers() yields
// these names in this order, minus the families not built yet.
extern const std::vector<std::string_view> registryOrder;

}  // namespace velisk::lite
