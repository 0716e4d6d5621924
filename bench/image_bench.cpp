// Blur cost per megapixel: box passes cost the same at every radius.
#include <benchmark/benchmark.h>

#include <random>

#include "image/paint.h"

namespace {

using velisk::image::Image;
using velisk::image::Kind;

void BM_BlurPerMegapixel(benchmark::State& state) {
  const int radius = static_cast<int>(state.range(0));
  Image img = Image::New(2000, 1500, Kind::kRGBA);
  std::mt19937 rng(1);
  for (auto& b : img.pix) b = static_cast<uint8_t>(rng());
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) velisk::image::BoxBlur(img, img.bounds(), radius);
    benchmark::DoNotOptimize(img.pix.data());
  }
  const double mp = img.width * img.height / 1e6;
  // kIsRate divides by the elapsed seconds and kInvert takes the reciprocal, which leaves
  // milliseconds per megapixel. For 3 MP, 100 iterations in 6 s give 0.3 / 6 = 0.05, shown as 20.
  // The three rounds count together as one blur.
  state.counters["ms_per_MP"] = benchmark::Counter(
      mp * state.iterations() / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BlurPerMegapixel)->Arg(12)->Arg(60)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace
