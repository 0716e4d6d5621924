// The gazetteers of the test pack (about 12,000 terms) on 1 MB of letters
// dense with names, cities and institutions, and the loading of the pack.
#include <benchmark/benchmark.h>

#include <string>

#include "lite/lexicon/gazetteer.h"

namespace {

const std::string kPack = std::string(PACK_DIR);

void BM_GazetteersRecognize(benchmark::State& state) {
  static const char* lines[] = {
      "Estimada María García: le escribe la Universidad de Parla.\n",
      "Dear Mark Botha, your parcel to 0002 Pretoria is on its way.\n",
      "Calle Mayor 3, 28980 Parla; contact Anna Schmidt or Pieter van der Merwe.\n",
      "The meeting of the committee was moved to the second floor, room 12.\n",
      "Sehr geehrte Frau Müller, wir bestätigen Ihren Termin in 10115 Berlin.\n",
      "Gentile Sig. Rossi, l'Università di Milano conferma la iscrizione.\n",
  };
  std::string text;
  for (size_t i = 0; text.size() < (1 << 20); ++i) text += lines[i % 6];
  auto gaz = velisk::lite::loadGazetteers(kPack);
  if (!gaz) {
    state.SkipWithError(gaz.error().message().c_str());
    return;
  }
  size_t n = 0;
  for (auto _ : state) {
    n = (*gaz)->Recognize(text).size();
    benchmark::DoNotOptimize(n);
  }
  state.counters["findings"] = static_cast<double>(n);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_GazetteersRecognize)->Unit(benchmark::kMillisecond);

void BM_GazetteersLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto gaz = velisk::lite::loadGazetteers(kPack);
    benchmark::DoNotOptimize(gaz);
  }
}
BENCHMARK(BM_GazetteersLoad)->Unit(benchmark::kMillisecond);

}  // namespace
