// The tabular road on a 100,000-row CSV (name, email, IBAN, amount): the
// plan from the heuristic classifier, then one columnar copy through the
// real executor and CSV writer, in the modes "synthetic" (three snippet
// columns through the interpreter) and "replacement" (numbered tokens, no
// snippet). Counters: cells per second over the PII cells and, for
// "synthetic", the microseconds per snippet cell (interpreter time per cell,
// writer included).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "anonymize/replacer.h"
#include "engine/tabular_run.h"
#include "peak_memory.h"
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

// A CRM export of about range(0) MB (id, name, e-mail, phone, street,
// postcode, city and a note that names the member) through the whole
// tabular road in the mode "replacement": plan, detection text, one copy.
// Counters: the input and the peak resident memory above the start in MiB,
// their ratio, and the seconds.
std::string CrmCSV(int64_t megabytes) {
  const std::string p = (std::filesystem::temp_directory_path() /
                         fmt::format("velisk-crm-bench-{}-{}.csv", ::getpid(), megabytes))
                            .string();
  const char* given[] = {"Maria", "Laura", "Jonas",  "Lukas", "Sophie", "Felix",   "Hannah",
                         "Elias", "Clara", "Niklas", "Greta", "Moritz", "Johanna", "Paul"};
  const char* family[] = {"Schneider", "Fischer", "Weber", "Becker", "Hoffmann", "Koch", "Wolf"};
  const char* ending[] = {"", "er", "mann", "berg", "feld", "hof", "bach", "stein", "dorf"};
  std::ofstream out(p);
  out << "id,name,email,phone,street,postcode,city,notes\n";
  for (int64_t i = 0; out.tellp() < megabytes << 20; ++i) {
    const char* g = given[i % 14];
    const std::string f = std::string(family[(i / 14) % 7]) + ending[(i / 98) % 9];
    out << fmt::format(
        "{},{} {},{}.{}{}@example.de,+49 170 {},Hauptstrasse {},{},Berlin,"
        "Rueckruf von {} am Montag\n",
        i + 1, g, f, g, f, i, 5550000 + i, i % 200 + 1, 10115 + i % 8000, g);
  }
  return p;
}

void BM_CrmTableRoad(benchmark::State& state) {
  const std::string in = CrmCSV(state.range(0));
  const std::string out = in + ".out.csv";
  const double input = static_cast<double>(std::filesystem::file_size(in)) / (1 << 20);
  auto rewriter = rewrite::Factory()(in);
  anonymize::Replacer replacer({});
  double seconds = 0, peak = 0;
  for (auto _ : state) {
    bench::ResetPeak();
    const double base = bench::RssMiB();
    auto t0 = std::chrono::steady_clock::now();
    auto run = engine::prepareTabular(in, "replacement", 7, "de", nullptr);
    if (!run) {
      state.SkipWithError("no tabular run");
      break;
    }
    for (auto& r : run->Plan.Columns) {
      if (r.IsPII) engine::applyMethodToColumn(r, "replacement", "", {});
    }
    benchmark::DoNotOptimize(engine::tabularDetectionText(*run).size());
    auto copy = engine::rewriteTabularCopy(*rewriter, *run, 7, nullptr, in, replacer, out);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    peak = std::max(peak, bench::PeakMiB() - base);
    if (!copy) {
      state.SkipWithError(copy.error().message().c_str());
      break;
    }
  }
  state.counters["input_MiB"] = input;
  state.counters["peak_MiB"] = peak;
  state.counters["peak_per_input"] = peak / input;
  state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
  std::filesystem::remove(in);
  std::filesystem::remove(out);
}
BENCHMARK(BM_CrmTableRoad)->Arg(10)->Arg(100)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
