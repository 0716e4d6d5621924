// Text extraction on a 300-page text PDF made by LibreOffice, side by side
// with pdftotext on the same file. The PDF is made once and kept in the build
// folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "pdf/document.h"
#include "pdf/extract.h"
#include "run_tool.h"

namespace velisk::pdf {
namespace {

namespace fs = std::filesystem;

// LibreOffice sets about 42 of these lines on a page: about 300 pages.
constexpr int kLines = 12'720;

// A non-empty error means the setup failed. The benchmarks test it first and skip, since pages and
// glyphs are still 0 then, even where path is already set.
struct Corpus {
  std::string path;
  int pages = 0;
  size_t glyphs = 0;
  std::string error;
};

// Letters of several languages, numbers and punctuation.
std::string Prose() {
  const char* sentences[] = {
      "Dear Ms. Ingrid Müller, the invoice {} for the order of {} March was paid on time.",
      "Señor José García Pérez vive en la calle Mayor {}, 28013 Madrid, teléfono 91 {} 00.",
      "François Lefèvre habite au {} rue de l'Église; son numéro est le 06 12 {} 78.",
      "Grzegorz Brzęczyszczykiewicz, ul. Długa {}, Gdańsk, PESEL 440514{}58.",
      "The quarterly report lists {} items shipped and {} returned by the customers.",
  };
  std::string out;
  for (int line = 0; line < kLines; ++line) {
    out += fmt::format(fmt::runtime(sentences[line % 5]), line, line * 7 % 1000);
    out += '\n';
  }
  return out;
}

// Built on the first call and shared by the three benchmarks, which call it before their loops, so
// conversion and counting are not timed. A failure is kept as well: later benchmarks skip without
// trying again.
const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    fs::path dir = fs::path(VELISK_BENCH_DATA) / "pdf";
    fs::create_directories(dir);
    fs::path pdf = dir / "text300.pdf";
    // An existing PDF is taken as it is. After a change to Prose() or kLines the file must be
    // deleted, or the old text is still measured.
    if (!fs::exists(pdf)) {
      fs::path txt = dir / "text300.txt";
      // The unnamed stream is closed at the end of this statement, so the text is complete on disk
      // before LibreOffice opens it.
      std::ofstream(txt) << Prose();
      auto made = testing::ConvertWithLibreOffice({txt.string()}, "pdf", dir.string());
      if (!made) {
        c.error = made.error().message();
        return c;
      }
    }
    c.path = pdf.string();
    auto pages = ExtractPositionedText(c.path);
    if (!pages) {
      c.error = pages.error().message();
      return c;
    }
    c.pages = static_cast<int>(pages->size());
    for (const auto& [n, glyphs] : *pages) c.glyphs += glyphs.size();
    return c;
  }();
  return c;
}

// Such a counter is multiplied by the iterations and divided by the elapsed time: 300 pages in 10
// iterations over 2 s show as 1500 pages/s. The counts must therefore be those of one iteration.
void SetRates(benchmark::State& state, const Corpus& c) {
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(c.pages), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(c.glyphs), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["pages"] = c.pages;
}

void BM_ExtractTextPages(benchmark::State& state) {
  const Corpus& c = corpus();
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  for (auto _ : state) {
    int pages = 0;
    auto text = ExtractTextPages(c.path, pages);
    benchmark::DoNotOptimize(text);
  }
  SetRates(state, c);
}
BENCHMARK(BM_ExtractTextPages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PositionedTextOpenDocument(benchmark::State& state) {
  const Corpus& c = corpus();
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  // Opened once ahead of the loop, so opening is left out of the time, unlike in
  // BM_ExtractTextPages, which passes the path on every iteration.
  auto doc = readContext(c.path);
  if (!doc) return state.SkipWithError(doc.error().message().c_str());
  for (auto _ : state) {
    auto pages = ExtractPositionedTextFromContext(**doc);
    benchmark::DoNotOptimize(pages);
  }
  SetRates(state, c);
}
BENCHMARK(BM_PositionedTextOpenDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Pdftotext(benchmark::State& state) {
  const Corpus& c = corpus();
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  for (auto _ : state) {
    // The final "-" sends the text to standard output, where RunTool collects it. Starting the
    // process is part of the measured time.
    auto r = testing::RunTool("pdftotext", {"-raw", "-enc", "UTF-8", c.path, "-"});
    if (!r || r->code != 0) return state.SkipWithError("pdftotext failed");
    benchmark::DoNotOptimize(r->out);
  }
  SetRates(state, c);
}
// Real time is needed here: the work happens in a child process, which the CPU time of this
// process does not include.
BENCHMARK(BM_Pdftotext)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velisk::pdf
