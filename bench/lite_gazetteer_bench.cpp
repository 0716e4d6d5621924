// The gazetteers of the test pack (about 12,000 terms) and of the default
// pack compiled in (about 380,000 terms) on 1 MB of letters dense with names,
// cities and institutions, and the loading of both packs. The default pack's
// load counter "rss_mb" is the resident growth of one load.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "lite/lexicon/gazetteer.h"

namespace {

const std::string kPack = std::string(PACK_DIR);

std::string Letters() {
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
  return text;
}

void Recognize(benchmark::State& state, const velisk::lite::Gazetteers& gaz) {
  const std::string text = Letters();
  size_t n = 0;
  for (auto _ : state) {
    n = gaz.Recognize(text).size();
    benchmark::DoNotOptimize(n);
  }
  state.counters["findings"] = static_cast<double>(n);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
void BM_GazetteersRecognize(benchmark::State& state) {
  auto gaz = velisk::lite::loadGazetteers(kPack);
  if (!gaz) {
    state.SkipWithError(gaz.error().message().c_str());
    return;
  }
  Recognize(state, **gaz);
}
BENCHMARK(BM_GazetteersRecognize)->Unit(benchmark::kMillisecond);

void BM_DefaultGazetteersRecognize(benchmark::State& state) {
  auto gaz = velisk::lite::defaultGazetteers();
  if (!gaz) {
    state.SkipWithError("no default pack compiled in");
    return;
  }
  Recognize(state, *gaz);
}
BENCHMARK(BM_DefaultGazetteersRecognize)->Unit(benchmark::kMillisecond);

void BM_GazetteersLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto gaz = velisk::lite::loadGazetteers(kPack);
    benchmark::DoNotOptimize(gaz);
  }
}
BENCHMARK(BM_GazetteersLoad)->Unit(benchmark::kMillisecond);

// Resident set size in MB, from /proc/self/statm.
double ResidentMB() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

void BM_DefaultGazetteersLoad(benchmark::State& state) {
  double grown = 0;
  for (auto _ : state) {
    double before = ResidentMB();
    auto gaz = velisk::lite::loadGazetteerBlobs(velisk::lite::kGazetteerBlobs);
    grown = ResidentMB() - before;
    benchmark::DoNotOptimize(gaz);
  }
  state.counters["rss_mb"] = grown;
}
BENCHMARK(BM_DefaultGazetteersLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
