// Phones, dates and table cells through the whole engine.
#include <gtest/gtest.h>

#include "base/context.h"
#include "lite/engine.h"

namespace velisk::lite {
namespace {

TEST(DatesPhonesEngine, RegistryRowsReachDetect) {
  auto engine = Engine::New("/nonexistent");
  ASSERT_TRUE(engine.has_value());
  Config config;
  config.Locales = {"es"};
  const std::string text =
      "Nacido el 12/03/1985, teléfono 600 123 456.\n\nNombre\tDNI\tTeléfono\n"
      "Ana García\tX1234\t611 222 333\n";
  auto found = (*engine)->Detect(base::Background(), text, config);
  ASSERT_TRUE(found.has_value());
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& f : *found) got.emplace_back(f.Type, f.Text);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"DOB", "12/03/1985"}, {"PHONE", "600 123 456"}, {"NAME", "Ana García"},
      {"ID", "X1234"},       {"PHONE", "611 222 333"},
  };
  for (const auto& w : want) {
    EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << w.first << " " << w.second;
  }
}

}  // namespace
}  // namespace velisk::lite
