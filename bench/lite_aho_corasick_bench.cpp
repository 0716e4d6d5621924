/*
 * Times building an Aho-Corasick automaton and walking about 1 MiB of text with it, by the general
 * scan and by the full transition table. Terms makes the vocabulary and TextOf scatters some of
 * those terms among filler phrases, both from fixed seeds, so runs can be compared. Each scan
 * benchmark prepares its terms, automaton and text before the loop and counts the hits.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "lite/text/aho_corasick.h"

namespace {

std::vector<std::string> Terms(size_t n) {
  std::mt19937 rng(1);
  static const char* syll[] = {"an", "ma", "ri", "lo", "pe", "ez", "sa", "ra", "jo", "el",
                               "mi", "ku", "ta", "ne", "so", "va"};
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string t;
    // Two to five syllables of two letters give 4 to 10 bytes. Only 256 two-syllable terms exist,
    // so large lists hold duplicates.
    size_t k = 2 + rng() % 4;
    for (size_t j = 0; j < k; ++j) t += syll[rng() % 16];
    // Every syllable starts with an ASCII small letter, so taking 32 away makes a capital: 'm'
    // (109) becomes 'M' (77).
    t[0] = static_cast<char>(t[0] - 32);
    out.push_back(t);
  }
  return out;
}

// 1 MiB of filler phrases, one in every `every` (about) replaced by a term.
std::string TextOf(const std::vector<std::string>& terms, unsigned every, const char* filler) {
  std::string text;
  std::mt19937 rng(2);
  while (text.size() < (1 << 20)) {
    text += rng() % every == 0 ? terms[rng() % terms.size()] : filler;
    text += ' ';
  }
  return text;
}

void BM_AhoCorasickBuild(benchmark::State& state) {
  auto terms = Terms(static_cast<size_t>(state.range(0)));
  size_t mem = 0;
  for (auto _ : state) {
    // The automaton is also destroyed inside the loop, so the time covers freeing it as well as
    // building it.
    velisk::lite::AhoCorasick ac(terms);
    mem = ac.MemoryBytes();
    benchmark::DoNotOptimize(mem);
  }
  state.counters["MiB"] = static_cast<double>(mem) / (1 << 20);
}
BENCHMARK(BM_AhoCorasickBuild)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_AhoCorasickScan(benchmark::State& state) {
  auto terms = Terms(static_cast<size_t>(state.range(0)));
  velisk::lite::AhoCorasick ac(terms);
  const std::string text = TextOf(terms, 4, "the letter was sent on");
  for (auto _ : state) {
    size_t n = 0;
    ac.ForEach(text, [&](size_t, uint32_t, uint32_t) { ++n; });
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_AhoCorasickScan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A small automaton, as the recognizers' keyword lists make, walked by its
// full transition table with ASCII capitals lowered.
void BM_AhoCorasickTableScan(benchmark::State& state) {
  auto terms = Terms(static_cast<size_t>(state.range(0)));
  // This undoes the capital from Terms: the scan lowers the text's ASCII capitals, so a term that
  // kept its own could not match.
  for (std::string& t : terms) t[0] = static_cast<char>(t[0] + 32);
  velisk::lite::AhoCorasick ac(terms);
  if (!ac.HasTable()) return state.SkipWithError("no transition table");
  const std::string text = TextOf(terms, 16, "The letter was sent on");
  for (auto _ : state) {
    size_t n = 0;
    ac.ForEachAsciiLowered(text, [&](size_t, uint32_t, uint32_t) { ++n; });
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_AhoCorasickTableScan)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
