// Reading the pairs file of the development commands: a JSON array of
// {"type","original","replacement"[,"generator"][,"kept"]}.
//
//   auto pairs = ReadPairsFile("pairs.json");   // "pairs pairs.json: ..." on error
#pragma once

#include <string>
#include <vector>

#include "anonymize/mapping.h"
#include "base/error.h"

namespace velisk::app {

base::Result<std::vector<anonymize::Mapping>> ReadPairsFile(const std::string& path);

}  // namespace velisk::app
