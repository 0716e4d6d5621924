// The lexicon tables and the name model: one name-table lookup, loading
// every table (time and resident memory), and the recognizer on 1 MB of
// prose, in lines and as one single line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "lite/lexicon/langid.h"
#include "lite/lexicon/tiny.h"

namespace {

using namespace velisk::lite;

// The second field of statm is the resident size in pages, hence the page size factor: 25,600
// pages of 4096 bytes make 100 MB. A file that can't be opened or parsed gives 0.
double residentMB() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_NamesGet(benchmark::State& state) {
  auto names = loadTinyTable("names.vlb");
  if (!names) {
    state.SkipWithError("no names.vlb");
    return;
  }
  std::vector<std::string> keys;
  names->each([&](std::string_view k, std::string_view) {
    // The first key is always taken, so a table with entries never leaves the list empty for the
    // modulo below. After it, only keys whose byte length is a multiple of 7 are kept, up to 4096,
    // as copies.
    if (keys.size() < 4096 && (keys.empty() || k.size() % 7 == 0)) keys.emplace_back(k);
  });
  // The count n is fixed first because the loop grows the vector it reads. Up to 4096 keys become
  // at most 8192, the originals in the first half.
  for (size_t i = 0, n = keys.size(); i < n; ++i) keys.push_back(keys[i] + "x");  // misses as well
  size_t i = 0, found = 0;
  for (auto _ : state) {
    found += names->Get(keys[i]).has_value();
    i = (i + 1) % keys.size();
  }
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_NamesGet);

void BM_LoadAllTables(benchmark::State& state) {
  // Read once before the first build, so added_MB is the growth since then and not that of a
  // single pass.
  double before = residentMB();
  for (auto _ : state) {
    auto model = buildTinyModel(embeddedTables());
    auto index = buildLangIndex(embeddedTables());
    benchmark::DoNotOptimize(model);
    benchmark::DoNotOptimize(index);
    // Sampled while model and index are still alive, so their memory is included. Each pass
    // overwrites the counters, and the last one is reported.
    state.counters["resident_MB"] = residentMB();
    state.counters["added_MB"] = residentMB() - before;
  }
}
BENCHMARK(BM_LoadAllTables)->Unit(benchmark::kMillisecond);

std::string prose(bool oneLine) {
  const char* parts[] = {
      "Ayer vi a María García en la estación y me dijo que Javier Ortega Ruiz llegará el lunes. ",
      "Following our call, Sarah Mitchell sent the contract to Daniel Walker in London. ",
      "Wie mit Frau Schneider besprochen, sende ich Ihnen die Unterlagen von Thomas Wagner. ",
      "La reunión se aplazó hasta abril porque el informe no estaba listo todavía. ",
      "Please contact the office if anything is missing from the documents we sent you. ",
  };
  std::string out;
  for (size_t i = 0; out.size() < (1 << 20); ++i) {
    out += parts[i % 5];
    // A break follows every third sentence, at i = 2, 5, 8 and so on. With five sentences in
    // rotation, the lines differ until the pattern repeats after 15.
    if (!oneLine && i % 3 == 2) out += '\n';
  }
  return out;
}

void recognize(benchmark::State& state, bool oneLine) {
  const tinyModel* m = loadTinyModel();
  if (m == nullptr) {
    state.SkipWithError("no name model");
    return;
  }
  const std::string text = prose(oneLine);
  size_t found = 0;
  for (auto _ : state) found += m->recognizeIn(text, "", {}, nullptr).size();
  benchmark::DoNotOptimize(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_RecognizeProse(benchmark::State& state) { recognize(state, false); }
void BM_RecognizeOneLine(benchmark::State& state) { recognize(state, true); }
BENCHMARK(BM_RecognizeProse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecognizeOneLine)->Unit(benchmark::kMillisecond);

void BM_DetectLanguages(benchmark::State& state) {
  // The first 4096 bytes run through the sentences several times, so the sample mixes Spanish,
  // English and German.
  const std::string text = prose(false).substr(0, 4096);
  // Called ahead of the loop so that loading the index does not fall into the first timed call.
  loadLangIndex();
  for (auto _ : state) benchmark::DoNotOptimize(detectLanguages(text));
}
BENCHMARK(BM_DetectLanguages);

}  // namespace
