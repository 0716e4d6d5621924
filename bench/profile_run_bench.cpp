// A synthetic profile run writing 12 copies of a letter of about 200 KB
// with before and after rules and a reused dictionary, on the local
// detector and a real velisk.db.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "db/db.h"
#include "engine/engines.h"
#include "jobs/profile_run.h"
#include "jobs/store_sink.h"
#include "lite/engine.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using namespace velisk;

// Letter, database, detector and profile are set up once; the loop times AnonymizeWithOptions
// alone, with the removal of its output kept off the clock.
void BM_ProfileRun12Copies(benchmark::State& state) {
  // The process id keeps benchmarks running at the same time apart, and remove_all clears what an
  // earlier process with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / fmt::format("velisk-bench-{}", ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string input = (dir / "letter.txt").string();
  {
    std::ofstream f(input, std::ios::binary);
    for (int i = 0; i < 1500; ++i) {
      f << fmt::format(
          "Dear Ana Ruiz, ACME Corp writes about order {}. Call +34 612 345 {:03} or mail "
          "jonas.weber{}@example.com. Regards, Jonas Weber\n",
          i, i % 1000, i);
    }
  }
  auto db = db::DB::Open(base::Background(), (dir / "velisk.db").string());
  if (!db) {
    state.SkipWithError(db.error().message().c_str());
    return;
  }
  // Declared after db and so destroyed before it; keep this order.
  store::Store st(**db);
  auto lite = lite::Engine::New("");
  if (!lite) {
    state.SkipWithError(lite.error().message().c_str());
    return;
  }
  auto svc = engine::LiteEngine(
      {.Store = std::make_shared<jobs::StoreSink>(st), .Rewriter = jobs::DocumentRewriters()},
      engine::NewLiteDetector(std::shared_ptr<const lite::Engine>(std::move(*lite)), "medium"));
  engine::ProfileConfig p{.ID = "bench", .Name = "Bench", .Method = "synthetic"};
  p.MethodSettings.Synthetic = {.Seed = 42, .UseExisting = true};
  // One rule for each timing, so that a run has both kinds to apply. The names in them and in the
  // dictionary entry occur on every line of the letter.
  p.Replacements = {
      {.ID = 1, .From = "ACME Corp", .To = "Client Ltd", .Timing = "before", .Enabled = true},
      {.ID = 2, .From = "Jonas Weber", .To = "Mr Unknown", .Timing = "after", .Enabled = true}};
  p.Dictionary.Entries = {{.Original = "Ana Ruiz", .Replacement = "Eva Lind"}};
  int n = 0;
  for (auto _ : state) {
    // A new folder per iteration, out0, out1 and so on, so no run meets the files of the one
    // before.
    const std::string out = (dir / fmt::format("out{}", n++)).string();
    auto res = jobs::AnonymizeWithOptions(*svc, base::Background(),
                                          {.FilePath = input,
                                           .Profile = p,
                                           .OutputDir = out,
                                           .OutputCount = 12,
                                           .NamingStyle = "hash"});
    // A run that succeeds with another number of copies also stops the benchmark, because the byte
    // count below assumes 12.
    if (!res || res->Entry.BatchPaths.size() != 12) {
      state.SkipWithError(res ? "not 12 copies" : res.error().message().c_str());
      break;
    }
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
  }
  state.counters["copies"] = 12;
  // Counts bytes written out as input size times copies: about 200 KB × 12, or 2.4 MB, per
  // iteration. The size must be read before the folder is removed.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(input)) * 12);
  fs::remove_all(dir);
}
BENCHMARK(BM_ProfileRun12Copies)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
