// Phones, dates and table cells through the whole engine.
#include <thread>

#include <gtest/gtest.h>

#include "base/context.h"
#include "lite/engine.h"

namespace velisk::lite {
namespace {

TEST(DatesPhonesEngine, RegistryRowsReachDetect) {
  // A path that does not exist must still yield an engine, so the findings wanted here rest on no
  // files on disk.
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
  // The last three pairs come from the tab-separated table: X1234 is wanted as an ID from the cell
  // under the DNI header, and 611 222 333 as a PHONE from the cell under Teléfono.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"DOB", "12/03/1985"}, {"PHONE", "600 123 456"}, {"NAME", "Ana García"},
      {"ID", "X1234"},       {"PHONE", "611 222 333"},
  };
  // Looks each pair up by itself, so extra findings and their order do not fail the test.
  for (const auto& w : want) {
    EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << w.first << " " << w.second;
  }
}

TEST(DatesPhonesEngine, ConcurrentDetectionsAgree) {
  auto engine = Engine::New("/nonexistent");
  ASSERT_TRUE(engine.has_value());
  Config config;
  config.Locales = {"es", "en"};
  const std::string text =
      "Born: 12/03/1985. Call +44 20 7946 0018 or 600 123 456; 2010-2015.\n"
      "Nombre|Fecha de nacimiento|Teléfono\nAna|01/02/1970|611 222 333\n";
  auto flatten = [](const std::vector<Finding>& fs) {
    std::vector<std::tuple<int64_t, int64_t, std::string, double>> out;
    for (const auto& f : fs) out.emplace_back(f.Start, f.End, f.Type, f.Score);
    return out;
  };
  // Taken on one thread before the others start; every later result must equal it exactly, scores
  // included.
  const auto want = flatten(*(*engine)->Detect(base::Background(), text, config));
  // Without this check, an engine that finds nothing would agree with itself and pass.
  ASSERT_FALSE(want.empty());
  std::vector<std::thread> threads;
  // One counter per thread, so the increments need no lock; they are read only after the joins.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        if (flatten(*(*engine)->Detect(base::Background(), text, config)) != want) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace velisk::lite
