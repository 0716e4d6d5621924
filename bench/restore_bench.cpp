// The exact restore of a 50 MB text anonymised with 100k synthetic name
// pairs: inversion, the restoring replacer, the plain-text writer, the hash
// and the document row in a real velisk.db. Reports MiB/s of text, the
// values restored and the peak resident memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/db.h"
#include "engine/service.h"
#include "peak_memory.h"
#include "restore/restore.h"
#include "restore/store_sink.h"
#include "rewrite/adapter.h"
#include "store/store.h"

namespace {

using velisk::anonymize::Mapping;

// Distinct "Given Family" names made of syllables.
std::vector<std::string> Names(size_t n, uint32_t seed) {
  static const char* syllables[] = {"an", "ma", "ri", "lo", "pe", "ez", "sa", "ra",
                                    "jo", "el", "mi", "ku", "ta", "ne", "so", "va"};
  // mt19937 gives the same sequence for a seed on every platform, and plain remainders are used
  // instead of library distributions, so the names are the same on each run.
  std::mt19937 rng(seed);
  std::set<std::string> seen;
  std::vector<std::string> out;
  auto word = [&] {
    std::string w;
    // Two to four syllables, hence four to eight letters; len is drawn once, at the start of the
    // loop. The 16 must match the size of the syllable table.
    for (size_t k = 0, len = 2 + rng() % 3; k < len; ++k) w += syllables[rng() % 16];
    // ASCII upper case, as in 'm' 109 to 'M' 77. It relies on all syllables starting with a small
    // letter.
    w[0] = static_cast<char>(w[0] - 32);
    return w;
  };
  // Repeated names are dropped and drawn again. This ends because two words of up to four
  // syllables give far more combinations than the 200,000 names asked for.
  while (out.size() < n) {
    std::string name = word() + " " + word();
    if (seen.insert(name).second) out.push_back(std::move(name));
  }
  return out;
}

void BM_RestoreExact(benchmark::State& state) {
  const size_t kBytes = 50u << 20;
  const size_t kPairs = 100000;
  const std::vector<std::string> originals = Names(kPairs, 1);
  // Twice as many fakes as pairs, so the search below cannot run off the end: the names are
  // distinct, so at most 100,000 of them can equal an original, which leaves 100,000 to use.
  const std::vector<std::string> fakes = Names(kPairs * 2, 2);
  std::vector<Mapping> pairs;
  std::set<std::string> used(originals.begin(), originals.end());
  for (size_t i = 0, f = 0; i < kPairs; ++i) {
    while (used.contains(fakes[f])) ++f;
    // Moving f on gives every pair its own replacement, and the check above keeps it from being an
    // original too. Each fake in the text thus leads back to one name.
    pairs.push_back({.Type = "NAME", .Original = originals[i], .Replacement = fakes[f++]});
  }

  // The anonymised text: prose with one fake in about every 200 bytes.
  static const char* words[] = {"the", "letter", "was",       "sent",    "on",  "behalf", "of",
                                "our", "client", "regarding", "payment", "and", "signed", "by"};
  std::mt19937 rng(3);
  std::string text;
  text.reserve(kBytes + 64);
  while (text.size() < kBytes) {
    for (int k = 0; k < 28; ++k) (text += words[rng() % 14]) += ' ';
    (text += pairs[rng() % kPairs].Replacement) += ". ";
  }

  const std::string dir = std::filesystem::temp_directory_path() / "velisk-restore-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/out");
  const std::string input = dir + "/letter__001.txt";
  std::ofstream(input, std::ios::binary) << text;
  // clear() alone keeps the 50 MiB buffer. It is given up before the baseline is read, so that
  // this copy of the text does not blur the memory figure.
  text.clear();
  text.shrink_to_fit();

  auto db = velisk::db::DB::Open(velisk::base::Background(), dir + "/velisk.db");
  if (!db) {
    state.SkipWithError(db.error().message().c_str());
    return;
  }
  velisk::store::Store st(**db);
  velisk::engine::Service svc =
      velisk::engine::NewWithModelTag(nullptr, {}, std::make_shared<velisk::restore::StoreSink>(st),
                                      velisk::rewrite::Factory(), "", false);
  velisk::restore::DeanonymizeOptions o{
      .FilePath = input, .Pairs = pairs, .OutputDir = dir + "/out"};

  // Reset once, after all the setup, so the reported peak is the highest over all iterations above
  // what the pairs and the database already held.
  velisk::bench::ResetPeak();
  const double base = velisk::bench::RssMiB();
  int64_t applied = 0;
  for (auto _ : state) {
    auto res = velisk::restore::DeanonymizeExact(velisk::base::Background(), svc, o);
    if (!res) {
      state.SkipWithError(res.error().message().c_str());
      break;
    }
    applied = res->Applied;
    // Removes the restored file so that copies do not pile up; this is inside the timed part.
    std::filesystem::remove(res->Entry.OutputPath);
  }
  // Uses the target size; the text itself runs over it by less than one round of the filling loop.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
  state.counters["restored"] = static_cast<double>(applied);
  state.counters["peak_MiB"] = velisk::bench::PeakMiB() - base;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RestoreExact)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
