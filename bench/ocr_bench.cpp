// OCR: detection post-processing on a model-sized map, and a whole A4 page
// at 300 dpi through the real models with one thread and with more.
//
// Peak memory is the process's maximum resident size so far: run one
// benchmark per process (--benchmark_filter) to read it per configuration.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <thread>

#include "base/file.h"
#include "image/codec.h"
#include "image/tool.h"
#include "ocr/detect.h"
#include "ocr/ocr.h"
#include "ocr/ort_backend.h"

namespace {

using namespace velisk;

// A 960 × 544 probability map with 300 line-like blobs (12 across, 25 down)
// over a faint noisy background.
void BM_DetectPostprocess(benchmark::State& state) {
  const int w = 960, h = 544;
  std::vector<float> map(size_t(w) * h);
  for (size_t i = 0; i < map.size(); ++i) map[i] = float((i * 2654435761u) % 1000) / 5000;
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 12; ++col) {
      const int x0 = 8 + col * 79, y0 = 6 + row * 21;
      for (int y = y0; y < y0 + 12; ++y) {
        for (int x = x0 + (y - y0) / 4; x < x0 + 64; ++x) map[size_t(y) * w + x] = 0.85f;
      }
    }
  }
  size_t boxes = 0;
  for (auto _ : state) {
    boxes = ocr::boxesFromMap(map, w, h, 2480, 1405, 0.3f, 0, false).size();
    benchmark::DoNotOptimize(boxes);
  }
  state.counters["boxes"] = static_cast<double>(boxes);
}
BENCHMARK(BM_DetectPostprocess)->Unit(benchmark::kMillisecond);

// An A4 page at 300 dpi with a letter's worth of lines, rendered once.
const ocr::Image& A4Page() {
  static const ocr::Image page = [] {
    testing::TempDir dir;
    std::vector<std::string> args = {"-size",
                                     "2480x3508",
                                     "xc:white",
                                     "-font",
                                     "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                     "-pointsize",
                                     "46",
                                     "-fill",
                                     "black"};
    const char* lines[] = {"Maria Schneider, Lindenstrasse 12, 10115 Berlin",
                           "Invoice 2024-0117 of 14 March 2024, customer number 4711-0815",
                           "please transfer the amount of 1.234,56 EUR within fourteen days",
                           "IBAN DE89 3704 0044 0532 0130 00, BIC COBADEFFXXX"};
    for (int i = 0; i < 40; ++i) {
      args.insert(args.end(), {"-annotate", "+240+" + std::to_string(300 + i * 75), lines[i % 4]});
    }
    args.push_back(dir.File("a4.png"));
    auto r = testing::RunTool("convert", args);
    auto bytes = base::ReadFile(dir.File("a4.png"));
    if (!r || !r->status.Success() || !bytes) return ocr::Image{};
    auto d = image::Decode(*bytes);
    return d ? ocr::FromImage(d->image) : ocr::Image{};
  }();
  return page;
}

void BM_RunA4(benchmark::State& state) {
  const ocr::Image& page = A4Page();
  auto backend = ocr::NewORT(VELISK_ORT_LIB, VELISK_OCR_MODELS, static_cast<int>(state.range(0)));
  if (page.W == 0 || !backend) {
    state.SkipWithError(backend ? "page not rendered" : backend.error().message().c_str());
    return;
  }
  auto engine = ocr::OCR::New(std::move(*backend));
  size_t lines = 0;
  for (auto _ : state) {
    auto r = engine->Run(page);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    lines = r->size();
  }
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["peak_MiB"] = use.ru_maxrss / 1024.0;
}
BENCHMARK(BM_RunA4)
    ->Arg(1)
    ->Arg(static_cast<int>(std::thread::hardware_concurrency()))
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace
