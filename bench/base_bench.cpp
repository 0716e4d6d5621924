/*
 * Measures the throughput of UTF-8 validation on at least 1 MiB of text that mixes characters of
 * one, two and three bytes.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "base/utf8.h"

namespace {

void BM_Utf8Valid(benchmark::State& state) {
  std::string text;
  while (text.size() < (1 << 20)) text += "Señora Müller wohnt in Köln — 12 €. ";
  for (auto _ : state) benchmark::DoNotOptimize(velisk::base::utf8::Valid(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf8Valid);

}  // namespace
