// The name recognizers and name expansion on 1 MB of letters full of
// titles, greetings, labels and signatures, and on one 2 MiB line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "lite/expand.h"
#include "lite/recognizers/names.h"
#include "lite/recognizers/recognizers.h"

namespace {

// Both forms hold the same sentences; the single-line form is twice as long and has no line break
// anywhere.
std::string Letters(bool oneLine) {
  static const char* lines[] = {
      "Dear Mr Hargreaves, thank you for your letter of the 3rd.\n",
      "Nombre: Juan Pérez García; Dirección: Calle Mayor 3.\n",
      "Kind regards,\nAnna Schmidt\n",
      "Estimada Sra. López, le confirmamos que la Sra. López y el Dr. Ruiz asistirán.\n",
      "The committee met on the second floor and agreed on the budget.\n",
      "Ds. Jan Botha en mnr. van der Merwe het Hargreaves en Schmidt gesien.\n",
  };
  std::string text;
  for (size_t i = 0; text.size() < (oneLine ? (2u << 20) : (1u << 20)); ++i) {
    std::string line = lines[i % 6];
    // Works on a copy, since the literals can't be changed. All breaks go, including the one
    // inside the "Kind regards" entry, and each becomes one space, so byte lengths stay the same.
    if (oneLine) std::replace(line.begin(), line.end(), '\n', ' ');
    text += line;
  }
  return text;
}

// Times recognition and expansion together, while the recognizers themselves are built beforehand.
void Run(benchmark::State& state, const std::string& text) {
  auto recs = velisk::lite::nameRecognizers();
  const std::vector<std::string> locales = {"en", "es"};
  size_t n = 0;
  for (auto _ : state) {
    velisk::lite::Scan scan(text, locales);
    std::vector<velisk::lite::Finding> found;
    for (const auto& r : recs) {
      auto more = r->Recognize(scan);
      found.insert(found.end(), more.begin(), more.end());
    }
    // The findings arrive grouped by recognizer, not in text order. They are moved because the
    // vector is rebuilt in each pass.
    n = velisk::lite::expandSurfaceForms(text, std::move(found), locales).size();
    benchmark::DoNotOptimize(n);
  }
  // Holds the count of the last pass only, after expansion, not a sum over the passes.
  state.counters["findings"] = static_cast<double>(n);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_NamesAndExpansionLetters(benchmark::State& state) { Run(state, Letters(false)); }
BENCHMARK(BM_NamesAndExpansionLetters)->Unit(benchmark::kMillisecond);

void BM_NamesAndExpansionOneLine(benchmark::State& state) { Run(state, Letters(true)); }
BENCHMARK(BM_NamesAndExpansionOneLine)->Unit(benchmark::kMillisecond);

}  // namespace
