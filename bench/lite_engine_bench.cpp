// Detector throughput: Detect on 1 MB of prose and of identifier-dense text
// (single thread; prose also without gazetteers), registry build time, an
// engine's start, fuse on 100k findings, and the pattern gate on prose, on
// ~1 KB documents, new and seen, and its peak memory on a table of numbers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>

#include "lite/context_boost.h"
#include "lite/core/pattern_gate.h"
#include "lite/engine.h"
#include "lite/fusion.h"
#include "lite/recognizers/registry.h"
#include "peak_memory.h"

namespace {

using velisk::lite::Config;
using velisk::lite::Engine;
using velisk::lite::Finding;

const char* kWords[] = {
    "the",      "claim",     "was",       "reviewed", "by",        "our",      "office",
    "on",       "Monday",    "and",       "we",       "will",      "contact",  "you",
    "soon",     "regarding", "damage",    "to",       "vehicle",   "el",       "expediente",
    "fue",      "revisado",  "por",       "nuestra",  "oficina",   "durante",  "la",
    "semana",   "pasada",    "le",        "dossier",  "a",         "\xc3\xa9t\xc3\xa9", "trait\xc3\xa9",
    "par",      "notre",     "service",   "der",      "Schaden",   "wurde",    "gepr\xc3\xbc" "ft",
    "und",      "Sie",       "erhalten",  "Post",     "a",         "pr\xc3\xa1tica", "foi",
    "analisada", "pelo",     "nosso",     "setor",    "Maria",     "Lopez",    "Garcia",
    "Barcelona", "2023",     "12",        "invoice",  "amount",    "EUR",      "1.250,00",
};

std::string Prose(size_t bytes) {
  std::mt19937 rng(42);
  std::string out;
  out.reserve(bytes + 100);
  size_t in_sentence = 0;
  while (out.size() < bytes) {
    const char* w = kWords[rng() % std::size(kWords)];
    out += w;
    if (++in_sentence > 8 + rng() % 10) {
      out += rng() % 4 == 0 ? ".\n" : ". ";
      in_sentence = 0;
    } else {
      out += ' ';
    }
  }
  return out;
}

std::string Dense(size_t bytes) {
  const char* lines[] = {
      "Contact: ana.lopez@example.com, https://example.org/claims/7?id=3\n",
      "IBAN ES91 2100 0418 4502 0005 1332 BIC CAIXESBBXXX card 4111 1111 1111 1111\n",
      "Host 192.168.1.20 and fe80::1, MAC 00:1A:2B:3C:4D:5E, ref AB-123456/X1\n",
      "Account number 12345678 policy 998877665 uuid 123e4567-e89b-12d3-a456-426614174000\n",
      "Phone +34 612 345 678, DNI 12345678Z, NIE X1234567L, VAT DE136695976\n",
  };
  std::string out;
  out.reserve(bytes + 100);
  for (size_t i = 0; out.size() < bytes; ++i) out += lines[i % std::size(lines)];
  return out;
}

void Detect(benchmark::State& state, const std::string& text,
            velisk::lite::EngineOptions options = {}) {
  auto engine = Engine::New("", options);
  const auto ctx = velisk::base::Background();
  size_t found = 0;
  for (auto _ : state) {
    auto r = (*engine)->Detect(ctx, text, Config{});
    found = r->size();
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["findings"] = static_cast<double>(found);
}

void BM_DetectProse1MB(benchmark::State& state) {
  static const std::string text = Prose(1 << 20);
  Detect(state, text);
}
BENCHMARK(BM_DetectProse1MB)->Unit(benchmark::kMillisecond);

void BM_DetectProse1MBNoGazetteers(benchmark::State& state) {
  static const std::string text = Prose(1 << 20);
  Detect(state, text, velisk::lite::EngineOptions{.gazetteers = false});
}
BENCHMARK(BM_DetectProse1MBNoGazetteers)->Unit(benchmark::kMillisecond);

void BM_DetectDense1MB(benchmark::State& state) {
  static const std::string text = Dense(1 << 20);
  Detect(state, text);
}
BENCHMARK(BM_DetectDense1MB)->Unit(benchmark::kMillisecond);

void BM_RegistryBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velisk::lite::defaultRecognizers());
}
BENCHMARK(BM_RegistryBuild)->Unit(benchmark::kMillisecond);

