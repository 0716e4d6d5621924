// Line location on a full-page scan, region blurs at the largest radius, and
// the Catmull-Rom reduction of a picture for a vision model.
#include <benchmark/benchmark.h>

#include "image/paint.h"
#include "image/resize.h"
#include "imagesynth/glyphs.h"
#include "imagesynth/synth.h"
#include "pdf/image_redact.h"

namespace velisk::imagesynth {
namespace {

// All lines fit on the page: the last baseline is 120 + 49 × 58 = 2962, below the height of 3000.
constexpr int kW = 4000, kH = 3000, kLines = 50, kPitch = 58, kEm = 36;

// Answers every which-line question with the first box, at no cost.
class FirstBox : public VisionModel {
 public:
  base::Result<std::string> Chat(const base::Context&, chat::ChatRequest,
                                 const chat::DeltaFunc&) override {
    return std::string("{\"box\": 1}");
  }
};

struct Scan {
  image::Image page;
  std::vector<anonymize::ImageRegion> regions;
};

const Scan& PageScan() {
  // Drawn once on first use and then shared by the benchmarks here, so none of them may change it.
  static const Scan scan = [] {
    Scan s;
    s.page = image::Image::New(kW, kH, image::Kind::kRGBA);
    image::Fill(s.page, s.page.bounds(), {250, 250, 247, 255});
    auto font = *Font::Open(FontPath("DejaVuSans.ttf"));
    const std::string text =
        "Invoice 2024-117 for Johanna Berger, Lindenweg 12, 10115 Berlin, account "
        "DE89 3704 0044 0532 0130 00, due within thirty days of receipt.";
    for (int i = 0; i < kLines; ++i) {
      const int baseline = 120 + i * kPitch;
      font->Draw(s.page, text, 150, baseline, kEm, {20, 20, 25, 255});
      // The name, as a vision model would box it: roughly.
      const int x0 = 150 + font->Width("Invoice 2024-117 for ", kEm);
      const int w = font->Width("Johanna Berger", kEm);
      // Regions are fractions of the page, not pixels. The box leaves 8 pixels on either side of
      // the name and runs from one em above the baseline to 9 pixels below it. On the first line Y
      // is 84 / 3000 = 0.028 and H is 45 / 3000 = 0.015.
      s.regions.push_back({.X = (x0 - 8) / double(kW),
                           .Y = (baseline - kEm) / double(kH),
                           .W = (w + 16) / double(kW),
                           .H = (kEm * 5 / 4) / double(kH),
                           .Text = "Johanna Berger",
                           .Type = "NAME"});
    }
    return s;
  }();
  return scan;
}

void BM_LocateRegions50(benchmark::State& state) {
  const Scan& scan = PageScan();
  FirstBox vision;
  for (auto _ : state) {
    // A new object per iteration, so nothing it might keep from one round can shorten the next.
    // Its construction is part of the measured time.
    ImageSynth s(Engine{.vision = &vision}, "scan.png", false);
    auto located = s.locateRegions(base::Background(), "image", scan.page, scan.regions);
    benchmark::DoNotOptimize(located);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_LocateRegions50)->Unit(benchmark::kMillisecond);

void BM_BlurRegionRadius80(benchmark::State& state) {
  // A copy, because the blur paints in place and the shared scan must stay as drawn. From the
  // second iteration on, the region is already blurred.
  image::Image page = PageScan().page;
  const image::Rect r{500, 500, 1500, 1400};  // min side / 5 = 180, held at 80
  for (auto _ : state) {
    pdf::BlurRegion(page, r);
    benchmark::ClobberMemory();
  }
  // Items are pixels, 1000 × 900 = 900,000 per iteration.
  state.SetItemsProcessed(state.iterations() * int64_t(r.Width()) * r.Height());
}
BENCHMARK(BM_BlurRegionRadius80)->Unit(benchmark::kMillisecond);

void BM_CatmullRom2048To896(benchmark::State& state) {
  // The first reduction happens outside the loop. The page, 2048 × 1536 and 896 × 672 all have a
  // ratio of 4:3, so nothing is distorted.
  const image::Image src = image::Resize(PageScan().page, 2048, 1536);
  for (auto _ : state) {
    benchmark::DoNotOptimize(image::Resize(src, 896, 672));
  }
}
BENCHMARK(BM_CatmullRom2048To896)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velisk::imagesynth
