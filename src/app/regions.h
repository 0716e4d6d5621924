// Reading the regions file of the development commands: a JSON array of
// manual regions {"page","x","y","w","h","style","label"}.
//
//   auto regions = ReadRegionsFile("regions.json");   // "regions regions.json: ..." on error
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "rewrite/pdf/records.h"

namespace velisk::app {

base::Result<std::vector<rewrite::RegionRedaction>> ReadRegionsFile(const std::string& path);

}  // namespace velisk::app
