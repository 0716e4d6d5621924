// The replacer on large texts with many name pairs, a restoring replacer
// over text dense with "[", and typographic spellings on ligature-rich text.
// Run one configuration per process (--benchmark_filter) to read its own
// peak memory from "peak_MiB".
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "anonymize/replacer.h"
#include "anonymize/typographic.h"

namespace {

using velisk::anonymize::Mapping;

// getrusage reports ru_maxrss in KiB on Linux, so dividing by 1024 gives MiB. It is the high-water
// mark of the whole process and does not fall when memory is freed, so building the corpus counts
// towards it too.
double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Distinct capitalised "Given Family" names made of syllables.
std::vector<std::string> Names(size_t n, const std::vector<std::string>& syllables, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto word = [&] {
    std::string w;
    // Each word has two or three syllables, since rng() % 2 adds zero or one to the base of two.
    for (size_t k = 0, len = 2 + rng() % 2; k < len; ++k) w += syllables[rng() % syllables.size()];
    // Subtracting 32 turns an ASCII lower-case letter into its capital, so every syllable handed
    // in must begin with a letter from a to z.
    w[0] = static_cast<char>(w[0] - 32);
    return w;
  };
  // The loop ends only when n distinct names exist, so the syllables must allow that many. The 24
  // of kSyllables give 24² + 24³ = 14,400 words and about 207 million pairs of them, far above the
  // 100,000 asked for.
  while (out.size() < n) {
    std::string name = word() + " " + word();
    // The set keeps its own copy of the name, so the string can still be moved into the result. A
    // duplicate is dropped and another name is drawn.
    if (seen.insert(name).second) out.push_back(std::move(name));
  }
  return out;
}

const std::vector<std::string> kSyllables = {"an", "ma", "ri", "lo", "pe", "ez", "sa", "ra",
                                             "jo", "el", "mi", "ku", "ta", "ne", "so", "va",
                                             "de", "go", "li", "ba", "to", "fe", "ni", "ca"};

// Prose of the given size with one name of the list in about every 200 bytes.
std::string Prose(size_t bytes, const std::vector<std::string>& names, uint32_t seed) {
  static const char* words[] = {"the",    "letter", "was",    "sent",      "on",      "behalf",
                                "of",     "our",    "client", "regarding", "payment", "and",
                                "The",    "Court",  "agreed", "with",      "Monday",  "contract",
                                "signed", "by",     "Mr.",    "in",        "Madrid",  "office"};
  std::mt19937 rng(seed);
  std::string text;
  // The last round can pass the target by one word or name and its separator. The 64 spare bytes
  // hold that without a reallocation.
  text.reserve(bytes + 64);
  size_t since_name = 0;
  while (text.size() < bytes) {
    // The distance counts the bytes of plain words since the last name, with one byte for each
    // separator. A name follows once it passes 200.
    if (since_name > 200) {
      text += names[rng() % names.size()];
      since_name = 0;
    } else {
      const char* w = words[rng() % std::size(words)];
      text += w;
      since_name += std::strlen(w) + 1;
    }
    text += rng() % 12 == 0 ? ".\n" : " ";
  }
  // Cuts the overshoot off to give exactly the size asked for, which may split the last word or
  // name. With the ASCII syllables used here no character is split.
  text.resize(bytes);
  return text;
}

struct Corpus {
  std::vector<Mapping> pairs;
  std::string text;
};

const Corpus& NameCorpus(size_t mb, size_t pairs) {
  // Google Benchmark may enter a benchmark function several times while it settles the iteration
  // count, so each corpus is built once and kept until the process ends. References to map
  // elements stay valid when later sizes are added.
  static std::map<std::pair<size_t, size_t>, Corpus> cache;
  auto [it, added] = cache.try_emplace({mb, pairs});
  if (added) {
    // The fixed seeds, 1 for the names and 2 for the prose, give the same corpus in each run, so
    // results can be compared.
    auto names = Names(pairs, kSyllables, 1);
    for (size_t i = 0; i < names.size(); ++i) {
      it->second.pairs.push_back({.Type = "NAME",
                                  .Original = names[i],
                                  .Replacement = "[NAME_" + std::to_string(i + 1) + "]"});
    }
    it->second.text = Prose(mb << 20, names, 2);
  }
  return it->second;
}

// Called after the timed loop, so counting the candidates adds nothing to the measured time.
// PeakMiB is read last and therefore includes the memory that count needed.
void Counters(benchmark::State& state, const velisk::anonymize::Replacer& r, std::string_view text,
              int64_t matches) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["candidates"] = static_cast<double>(*r.CandidateCount(text));
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["peak_MiB"] = PeakMiB();
}

