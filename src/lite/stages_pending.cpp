// Pass-throughs for stages whose families are not built yet (see stages.h).
#include "lite/assemble.h"
#include "lite/stages.h"

namespace velisk::lite {

std::vector<Finding> expandSurfaceForms(std::string_view, std::vector<Finding> fused,
                                        const std::vector<std::string>&) {
  return fused;
}

Result assembleSynthetic(std::string_view, const std::vector<Finding>&, std::string_view) {
  return {};
}

}  // namespace velisk::lite
