// The 16 label-anchored recognizers on 1 MB of label-dense text.
#include <benchmark/benchmark.h>

#include <string>

#include "lite/recognizers/labelled.h"

namespace {

void BM_LabelledRecognizers(benchmark::State& state) {
  static const char* lines[] = {
      "Policy: AB-2019-0042, claim 77812 opened on the 3rd.\n",
      "Su expediente: 2023/EXP/4411 y el pedido nº 4411.\n",
      "Sort code: 20-00-00, Account no. 12345678.\n",
      "The conference about references was held in room 12.\n",
      "password: Tr0ub4dor&3 and CVV 123, expiry 09/27.\n",
      "Kundennummer: KD-99812; Aktenzeichen 4 O 123/19.\n",
  };
  std::string text;
  // The modulus must match the six entries above; a larger one would read past the array.
  for (size_t i = 0; text.size() < (1 << 20); ++i) text += lines[i % 6];
  auto recs = velisk::lite::labelledRecognizers();
  // Left empty, so the Scan names no locale.
  std::vector<std::string> locales;
  for (auto _ : state) {
    velisk::lite::Scan scan(text, locales);
    size_t n = 0;
    // The recognizers are called one after another on a shared Scan and their raw counts added, so
    // a stretch of text found by two of them counts twice.
    for (const auto& r : recs) n += r->Recognize(scan).size();
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LabelledRecognizers)->Unit(benchmark::kMillisecond);

}  // namespace
