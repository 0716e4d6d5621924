// Round trips to the stand-in sidecar with 100 KB texts: windowing, JSON and
// HTTP cost per request.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lite/ner/ner_client.h"
#include "lite/ner/sidecar.h"

namespace {

void BM_NERDetect100KB(benchmark::State& state) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "velisk-ner-bench";
  fs::create_directories(dir);
  // The sidecar is started once, before the loop, so its start-up is not part of the round-trip
  // time. The client below gets the same 0.35.
  auto rt = velisk::lite::StartSidecar(velisk::base::Background(), NER_STANDIN, dir.string(), 0.35);
  if (!rt) {
    state.SkipWithError(rt.error().what());
    return;
  }
  auto client = velisk::lite::NewNERClient((*rt)->BaseURL(), 0.35);
  std::string text;
  while (text.size() < 100 * 1024) text += "Dear Maria Lopez, the invoice for March is attached. ";
  for (auto _ : state) {
    // Windowing and copying the windows into strings are repeated inside the loop, since they
    // belong to the cost of a request.
    auto windows = velisk::lite::windowText(text);
    std::vector<std::string> texts;
    for (const auto& w : windows) texts.emplace_back(w.text);
    auto res = client.Detect(velisk::base::Background(), texts);
    if (!res) state.SkipWithError(res.error().what());
    benchmark::DoNotOptimize(res);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  (*rt)->Stop();
  // Removed only after Stop, because the sidecar was given this directory.
  fs::remove_all(dir);
}
// Wall time is used because the sidecar's work and the waiting don't show in this process's CPU
// time.
BENCHMARK(BM_NERDetect100KB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
