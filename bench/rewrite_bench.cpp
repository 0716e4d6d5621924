// The format writers on large inputs, each beside a Python reference doing
// the same rewrite in the same run (rewrite_reference.py): a 200 MiB SQL dump
// and a 1M-row CSV (MB/s and peak memory), a DOCX with a 20 MiB
// document.xml, an XLSX with 500,000 cells. "ratio_vs_python" is the
// reference's time over ours. The inputs are made once in bench-data/.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "anonymize/replacer.h"
#include "base/json.h"
#include "peak_memory.h"
#include "rewrite/rewriter.h"
#include "run_tool.h"

namespace {

using namespace velisk;

// Used by both sides of the comparison. The replacements include shorter ones, one of equal length
// and a longer one, so the writers cannot count on text keeping its length.
const std::vector<std::pair<std::string, std::string>> kPairs = {
    {"Ana Ruiz", "Eva Sol"}, {"Bo Li", "Al Gu"}, {"Carla Nunes", "Ines Mar"}, {"Lund", "Malmo"}};

// The literals are joined at compile time, so VELISK_SOURCE_DIR must be defined as a quoted
// string.
const std::string kScript = VELISK_SOURCE_DIR "/bench/rewrite_reference.py";

std::string DataDir() {
  std::string dir = VELISK_BENCH_DATA;
  std::filesystem::create_directories(dir);
  return dir;
}

// The input of a kind and size, made when missing; "" when it cannot be made.
std::string Input(const std::string& kind, int64_t size, const std::string& ext) {
  // Kind and size are in the name, so a new size makes a new input. A change to how the script
  // makes its data does not: delete the old file then.
  const std::string path = DataDir() + "/rewrite-" + kind + "-" + std::to_string(size) + ext;
  if (std::filesystem::exists(path)) return path;
  // Made under another name and renamed when complete, so an interrupted run leaves no
  // half-written input to be reused. The extension is repeated at the end, as in
  // rewrite-csv-1000000.csv.part.csv.
  const std::string tmp = path + ".part" + ext;
  auto r = testing::RunTool("/usr/bin/python3", {kScript, "make", kind, tmp, std::to_string(size)},
                            std::chrono::seconds(1800));
  if (!r || r->code != 0) return "";
  std::filesystem::rename(tmp, path);
  return path;
}

// Times the writer in the loop, then runs the Python reference once on the same source, pairs and
// destination. The two run one after the other because they share dst.
void Rewrite(benchmark::State& state, const std::string& kind, int64_t size,
             const std::string& ext) {
  const std::string src = Input(kind, size, ext);
  if (src.empty()) {
    state.SkipWithError(("rewrite_reference.py make " + kind + " failed").c_str());
    return;
  }
  const std::string dst = DataDir() + "/rewrite-out" + ext;
  std::vector<anonymize::Mapping> mappings;
  base::Json pairs = base::Json::array();
  for (const auto& [o, r] : kPairs) {
    mappings.push_back({.Type = "NAME", .Original = o, .Replacement = r});
    pairs.push_back({o, r});
  }
  const anonymize::Replacer replacer = anonymize::NewReplacer(std::move(mappings));

  // Overwritten on each iteration, so the counters describe the last run. The local base does not
  // get in the way of base::DumpJson below: a name before :: is looked up among namespaces and
  // types, not variables.
  double seconds = 0, peak = 0, base = 0;
  int64_t applied = 0;
  for (auto _ : state) {
    // The peak is reset first and the level read next, so peak - base is what the rewrite added,
    // without the setup.
    bench::ResetPeak();
    base = bench::RssMiB();
    const auto start = std::chrono::steady_clock::now();
    auto res = rewrite::ForFile(src)->Rewrite(src, dst, replacer);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!res) {
      state.SkipWithError(res.error().message().c_str());
      return;
    }
    applied = res->Applied;
    peak = bench::PeakMiB();
  }
  const double mib = static_cast<double>(std::filesystem::file_size(src)) / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mib * (1 << 20)));
  state.counters["file_MiB"] = mib;
  state.counters["applied"] = static_cast<double>(applied);
  state.counters["peak_MiB"] = peak - base;

  // Outside the loop, so it adds nothing to the benchmark's time. If the script fails or prints no
  // JSON object, the Python counters are left out and the other results stand.
  auto py =
      testing::RunTool("/usr/bin/python3", {kScript, "run", kind, src, dst, base::DumpJson(pairs)},
                       std::chrono::seconds(1800));
  if (py && py->code == 0) {
    if (auto j = base::ParseJson(py->out); j && j->is_object()) {
      const double py_seconds = base::GetDouble(*j, "seconds");
      state.counters["python_s"] = py_seconds;
      state.counters["python_peak_MiB"] = base::GetDouble(*j, "max_rss_kib") / 1024.0;
      // Above 1 means the writer here was faster: 12 s in Python against 3 s gives 4. The Python
      // time is the one the script reports.
      state.counters["ratio_vs_python"] = py_seconds / seconds;
    }
  }
  std::filesystem::remove(dst);
}

// The unit of the size depends on the kind: MiB for sql and docx, rows for csv, cells for xlsx.
void BM_RewriteSQLDump(benchmark::State& state) { Rewrite(state, "sql", 200, ".sql"); }
void BM_RewriteCSV(benchmark::State& state) { Rewrite(state, "csv", 1'000'000, ".csv"); }
void BM_RewriteDOCX(benchmark::State& state) { Rewrite(state, "docx", 20, ".docx"); }
void BM_RewriteXLSX(benchmark::State& state) { Rewrite(state, "xlsx", 500'000, ".xlsx"); }

BENCHMARK(BM_RewriteSQLDump)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RewriteCSV)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RewriteDOCX)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RewriteXLSX)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
