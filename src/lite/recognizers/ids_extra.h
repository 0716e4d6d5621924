// The two halves of extraIDRecognizers(), kept in their own files.
#pragma once

#include <vector>

#include "lite/core/recognizer.h"

namespace velisk::lite {

// Further identifiers of Spain, Mexico, Portugal, Brazil, France and Italy.
std::vector<RecognizerPtr> extraIDRecognizersSouth();
// Further identifiers of Germany, Sweden, the United Kingdom, the United
// States and South Africa, and VINs, IMEIs and travel-document zones.
std::vector<RecognizerPtr> extraIDRecognizersNorth();

}  // namespace velisk::lite
