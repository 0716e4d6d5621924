// Store throughput on a real velisk.db in a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/random.h"
#include "db/db.h"
#include "store/store.h"
#include "tabular/value_pair.h"

namespace velisk::store {
namespace {

namespace fs = std::filesystem;

// Each benchmark function makes its own instance, so every run starts from an empty database and
// leaves no folder behind. The folder name depends only on the process ID, so two instances alive
// at once in one process would delete each other's files.
struct Fixture {
  Fixture() {
    dir = fs::temp_directory_path() / ("velisk-bench-" + std::to_string(::getpid()));
    // Clears what a process with the same ID may have left; a folder that does not exist is no
    // error here.
    fs::remove_all(dir);
    fs::create_directories(dir);
    db = std::move(*db::DB::Open(base::Background(), (dir / "velisk.db").string()));
    // The store is built on the open database, so the database must come first and outlive it.
    store = std::make_unique<Store>(*db);
  }
  ~Fixture() {
    // The order matters: the store goes before the database it uses, and both go before their
    // folder is removed. Leaving this to the member destructors would be too late, as they run
    // after this body.
    store.reset();
    db.reset();
    fs::remove_all(dir);
  }
  // Inserts a parent row under a fresh UUID, for the pairs to be stored under. The insert
  // benchmarks call it inside the timed loop, so their figures include this one extra row.
  std::string NewDocument() {
    Document d;
    d.ID = base::NewUUID();
    d.UserID = 1;
    d.OrgID = 1;
    d.OriginalName = "in.txt";
    d.OutputPath = "/out/" + d.ID;
    d.Mode = "synthetic";
    d.Model = "local";
    (void)store->InsertDocument(base::Background(), d);
    return d.ID;
  }
  fs::path dir;
  std::unique_ptr<db::DB> db;
  std::unique_ptr<Store> store;
};

std::vector<Replacement> Pairs(int n) {
  std::vector<Replacement> pairs(n);
  for (int i = 0; i < n; ++i) {
    pairs[i].EntityType = "PERSON";
    pairs[i].Original = "Original Name " + std::to_string(i);
    pairs[i].Replacement = "Replacement Name " + std::to_string(i);
    pairs[i].Generator = "faker";
  }
  return pairs;
}

// 10,000 pairs in one transaction.
void BM_InsertReplacements(benchmark::State& state) {
  Fixture f;
  auto pairs = Pairs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new document for each iteration keeps the batches under separate IDs, though the database
    // itself keeps growing during the run.
    std::string doc = f.NewDocument();
    if (!f.store->InsertReplacements(base::Background(), doc, pairs)) state.SkipWithError("insert");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertReplacements)->Arg(10000)->Unit(benchmark::kMillisecond);

// Listing 100,000 rows of one document.
void BM_ListReplacements(benchmark::State& state) {
  Fixture f;
  std::string doc = f.NewDocument();
  (void)f.store->InsertReplacements(base::Background(), doc,
                                    Pairs(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto rows = f.store->ListReplacements(base::Background(), doc);
    // The result of the insert before the loop is dropped, so this size check is also what reveals
    // that the setup failed.
    if (!rows || rows->size() != static_cast<size_t>(state.range(0))) state.SkipWithError("list");
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListReplacements)->Arg(100000)->Unit(benchmark::kMillisecond);

// The cell pairs of a large table (400,000 distinct values) written with
// their document in one statement, and read back.
std::vector<tabular::ValuePair> CellPairs(int n) {
  std::vector<tabular::ValuePair> pairs(static_cast<size_t>(n));
  // Even indexes get the name column and label, odd ones the email column and label. The values
  // follow one pattern for both, so index 1 pairs "Original Name 1" with "Replacement Name 1"
  // under "email".
  for (int i = 0; i < n; ++i) {
    pairs[static_cast<size_t>(i)] = {
        "", i % 2 ? "email" : "name", i % 2 ? "identifier/email" : "person/full_name",
        "Original Name " + std::to_string(i), "Replacement Name " + std::to_string(i)};
  }
  return pairs;
}

void BM_InsertDocumentCellPairs(benchmark::State& state) {
  Fixture f;
  const auto pairs = CellPairs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string doc = f.NewDocument();
    if (!f.store->InsertDocumentCellPairs(base::Background(), doc, pairs)) {
      state.SkipWithError("insert");
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertDocumentCellPairs)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_GetDocumentCellPairs(benchmark::State& state) {
  Fixture f;
  std::string doc = f.NewDocument();
  (void)f.store->InsertDocumentCellPairs(base::Background(), doc,
                                         CellPairs(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto pairs = f.store->GetDocumentCellPairs(base::Background(), doc);
    if (!pairs || pairs->size() != static_cast<size_t>(state.range(0))) state.SkipWithError("get");
    benchmark::DoNotOptimize(pairs);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetDocumentCellPairs)->Arg(400000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velisk::store
