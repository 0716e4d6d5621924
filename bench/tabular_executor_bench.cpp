// The column snippet executor: cells per second through Cell for the
// helpers.name snippet on 100,000 rows, memoized (every name distinct, and
// 1,000 distinct names repeated) and not memoized; "rows_at_120s" is how
// many rows of one such column fit in the executor's fixed 120 s run limit
// (a table with k name columns fails at a k-th of it).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "tabular/executor.h"

namespace {

using namespace velisk::tabular;

constexpr int kRows = 100000;

std::vector<std::string> Names(int distinct) {
  static const char* given[] = {"Anna",   "John",  "María", "Pierre", "Jan",    "Sofia", "Lars",
                                "Emma",   "Luca",  "Noah",  "Olivia", "Mateo",  "Chloé", "Hans",
                                "Ingrid", "Pablo", "Lucía", "Tom",    "Giulia", "Karl"};
  static const char* family[] = {"Schmidt", "Smith",     "García",  "Martin", "Jensen",
                                 "Rossi",   "Dubois",    "Novak",   "Larsen", "Brown",
                                 "López",   "Müller",    "Bianchi", "Moreau", "Nielsen",
                                 "Wilson",  "Fernández", "Weber",   "Ricci",  "Lambert"};
  std::vector<std::string> out;
  out.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    int k = i % distinct;
    // given × family × a running middle initial keeps the names distinct.
    out.push_back(std::string(given[k % 20]) + " " + static_cast<char>('A' + (k / 400) % 26) +
                  ". " + family[(k / 20) % 20] +
                  (k >= 10400 ? "-" + std::string(family[(k / 10400) % 20]) : ""));
  }
  return out;
}

void RunColumn(benchmark::State& state, bool memoize, int distinct) {
  ColumnRule r;
  r.Sheet = "";
  r.Name = "Name";
  r.Label = "person/full_name";
  r.Snippet = "(ctx) => ctx.helpers.name(ctx.value)";
  r.IsPII = r.Enabled = true;
  r.Memoize = memoize;
  r.Locale = "en";
  Plan plan;
  plan.Seed = 7;
  plan.Columns = {r};
  std::vector<std::string> names = Names(distinct);
  double seconds = 0;
  for (auto _ : state) {
    auto ex = NewExecutor(plan, {.Seed = 7, .Timeout = std::chrono::hours(1)});
    if (!ex) {
      state.SkipWithError(ex.error().message().c_str());
      return;
    }
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRows; ++i) {
      RowValues row = {{"Name", names[i]}};
      auto fake = (*ex)->Cell(r, i, row, {}, names[i]);
      if (!fake) {
        state.SkipWithError(fake.error().message().c_str());
        return;
      }
      benchmark::DoNotOptimize(*fake);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  double per_second =
      static_cast<double>(kRows) * static_cast<double>(state.iterations()) / seconds;
  state.counters["cells_per_s"] = per_second;
  state.counters["rows_at_120s"] = per_second * 120;
}

void BM_CellNameMemoizedDistinct(benchmark::State& state) { RunColumn(state, true, kRows); }
void BM_CellNameMemoized1000(benchmark::State& state) { RunColumn(state, true, 1000); }
void BM_CellNameNotMemoized(benchmark::State& state) { RunColumn(state, false, kRows); }

BENCHMARK(BM_CellNameMemoizedDistinct)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_CellNameMemoized1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_CellNameNotMemoized)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
