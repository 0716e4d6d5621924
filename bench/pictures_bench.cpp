// Pictures of documents through the real OCR models: a 50-page scanned PDF
// at 300 dpi (A4, grey, as img2pdf wraps a scanner's pages) and a DOCX with
// 40 photos of filled-in forms (python-docx), both made here by ImageMagick.
// Each run reads every picture (the document scan) and then writes the
// anonymised copy with covers over the values read; the counters split the
// seconds between the two. OCR runs one picture at a time under the OCR
// engine's run lock, so the reading time grows with the pages whatever the
// number of cores: that lock is the bottleneck.
//
// Peak memory is the process's resident peak during the run above what it
// held before: run one benchmark per process (--benchmark_filter) to read
// it per document.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "anonymize/replacer.h"
#include "db/temp_dir.h"
#include "extract/scan.h"
#include "jobs/store_sink.h"
#include "ocr/engine.h"
#include "ocr/ort_backend.h"
#include "peak_memory.h"
#include "rewrite/rewriter.h"
#include "run_tool.h"

namespace {

using namespace velisk;
using Clock = std::chrono::steady_clock;

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool Tool(const std::string& program, const std::vector<std::string>& args) {
  auto r = testing::RunTool(program, args);
  return r && r->code == 0;
}

// The names that differ per page, so that no page is answered from the OCR cache.
std::string Name(int i) { return "Margarethe Vollenweider-" + std::to_string(1000 + i); }

// A picture of a letter or a form: width × height pixels, rows of text
// lines, the page's name among them; grey, at the given density.
bool Picture(const std::string& path, int width, int height, int rows, int point, int i, int dpi) {
  std::vector<std::string> args = {"-size",
                                   std::to_string(width) + "x" + std::to_string(height),
                                   "xc:white",
                                   "-font",
                                   kFont,
                                   "-pointsize",
                                   std::to_string(point),
                                   "-fill",
                                   "black"};
  const std::string lines[] = {"Patient: " + Name(i), "Mail: m.vollenweider@example.com",
                               "Phone: +41 44 668 18 " + std::to_string(10 + i % 90),
                               "The meeting is on the second floor, room " + std::to_string(i)};
  const int step = (height - 2 * point) / rows;
  for (int r = 0; r < rows; ++r) {
    args.insert(
        args.end(),
        {"-annotate", "+" + std::to_string(point * 3) + "+" + std::to_string(point * 2 + r * step),
         lines[r % 4]});
  }
  args.insert(args.end(), {"-units", "PixelsPerInch", "-density", std::to_string(dpi), "-type",
                           "Grayscale", path});
  return Tool("/usr/bin/convert", args);
}

struct Inputs {
  testing::TempDir dir;
  std::string pdf, docx;
};

const Inputs& Made() {
  static const Inputs* made = [] {
    auto* in = new Inputs;
    std::vector<std::string> pages;
    for (int i = 0; i < 50; ++i) {
      pages.push_back(in->dir.Join("page" + std::to_string(i) + ".png"));
      if (!Picture(pages.back(), 2480, 3508, 30, 42, i, 300)) return in;
    }
    pages.insert(pages.end(), {"-o", in->dir.Join("scan.pdf")});
    if (Tool("/usr/bin/img2pdf", pages)) in->pdf = in->dir.Join("scan.pdf");

    std::vector<std::string> args = {"-c",
                                     "import sys, docx\n"
                                     "from docx.shared import Inches\n"
                                     "d = docx.Document()\n"
                                     "d.add_paragraph('Forms received this week.')\n"
                                     "for p in sys.argv[2:]:\n"
                                     "    d.add_picture(p, width=Inches(5))\n"
                                     "d.save(sys.argv[1])\n",
                                     in->dir.Join("forms.docx")};
    for (int i = 0; i < 40; ++i) {
      const std::string png = in->dir.Join("form" + std::to_string(i) + ".png");
      const std::string jpg = in->dir.Join("form" + std::to_string(i) + ".jpg");
      // A phone photo of a form: a little noise and JPEG, 1600 × 1200.
      if (!Picture(png, 1600, 1200, 8, 36, 100 + i, 200) ||
          !Tool("/usr/bin/convert", {png, "+noise", "Gaussian", "-quality", "85", jpg})) {
        return in;
      }
      args.push_back(jpg);
    }
    if (Tool("/usr/bin/python3", args)) in->docx = in->dir.Join("forms.docx");
    return in;
  }();
  return *made;
}

anonymize::Replacer Replacer(int pages) {
  std::vector<anonymize::Mapping> m = {
      {.Type = "EMAIL", .Original = "m.vollenweider@example.com", .Replacement = "[EMAIL_1]"}};
  for (int i = 0; i < pages; ++i) {
    m.push_back({.Type = "NAME", .Original = Name(i), .Replacement = "[NAME_1]"});
  }
  return anonymize::NewReplacer(std::move(m));
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

void Run(benchmark::State& state, const std::string& path, int pages) {
  if (path.empty()) {
    state.SkipWithError("inputs not made (ImageMagick, img2pdf, python3-docx)");
    return;
  }
  ocr::Configure([] { return ocr::NewORT(VELISK_ORT_LIB, VELISK_OCR_MODELS, ocr::Threads()); });
  jobs::DocumentRewriters();  // installs the document scan as the writers' picture reader
  const anonymize::Replacer replacer = Replacer(140);
  double ocrSeconds = 0, writeSeconds = 0, peak = 0;
  int64_t covered = 0;
  for (auto _ : state) {
    // A fresh OCR cache per run: nothing is answered from the run before.
    ocr::Configure([] { return ocr::NewORT(VELISK_ORT_LIB, VELISK_OCR_MODELS, ocr::Threads()); });
    velisk::bench::ResetPeak();
    const double base = velisk::bench::RssMiB();
    const auto start = Clock::now();
    auto scan = extract::ReadPictures(base::Background(), path, nullptr);
    ocrSeconds = Seconds(start);
    if (!scan) {
      state.SkipWithError(scan.error().message().c_str());
      return;
    }
    const auto writing = Clock::now();
    auto writer = rewrite::ForFile(path);
    auto* images = dynamic_cast<rewrite::ImageAwareRewriter*>(writer.get());
    std::filesystem::create_directories(Made().dir.Join("out"));  // the DOCX writer needs it
    const std::string dest =
        Made().dir.Join("out/copy" + std::filesystem::path(path).extension().string());
    auto out = images->RewriteWithImages(path, dest, replacer, {});
    writeSeconds = Seconds(writing);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      return;
    }
    covered = out->ImageHits;
    peak = velisk::bench::PeakMiB() - base;
  }
  state.counters["seconds"] = ocrSeconds + writeSeconds;
  state.counters["pages_per_s"] = pages / (ocrSeconds + writeSeconds);
  state.counters["ocr_s"] = ocrSeconds;
  state.counters["write_s"] = writeSeconds;
  state.counters["pictures_changed"] = static_cast<double>(covered);
  state.counters["peak_MiB"] = peak;
  ocr::Configure(nullptr);
}

void BM_ScannedPDF50Pages300dpi(benchmark::State& state) { Run(state, Made().pdf, 50); }
BENCHMARK(BM_ScannedPDF50Pages300dpi)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_DOCX40FormPhotos(benchmark::State& state) { Run(state, Made().docx, 40); }
BENCHMARK(BM_DOCX40FormPhotos)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
