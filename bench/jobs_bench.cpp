// The whole-document job without a model: a 5 MB text holding 2,000
// distinct names, from extraction to the document row, on the local
// detector. Counters give the time by stage; "overhead_ms" is the job's
// time outside detection (extraction, passes, Replacer, rewrite, hash,
// row, report).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "base/context.h"
#include "db/db.h"
#include "engine/engines.h"
#include "jobs/job.h"
#include "jobs/store_sink.h"
#include "lite/engine.h"
#include "peak_memory.h"
#include "store/store.h"

namespace {

using namespace velisk;
namespace fs = std::filesystem;

const char* kGiven[] = {"Ana",   "Jonas", "Marta", "Lukas", "Sofia",
                        "Pablo", "Elena", "Tomas", "Clara", "Mateo"};
const char* kFamily[] = {"Ruiz",   "Weber", "Garcia", "Novak", "Lindqvist",
                         "Moreau", "Rossi", "Keller", "Silva", "Horvat"};

std::string Corpus(size_t bytes, int names) {
  std::string text;
  text.reserve(bytes + 200);
  for (int i = 0; text.size() < bytes; ++i) {
    const int n = i % names;
    text += fmt::format("On the {}th the committee met with {} {}. {}-{} to review file {}. ",
                        i % 28 + 1, kGiven[n % 10], static_cast<char>('A' + n / 1000),
                        kFamily[(n / 10) % 10], kFamily[(n / 100) % 10], n);
    text += "The minutes were read, the budget was approved and the next meeting set.\n";
  }
  return text;
}

void BM_JobText5MB(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("velisk-jobs-bench-{}", getpid());
  fs::create_directories(dir);
  const std::string input = (dir / "minutes.txt").string();
  std::ofstream(input) << Corpus(5 << 20, 2000);
  auto db = db::DB::Open(base::Background(), (dir / "velisk.db").string());
  if (!db) {
    state.SkipWithError(db.error().message().c_str());
    return;
  }
  store::Store st(**db);
  auto lite = lite::Engine::New("");
  auto detector =
      engine::NewLiteDetector(std::shared_ptr<const lite::Engine>(std::move(*lite)), "medium");
  auto svc = engine::LiteEngine(
      {.Store = std::make_shared<jobs::StoreSink>(st), .Rewriter = jobs::DocumentRewriters()},
      detector);
  bench::ResetPeak();
  jobs::Result last;
  for (auto _ : state) {
    auto res = jobs::AnonymizeInternal(*svc, base::Background(), input, "", "replacement", nullptr,
                                       nullptr, nullptr, (dir / "out").string(), false, false);
    if (!res) {
      state.SkipWithError(res.error().message().c_str());
      break;
    }
    last = std::move(*res);
  }
  const auto& r = last.Report;
  state.counters["pairs"] = static_cast<double>(last.Mappings.size());
  state.counters["extract_ms"] = static_cast<double>(r.ExtractMs);
  state.counters["detect_ms"] = static_cast<double>(last.DetectMs);
  state.counters["rewrite_ms"] = static_cast<double>(r.RewriteMs);
  state.counters["total_ms"] = static_cast<double>(r.TotalMs);
  state.counters["overhead_ms"] = static_cast<double>(r.TotalMs - last.DetectMs);
  state.counters["peak_MiB"] = bench::PeakMiB();
  fs::remove_all(dir);
}
BENCHMARK(BM_JobText5MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
