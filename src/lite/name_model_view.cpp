#include "lite/name_model_view.h"

#include <cctype>

namespace velisk::lite {

// No name model is loaded in this build: every test that needs one passes.
const nameModelView* nameModel() { return nullptr; }

namespace namedeps {

bool tinyParticle(std::string_view) { return false; }

bool afrikaans(std::string_view) { return false; }

std::string documentRegion(std::string_view, const std::vector<Finding>&,
                           std::string_view locale) {
  return std::string(locale);
}

std::string langRoot(std::string_view locale) {
  std::string out;
  for (char c : locale) {
    if (c == '-' || c == '_') break;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

}  // namespace namedeps
}  // namespace velisk::lite
