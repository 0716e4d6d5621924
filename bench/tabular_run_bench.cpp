// The tabular road on a 100,000-row CSV (name, email, IBAN, amount): the
// plan from the heuristic classifier, then one columnar copy through the
// real executor and CSV writer, in the modes "synthetic" (three snippet
// columns through the interpreter) and "replacement" (numbered tokens, no
// snippet). Counters: cells per second over the PII cells and, for
// "synthetic", the microseconds per snippet cell (interpreter time per cell,
// writer included).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "anonymize/replacer.h"
#include "engine/tabular_run.h"
#include "rewrite/adapter.h"

namespace {

using namespace velisk;

constexpr int kRows = 100000;

const std::string& PeopleCSV() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() /
                     fmt::format("velisk-tabrun-bench-{}.csv", ::getpid()))
                        .string();
    const char* given[] = {"Anna", "John", "María", "Pierre", "Jan", "Sofia", "Lars", "Emma"};
    const char* family[] = {"Schmidt", "Smith", "García", "Martin", "Jensen", "Rossi", "Dubois"};
    std::ofstream out(p);
    out << "name,email,IBAN,amount\n";
    for (int i = 0; i < kRows; ++i) {
      out << fmt::format("{} {} {},user{}@example.com,DE89370400440532013000,{}.{:02d}\n",
                         given[i % 8], static_cast<char>('A' + i % 26), family[(i / 8) % 7], i,
                         i % 997, i % 100);
    }
    return p;
  }();
  return path;
}

void RunCopy(benchmark::State& state, const char* mode) {
  const std::string& in = PeopleCSV();
  auto run = engine::prepareTabular(in, mode, 7, "en", nullptr);
  if (!run) {
    state.SkipWithError("no tabular run");
    return;
  }
  for (auto& r : run->Plan.Columns) {
    if (r.IsPII) engine::applyMethodToColumn(r, mode, "", {});
  }
  int64_t piiColumns = 0;
  for (const auto& r : run->Plan.Columns) piiColumns += r.IsPII && r.Enabled ? 1 : 0;
  const std::string out = in + ".out.csv";
  auto rewriter = rewrite::Factory()(in);
  anonymize::Replacer replacer({});
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto copy = engine::rewriteTabularCopy(*rewriter, *run, 7, nullptr, in, replacer, out);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!copy) {
      state.SkipWithError(copy.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(copy->Pairs.size());
  }
  const double cells = static_cast<double>(kRows * piiColumns) * state.iterations();
  state.counters["pii_columns"] = static_cast<double>(piiColumns);
  state.counters["cells_per_s"] = cells / seconds;
  state.counters["us_per_cell"] = seconds * 1e6 / cells;
  std::filesystem::remove(out);
}

void BM_TabularCopySynthetic(benchmark::State& state) { RunCopy(state, "synthetic"); }
void BM_TabularCopyReplacement(benchmark::State& state) { RunCopy(state, "replacement"); }

BENCHMARK(BM_TabularCopySynthetic)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_TabularCopyReplacement)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
