// The detector with the named-entity sidecar on the committed model:
// throughput on prose, the added cost per ~1 KB document of a batch, the
// sidecar's ready time and its resident memory. Targets: >= 1 MB/s on one
// core; <= 5 ms added per document; ready in <= 2 s; <= 300 MB resident.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/context.h"
#include "lite/engine.h"
#include "lite/ner/ner_client.h"
#include "lite/ner/sidecar.h"

namespace {

using velisk::base::Background;
namespace lite = velisk::lite;

const char* const kSentences[] = {
    "Yesterday Margaret Thornbury met the mayor to discuss the new bridge over the river. ",
    "The committee approved the budget after a long debate about the costs of the works. ",
    "Gestern hat Jürgen Habermann in Hamburg einen Vortrag über die Energiewende gehalten. ",
    "El abogado Joaquín Ferrández presentó el recurso ante el tribunal de la ciudad. ",
    "Il dottor Giuseppe Lombardini ha firmato il referto ieri mattina in ospedale. ",
};

std::string Prose(size_t bytes) {
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) text += kSentences[i % std::size(kSentences)];
  return text;
}

// The resident peak of the sidecar this process started, in MB (0 if not found).
double SidecarPeakMB() {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string pid, comm, state;
    long ppid = 0;
    if (!(stat >> pid >> comm >> state >> ppid) || ppid != ::getpid() || comm != "(velisk-ner)")
      continue;
    std::ifstream status(e.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    }
  }
  return 0;
}

struct WithSidecar {
  std::unique_ptr<lite::Engine> engine;
  std::unique_ptr<lite::SidecarRuntime> rt;
  std::string error;
  explicit WithSidecar(bool ner) {
    auto e = lite::Engine::New("");
    engine = std::move(*e);
    if (!ner) return;
    auto started = lite::StartSidecar(Background(), VELISK_NER, VELISK_NER_MODEL, 0.35);
    if (!started) {
      error = started.error().message();
      return;
    }
    rt = std::move(*started);
    engine->AttachNER(std::make_shared<lite::NERClient>(lite::NewNERClient(rt->BaseURL(), 0.35)));
  }
};

void BM_DetectorWithSidecarProse(benchmark::State& state) {
  WithSidecar w(true);
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  const std::string text = Prose(256 << 10);
  for (auto _ : state) {
    auto found = w.engine->Detect(Background(), text, lite::Config{});
    if (!found || !w.engine->HasNER()) return state.SkipWithError("detection failed");
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["sidecar_peak_MB"] = SidecarPeakMB();
}
BENCHMARK(BM_DetectorWithSidecarProse)->Unit(benchmark::kMillisecond)->UseRealTime();

// 64 documents of about 1 KB, as --jsonl batches them; compare the two runs
// for the cost the sidecar adds per document.
void BM_BatchOf1KBDocuments(benchmark::State& state) {
  WithSidecar w(state.range(0) == 1);
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  std::vector<std::string> docs;
  for (size_t i = 0; i < 64; ++i) docs.push_back(Prose(1000 + i));
  std::vector<std::string_view> views(docs.begin(), docs.end());
  for (auto _ : state) {
    auto found = w.engine->DetectEach(Background(), views, lite::Config{});
    if (!found) return state.SkipWithError("detection failed");
    benchmark::DoNotOptimize(found);
  }
  state.counters["ms_per_doc"] =
      benchmark::Counter(double(state.iterations()) * 64 / 1000.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BatchOf1KBDocuments)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SidecarReady(benchmark::State& state) {
  for (auto _ : state) {
    auto rt = lite::StartSidecar(Background(), VELISK_NER, VELISK_NER_MODEL, 0.35);
    if (!rt) return state.SkipWithError(rt.error().what());
    state.PauseTiming();
    (*rt)->Stop();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SidecarReady)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A 50 MB text straight to the sidecar in one request: memory stays bounded.
void BM_Sidecar50MBText(benchmark::State& state) {
  auto rt = lite::StartSidecar(Background(), VELISK_NER, VELISK_NER_MODEL, 0.35);
  if (!rt) return state.SkipWithError(rt.error().what());
  lite::NERClient client = lite::NewNERClient((*rt)->BaseURL(), 0.35);
  const std::string text = Prose(50 << 20);
  for (auto _ : state) {
    auto res = client.Detect(Background(), {text});
    if (!res) return state.SkipWithError(res.error().what());
    benchmark::DoNotOptimize(res);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["sidecar_peak_MB"] = SidecarPeakMB();
}
BENCHMARK(BM_Sidecar50MBText)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