// An engine's start: the default gazetteer pack loads in the background
// (once per process) and is not waited for here.
void BM_EngineNew(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Engine::New(""));
}
BENCHMARK(BM_EngineNew)->Unit(benchmark::kMillisecond);

void BM_Fuse100k(benchmark::State& state) {
  std::mt19937 rng(7);
  const char* types[] = {"NAME", "ADDRESS", "ID", "PHONE", "ORG", "ACCOUNT"};
  std::vector<Finding> in;
  for (int i = 0; i < 100000; ++i) {
    Finding f;
    f.Type = types[rng() % std::size(types)];
    f.Start = static_cast<int64_t>(rng() % 2000000);
    f.End = f.Start + 1 + static_cast<int64_t>(rng() % 40);
    f.Score = 0.2 + (rng() % 80) / 100.0;
    f.Source = "regex:x";
    f.Text = std::string(static_cast<size_t>(f.End - f.Start), 'x');
    in.push_back(std::move(f));
  }
  for (auto _ : state) benchmark::DoNotOptimize(velisk::lite::fuse(in, Config{}));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_Fuse100k)->Unit(benchmark::kMillisecond);

// The context boost of four sources' lists that find the same numbers of
// 1 MB of dense text (one run of digits in eight), each list boosted as it
// comes, as Detect does on a long text.
void BM_BoostSharedStarts1MB(benchmark::State& state) {
  static const std::string text = Dense(1 << 20);
  const char* digits = "0123456789";
  std::vector<std::vector<Finding>> lists(4);
  for (size_t l = 0; l < lists.size(); ++l) {
    const auto triggers = std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{"iban", "account", "ref", "tel" + std::to_string(l)});
    size_t run = 0;
    for (size_t at = text.find_first_of(digits); at != std::string::npos;
         at = text.find_first_of(digits, text.find_first_not_of(digits, at))) {
      if (run++ % 8 != 0) continue;
      Finding f;
      f.Type = "ID";
      f.Start = static_cast<int64_t>(at);
      f.End = f.Start + 1;
      f.Score = 0.3;
      f.triggers = triggers;
      lists[l].push_back(std::move(f));
    }
  }
  for (auto _ : state) {
    const velisk::lite::Scan scan(text);
    for (const std::vector<Finding>& list : lists) {
      std::vector<Finding> part = list;
      velisk::lite::boostByContext(scan, part);
      benchmark::DoNotOptimize(part.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BoostSharedStarts1MB)->Unit(benchmark::kMillisecond);

// The one-pass pattern gate alone.
void BM_GateProse1MB(benchmark::State& state) {
  static const std::string text = Prose(1 << 20);
  const auto recognizers = velisk::lite::defaultRecognizers();
  velisk::lite::PatternGate gate(recognizers);
  size_t live = 0;
  for (auto _ : state) {
    auto r = gate.Run(text);
    live = gate.size();
    if (r) {
      live = 0;
      for (size_t i = 0; i < r->spans.size(); ++i) live += r->live(i) ? 1 : 0;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["gated"] = static_cast<double>(gate.size());
  state.counters["live"] = static_cast<double>(live);
}
BENCHMARK(BM_GateProse1MB)->Unit(benchmark::kMillisecond);

template <typename F>
double Seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void PerDocument(benchmark::State& state, double seconds, size_t docs) {
  state.counters["us_per_doc"] = seconds / static_cast<double>(state.iterations() * docs) * 1e6;
}

// ~1 KB documents of prose with numbers and codes of random shapes, each
// unlike the others, as a detector meets them.
const std::vector<std::string>& ShapedDocuments() {
  static const std::vector<std::string> docs = [] {
    std::mt19937 rng(7);
    auto digits = [&](size_t n) {
      std::string d;
      for (size_t i = 0; i < n; ++i) d += static_cast<char>('0' + rng() % 10);
      return d;
    };
    std::vector<std::string> out;
    for (int k = 0; k < 200; ++k) {
      std::string doc;
      while (doc.size() < 1000) {
        doc += kWords[rng() % std::size(kWords)];
        switch (rng() % 6) {
          case 0:
            doc += " " + digits(1 + rng() % 14);
            break;
          case 1:
            doc +=
                " " + std::string(1, static_cast<char>('A' + rng() % 26)) + digits(3 + rng() % 8);
            break;
          case 2:
            doc += " " + digits(2) + "/" + digits(2) + "/" + digits(4);
            break;
          default:
            break;
        }
        doc += rng() % 12 == 0 ? ".\n" : " ";
      }
      out.push_back(std::move(doc));
    }
    return out;
  }();
  return docs;
}

// The gate over documents it has not seen: its automata build their states
// as the texts need them, which is most of its cost on new text.
void BM_GateNewDocuments(benchmark::State& state) {
  const auto recognizers = velisk::lite::defaultRecognizers();
  const auto& docs = ShapedDocuments();
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto gate = std::make_unique<velisk::lite::PatternGate>(recognizers);
    state.ResumeTiming();
    total += Seconds([&] {
      for (const std::string& d : docs) benchmark::DoNotOptimize(gate->Run(d));
    });
    state.PauseTiming();
    gate.reset();
    state.ResumeTiming();
  }
  PerDocument(state, total, docs.size());
}
BENCHMARK(BM_GateNewDocuments)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same documents again: every state they need is built.
void BM_GateSeenDocuments(benchmark::State& state) {
  const auto recognizers = velisk::lite::defaultRecognizers();
  const velisk::lite::PatternGate gate(recognizers);
  const auto& docs = ShapedDocuments();
  for (const std::string& d : docs) benchmark::DoNotOptimize(gate.Run(d));
  double total = 0;
  for (auto _ : state) {
    total += Seconds([&] {
      for (const std::string& d : docs) benchmark::DoNotOptimize(gate.Run(d));
    });
  }
  PerDocument(state, total, docs.size());
}
BENCHMARK(BM_GateSeenDocuments)->Unit(benchmark::kMillisecond);

// The gate's scratch memory on 8 MiB of numbers, one a line, where the forms
// of the expressions that tell digits apart match in every block.
void BM_GatePeakNumbers(benchmark::State& state) {
  static const std::string text = [] {
    std::mt19937 rng(3);
    std::string t;
    while (t.size() < (size_t{8} << 20)) {
      const size_t n = 9 + rng() % 8;
      for (size_t i = 0; i < n; ++i) t += static_cast<char>('0' + rng() % 10);
      t += '\n';
    }
    return t;
  }();
  const auto recognizers = velisk::lite::defaultRecognizers();
  const velisk::lite::PatternGate gate(recognizers);
  benchmark::DoNotOptimize(gate.Run(text));  // the automata are built
  double peak = 0;
  for (auto _ : state) {
    velisk::bench::ResetPeak();
    const double base = velisk::bench::RssMiB();
    benchmark::DoNotOptimize(gate.Run(text));
    peak = std::max(peak, velisk::bench::PeakMiB() - base);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_GatePeakNumbers)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each recognizer alone on the prose (after the gate, as in Detect), to find
// the expensive ones.
void Recognizer(benchmark::State& state, size_t index) {
  static const std::string text = Prose(1 << 20);
  static const auto recognizers = velisk::lite::defaultRecognizers();
  static const velisk::lite::PatternGate gate(recognizers);
  static const auto live = gate.Run(text);
  const std::vector<std::string> locales = velisk::lite::defaultLocales;
  for (auto _ : state) {
    velisk::lite::Scan scan(text, locales);
    if (live) scan.SetGate(&gate, *live);
    benchmark::DoNotOptimize(recognizers[index]->Recognize(scan));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Registered from main: the registry's own tables are set up only once
// static initialisation is over.
void RegisterRecognizers() {
  const auto recognizers = velisk::lite::defaultRecognizers();
  for (size_t i = 0; i < recognizers.size(); ++i) {
    benchmark::RegisterBenchmark(
        ("BM_RecognizerProse1MB/" + std::string(recognizers[i]->Name())).c_str(), Recognizer, i)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterRecognizers();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
