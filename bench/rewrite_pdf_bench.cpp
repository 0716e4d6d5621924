// The PDF writer end to end on a 300-page text PDF made by LibreOffice with
// 200 pairs (verification included), the share of that time the check of
// the written file takes, and side by side the MuPDF engine's search and
// redaction (mutool run) of the same file with the same pairs. The PDF is made once and kept in the
// build folder.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "pdf/extract.h"
#include "rewrite/pdf/verify.h"
#include "rewrite/pdf/writer.h"
#include "run_tool.h"

namespace velisk::rewrite {
namespace {

namespace fs = std::filesystem;

constexpr int kNames = 200;
// LibreOffice sets about 62 of these lines on a page.
constexpr int kLines = 18'600;

const char* const kFirst[] = {"Anna",  "Boris", "Clara", "Dario", "Elena",
                              "Felix", "Greta", "Hugo",  "Irene", "Jonas"};
const char* const kLast[] = {"Berger", "Novak",  "Lindqvist", "Moreau", "Castillo",
                             "Weber",  "Kowal",  "Rossi",     "Haas",   "Petrov",
                             "Dubois", "Jansen", "Svensson",  "Costa",  "Fischer",
                             "Horvat", "Ivanov", "Keller",    "Larsen", "Meyer"};

std::string Name(int i) { return fmt::format("{} {}", kFirst[i % 10], kLast[i / 10]); }

struct Corpus {
  std::string pdf, pairs, dir, error;
  std::vector<anonymize::Mapping> mappings;
  int pages = 0;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    const fs::path dir = fs::path(VELISK_BENCH_DATA) / "rewrite-pdf";
    fs::create_directories(dir);
    c.dir = dir.string();
    const fs::path pdf = dir / "names300.pdf";
    if (!fs::exists(pdf)) {
      const fs::path txt = dir / "names300.txt";
      std::ofstream out(txt);
      for (int line = 0; line < kLines; ++line) {
        out << fmt::format("Entry {}: {} met {} on {} March about the order {}.\n", line,
                           Name(line % kNames), Name((line * 7 + 3) % kNames), line % 28 + 1,
                           line * 13 % 10000);
      }
      out.close();
      auto made = velisk::testing::ConvertWithLibreOffice({txt.string()}, "pdf", dir.string());
      if (!made) {
        c.error = made.error().message();
        return c;
      }
    }
    c.pdf = pdf.string();
    base::Json pairs = base::Json::array();
    for (int i = 0; i < kNames; ++i) {
      c.mappings.push_back(
          {.Type = "NAME", .Original = Name(i), .Replacement = fmt::format("[NAME_{}]", i + 1)});
      pairs.push_back({{"original", Name(i)}, {"replacement", fmt::format("[NAME_{}]", i + 1)}});
    }
    c.pairs = (dir / "pairs.json").string();
    std::ofstream(c.pairs) << pairs.dump();
    auto pages = pdf::ExtractPositionedText(c.pdf);
    if (!pages) {
      c.error = pages.error().message();
      return c;
    }
    c.pages = static_cast<int>(pages->size());
    return c;
  }();
  return c;
}

double PeakMiB() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_maxrss / 1024.0;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_RewritePDF(benchmark::State& state) {
  const Corpus& c = corpus();
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  const anonymize::Replacer replacer = anonymize::NewReplacer(c.mappings);
  const std::string out = c.dir + "/names300-out.pdf";
  double total = 0, verify = 0;
  int64_t applied = 0, leaks = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = RewritePDF(c.pdf, out, replacer, {});
    total += Seconds(std::chrono::steady_clock::now() - t0);
    if (!r) return state.SkipWithError(r.error().message().c_str());
    applied = r->Applied;
    leaks = r->Verification.Leaks;
    // The check alone, on the file just written, to know its share.
    state.PauseTiming();
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(verifyPDFOutput(out, replacer));
    verify += Seconds(std::chrono::steady_clock::now() - t1);
    state.ResumeTiming();
  }
  state.counters["pages"] = c.pages;
  state.counters["applied"] = static_cast<double>(applied);
  state.counters["leaks"] = static_cast<double>(leaks);
  state.counters["verify_share"] = total > 0 ? verify / total : 0;
  state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(BM_RewritePDF)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// MuPDF's page search, redaction annotations and applyRedactions on the
// same file and pairs, run as a child process; "inner_s" is the time the
// script measures itself, without the start of the process.
void BM_MuPDFRedact(benchmark::State& state) {
  const Corpus& c = corpus();
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  const std::string script = std::string(VELISK_SOURCE_DIR) + "/bench/mupdf_redact.js";
  const std::string out = c.dir + "/names300-mupdf.pdf";
  double inner = 0;
  for (auto _ : state) {
    auto r = velisk::testing::RunTool("mutool", {"run", script, c.pdf, c.pairs, out});
    if (!r || r->code != 0) {
      return state.SkipWithError(r ? r->err.c_str() : r.error().message().c_str());
    }
    inner += std::stod(r->out);
  }
  state.counters["pages"] = c.pages;
  state.counters["inner_s"] = inner / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MuPDFRedact)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace velisk::rewrite