// Matches (apply false) or Apply (apply true) over one corpus.
template <bool apply>
void BM_Replace(benchmark::State& state) {
  const Corpus& c =
      NameCorpus(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
  // Built once outside the loop, so only matching or rewriting is timed. BM_NewReplacer measures
  // the construction.
  const auto r = velisk::anonymize::NewReplacer(c.pairs);
  int64_t n = 0;
  for (auto _ : state) {
    if constexpr (apply) {
      auto out = r.Apply(c.text);
      n = out->Count;
      benchmark::DoNotOptimize(out);
    } else {
      auto m = r.Matches(c.text);
      n = static_cast<int64_t>(m->size());
      benchmark::DoNotOptimize(m);
    }
  }
  Counters(state, r, c.text, n);
}

// Two text sizes by three pair counts make six configurations. Wall-clock time is used for the
// rates.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t mb : {10, 100}) {
    for (int64_t pairs : {1000, 10000, 100000}) b->Args({mb, pairs});
  }
  b->ArgNames({"MB", "pairs"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_Replace<false>)->Name("BM_Matches")->Apply(Sizes);
BENCHMARK(BM_Replace<true>)->Name("BM_Apply")->Apply(Sizes);

void BM_NewReplacer(benchmark::State& state) {
  // Only the pairs of this corpus are used, so the smallest text, 1 MB, is enough.
  const Corpus& c = NameCorpus(1, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = velisk::anonymize::NewReplacer(c.pairs);
    benchmark::DoNotOptimize(r);
  }
  state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(BM_NewReplacer)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A restoring replacer: 50k fakes "[NAME_n]" back to originals, over 10 MB
// in which every few bytes open a bracket: whole fakes, cut ones, runs of "[".
void BM_RestoringDenseBrackets(benchmark::State& state) {
  std::vector<Mapping> pairs;
  for (int i = 1; i <= 50000; ++i) {
    // The roles are reversed here: the fake stands in Original and is searched for, and the name
    // it is turned back into stands in Replacement.
    pairs.push_back({.Type = "NAME",
                     .Original = "[NAME_" + std::to_string(i) + "]",
                     .Replacement = "Person " + std::to_string(i)});
  }
  auto r = velisk::anonymize::NewReplacer(pairs);
  r.SetRestoring();
  std::mt19937 rng(3);
  std::string text;
  while (text.size() < (10u << 20)) {
    switch (rng() % 5) {
      case 0:
        text += "[NAME_" + std::to_string(1 + rng() % 50000) + "] ";
        break;
      case 1:
        // The closing bracket is left out, and every piece that can follow begins with "[", so
        // this never grows into a whole fake.
        text += "[NAME_" + std::to_string(rng() % 99999);
        break;
      case 2:
        text += "[[[[";
        break;
      case 3:
        // A fake that breaks off where a whole one begins: "[NAME_1]" starts at byte 6, inside
        // what first looked like a longer match.
        text += "[NAME_[NAME_1] ";
        break;
      default:
        text += "[x] said ";
        break;
    }
  }
  int64_t n = 0;
  for (auto _ : state) {
    auto out = r.Apply(text);
    n = out->Count;
    benchmark::DoNotOptimize(out);
  }
  Counters(state, r, text, n);
}
BENCHMARK(BM_RestoringDenseBrackets)->Unit(benchmark::kMillisecond)->UseRealTime();

// 5 MB of PDF-like text with ligatures, curly apostrophes and no-break
// spaces, and 2k mappings whose names hold ff, fi, fl and apostrophes.
void BM_TypographicSpellings(benchmark::State& state) {
  const std::vector<std::string> syllables = {"ffi", "fl", "fi", "ff", "an", "ri", "o'",
                                              "el",  "ta", "mo", "st", "ne", "ca", "lu"};
  auto names = Names(2000, syllables, 4);
  std::vector<Mapping> pairs;
  for (size_t i = 0; i < names.size(); ++i) {
    pairs.push_back(
        {.Type = "NAME", .Original = names[i], .Replacement = "[NAME_" + std::to_string(i) + "]"});
  }
  std::string plain = Prose(5u << 20, names, 5);
  std::string text;
  text.reserve(plain.size() * 11 / 10);
  std::mt19937 rng(6);
  for (size_t i = 0; i < plain.size(); ++i) {
    // compare clamps its length to the end of the string, so asking for three bytes near the end
    // simply fails to match.
    auto at = [&](std::string_view s) { return plain.compare(i, s.size(), s) == 0; };
    // Drawn anew for each byte, so the same name appears in the text both in plain letters and
    // with ligatures.
    bool swap = rng() % 2 == 0;
    // "ffi" has to be tried before "ff", which would otherwise take its first two letters. Each
    // branch advances i by one less than the letters it replaces, because the loop adds the last
    // step: 2 for "ffi", 1 for "fl".
    if (swap && at("ffi"))
      text += "\uFB03", i += 2;
    else if (swap && at("fl"))
      text += "\uFB02", i += 1;
    else if (swap && at("fi"))
      text += "\uFB01", i += 1;
    else if (swap && at("ff"))
      text += "\uFB00", i += 1;
    else if (swap && plain[i] == '\'')
      text += "\u2019";
    else if (rng() % 40 == 0 && plain[i] == ' ')
      text += "\u00A0";
    else
      text += plain[i];
  }
  size_t extra = 0;
  for (auto _ : state) {
    auto out = velisk::anonymize::TypographicSpellings(pairs, text);
    // Counts what the result holds beyond the pairs given, so it relies on the result being at
    // least as long as the input.
    extra = out.size() - pairs.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["extra_spellings"] = static_cast<double>(extra);
  state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(BM_TypographicSpellings)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
