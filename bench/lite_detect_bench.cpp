// The detector stage by stage on dense text made from the evaluation corpus
// (its documents concatenated and repeated to VELISK_BENCH_MB, default 20 MB),
// with one RE2 pass of the e-mail pattern over the same text as the baseline
// of this run: every benchmark reports "x_re2", its time over the baseline's
// (BM_DetectDense also "x_re2_beside", over a baseline pass beside each run).
// Also the whole Detect with its peak memory, on ordinary prose of the same
// size, and the per-document cost on the corpus' ~1 KB documents, on
// documents never met and on a one-line text.
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "lite/context_boost.h"
#include "lite/core/pattern_gate.h"
#include "lite/engine.h"
#include "lite/ensemble.h"
#include "lite/expand.h"
#include "lite/fusion.h"
#include "lite/lexicon/gazetteer.h"
#include "lite/recognizers/labelled.h"
#include "lite/recognizers/registry.h"
#include "lite/recognizers/stages.h"
#include "corpus.h"
#include "peak_memory.h"

namespace {

namespace lite = velisk::lite;
using Clock = std::chrono::steady_clock;

const std::vector<std::string>& Docs() {
  static const std::vector<std::string> docs = velisk::bench::CorpusTexts();
  return docs;
}

const std::string& Dense() {
  static const std::string text = [] {
    const char* mb = std::getenv("VELISK_BENCH_MB");
    const size_t bytes = static_cast<size_t>(mb ? std::atof(mb) : 20) << 20;
    return velisk::bench::DenseText(Docs(), bytes);
  }();
  return text;
}

const lite::Engine& TheEngine() {
  static const std::unique_ptr<lite::Engine> engine = [] {
    auto e = lite::Engine::New("");
    e.value()->gazetteers();  // wait for the default pack
    return std::move(*e);
  }();
  return *engine;
}

const std::vector<std::string>& Active() {
  static const std::vector<std::string> active = TheEngine().activeLocales(Dense(), lite::Config{});
  return active;
}

template <typename F>
double Seconds(F&& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Seconds of one RE2 e-mail pass over text, least of three.
double BaselinePass(const std::string& text) {
  static const RE2 email(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})");
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    size_t n = 0;
    best = std::min(best, Seconds([&] {
                      re2::StringPiece in(text);
                      while (RE2::FindAndConsume(&in, email)) ++n;
                    }));
    benchmark::DoNotOptimize(n);
  }
  return best;
}

// The baseline pass as measured once, before the first benchmark that asks.
double BaselineSeconds() {
  static const double s = BaselinePass(Dense());
  return s;
}

void Report(benchmark::State& state, double seconds, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["x_re2"] = seconds / static_cast<double>(state.iterations()) / BaselineSeconds() *
                            static_cast<double>(Dense().size()) / static_cast<double>(bytes);
  state.counters["MB_per_s"] =
      static_cast<double>(bytes) * static_cast<double>(state.iterations()) / seconds / 1e6;
}

// Runs stage on each iteration, timing only stage (setup runs untimed).
template <typename Setup, typename Stage>
void Timed(benchmark::State& state, Setup&& setup, Stage&& stage) {
  if (Dense().empty()) return state.SkipWithError("no evaluation corpus beside the repository");
  Active();  // the engine, its pack and the locales are made before timing
  double total = 0;
  for (auto _ : state) {
    auto input = setup();
    const double s = Seconds([&] { stage(input); });
    state.SetIterationTime(s);
    total += s;
  }
  Report(state, total, Dense().size());
}

void BM_BaselineRE2Email(benchmark::State& state) {
  static const RE2 email(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})");
  Timed(
      state, [] { return 0; },
      [](int) {
        re2::StringPiece in(Dense());
        size_t n = 0;
        while (RE2::FindAndConsume(&in, email)) ++n;
        benchmark::DoNotOptimize(n);
      });
}

void BM_Locales(benchmark::State& state) {
  Timed(
      state, [] { return 0; },
      [](int) { benchmark::DoNotOptimize(TheEngine().activeLocales(Dense(), lite::Config{})); });
}

const lite::PatternGate& Gate() {
  static const lite::PatternGate gate(TheEngine().recognizers());
  return gate;
}

void BM_PatternGate(benchmark::State& state) {
  Timed(
      state, [] { return 0; }, [](int) { benchmark::DoNotOptimize(Gate().Run(Dense())); });
}

// A scan of the dense text with the gate's answer.
std::unique_ptr<lite::Scan> GatedScan() {
  auto scan = std::make_unique<lite::Scan>(Dense(), Active());
  static const auto live = Gate().Run(Dense());
  if (live) scan->SetGate(&Gate(), *live);
  return scan;
}

// Makes the scan's shared context words and line index (the families'
// pre-checks read the digit and capital runs as far as they need).
void FillTables(const std::unique_ptr<lite::Scan>& scan) {
  scan->AnyWordIn({"vat"});  // the gate's pass over the context words
  scan->LineStart(0);
}

std::unique_ptr<lite::Scan> ReadyScan() {
  auto scan = GatedScan();
  FillTables(scan);
  return scan;
}

void BM_ScanTables(benchmark::State& state) { Timed(state, GatedScan, FillTables); }

// As runRecognizers: r runs when the active locales allow it.
bool Allowed(const lite::Recognizer& r, const std::vector<std::string>& active) {
  const auto& only = r.Locales();
  return only.empty() || std::ranges::any_of(active, [&](const std::string& l) {
           return std::ranges::find(only, l) != only.end();
         });
}

// The families' names, in the registry's order.
constexpr const char* kFamilies[] = {"01_generic", "02_id",       "03_extra_id", "04_plate",
                                     "05_bank",    "06_labelled", "07_phone",    "08_date",
                                     "09_address", "10_org",      "11_name",     "12_table"};

// The registry split into its families at their first recognizer's name.
std::map<std::string, std::vector<const lite::Recognizer*>>& Families() {
  static std::map<std::string, std::vector<const lite::Recognizer*>> families = [] {
    const std::map<std::string_view, std::string> first = {
        {"email", "01_generic"},  {"es_dni", "02_id"},           {"es_dni_dotted", "03_extra_id"},
        {"es_plate", "04_plate"}, {"es_ccc", "05_bank"},         {"ref_labelled", "06_labelled"},
        {"phone", "07_phone"},    {"date", "08_date"},           {"address", "09_address"},
        {"org", "10_org"},        {"honorific_name", "11_name"}, {"table", "12_table"}};
    std::map<std::string, std::vector<const lite::Recognizer*>> out;
    std::string family = "01_generic";
    // The engine's own recognizers: the gate knows their patterns by address.
    for (const lite::RecognizerPtr& r : TheEngine().recognizers()) {
      if (auto it = first.find(r->Name()); it != first.end()) family = it->second;
      out[family].push_back(r.get());
    }
    return out;
  }();
  return families;
}

void BM_Family(benchmark::State& state, const std::string& family) {
  // As runRecognizers: only the recognizers the active locales allow.
  std::vector<const lite::Recognizer*> run;
  for (const lite::Recognizer* r : Families()[family]) {
    if (Allowed(*r, Active())) run.push_back(r);
  }
  Timed(state, ReadyScan, [&](const std::unique_ptr<lite::Scan>& scan) {
    for (const lite::Recognizer* r : run) benchmark::DoNotOptimize(r->Recognize(*scan));
  });
}

// The labelled family's shared first step: the label-stem hits.
void BM_LabelStems(benchmark::State& state) {
  size_t hits = 0;
  Timed(
      state, [] { return 0; },
      [&](int) {
        const lite::stemHits h = lite::stemHitsFor(Dense());
        hits = 0;
        for (const auto& [stem, at] : h) hits += at.size();
      });
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_NameModel(benchmark::State& state) {
  Timed(
      state, [] { return 0; },
      [](int) { benchmark::DoNotOptimize(TheEngine().nameModelFindings(Dense(), Active())); });
}

// The name model's own peak over what it keeps: its working memory.
void BM_NameModelPeak(benchmark::State& state) {
  if (Dense().empty()) return state.SkipWithError("no evaluation corpus beside the repository");
  Active();
  double total = 0, peak = 0, kept = 0;
  for (auto _ : state) {
    velisk::bench::ResetPeak();
    const double base = velisk::bench::RssMiB();
    std::vector<lite::Finding> found;
    const double s = Seconds([&] { found = TheEngine().nameModelFindings(Dense(), Active()); });
    peak = std::max(peak, velisk::bench::PeakMiB() - base);
    kept = velisk::bench::RssMiB() - base;
    state.SetIterationTime(s);
    total += s;
  }
  Report(state, total, Dense().size());
  state.counters["peak_MiB"] = peak;
  state.counters["kept_MiB"] = kept;
}

void BM_Gazetteers(benchmark::State& state) {
  Timed(
      state, [] { return 0; },
      [](int) { benchmark::DoNotOptimize(TheEngine().gazetteers()->Recognize(Dense())); });
}

// Every finding before the score adjustments, as Detect has them.
const std::vector<lite::Finding>& Raw() {
  static const std::vector<lite::Finding> raw = [] {
    auto scan = ReadyScan();
    auto found = lite::runRecognizers(velisk::base::Background(), TheEngine().recognizers(), *scan);
    auto gaz = TheEngine().gazetteers()->Recognize(Dense());
    found.insert(found.end(), gaz.begin(), gaz.end());
    auto names = TheEngine().nameModelFindings(Dense(), Active());
    found.insert(found.end(), names.begin(), names.end());
    return found;
  }();
  return raw;
}

lite::Config Defaults() {
  lite::Config cfg;
  cfg.Threshold = 0.35;
  return cfg;
}

// The steps between the recognizers and expansion: boost, common-word
// demotion, street filter, ensemble + fusion.
std::vector<lite::Finding> AdjustAndFuse(const lite::Scan& scan, std::string_view text,
                                         const std::vector<std::string>& active,
                                         std::vector<lite::Finding> found) {
  lite::boostByContext(scan, found);
  lite::demoteCommonWords(found, active);
  lite::dropStreetNames(text, found);
  return lite::fuse(lite::applyEnsemble(std::move(found), Defaults()), Defaults());
}

// The findings after the first `steps` of the adjustments that follow the
// recognizers: boost, common-word demotion, street filter, ensemble + fusion.
std::vector<lite::Finding> Adjusted(int steps) {
  std::vector<lite::Finding> found = Raw();
  if (steps <= 0) return found;
  lite::boostByContext(*ReadyScan(), found);
  if (steps <= 1) return found;
  lite::demoteCommonWords(found, Active());
  if (steps <= 2) return found;
  lite::dropStreetNames(Dense(), found);
  if (steps <= 3) return found;
  return lite::fuse(lite::applyEnsemble(std::move(found), Defaults()), Defaults());
}

// One adjustment step alone, on the findings the steps before it leave.
template <typename Step>
void BM_AdjustStep(benchmark::State& state, int before, Step step) {
  static std::map<int, std::vector<lite::Finding>> inputs;
  if (!inputs.contains(before)) inputs[before] = Adjusted(before);
  struct Input {
    std::unique_ptr<lite::Scan> scan;
    std::vector<lite::Finding> found;
  };
  Timed(
      state,
      [&] {
        return Input{ReadyScan(), inputs[before]};
      },
      [&](Input& in) { step(*in.scan, in.found); });
}

void BM_BoostAndFusion(benchmark::State& state) {
  BM_AdjustStep(state, 0, [](const lite::Scan& scan, std::vector<lite::Finding>& found) {
    benchmark::DoNotOptimize(AdjustAndFuse(scan, Dense(), Active(), std::move(found)));
  });
}

// Fused findings, as name expansion receives them.
const std::vector<lite::Finding>& Fused() {
  static const std::vector<lite::Finding> fused = Adjusted(4);
  return fused;
}

// A copy of the fused list as Detect hands it to expansion: fusion keeps the
// storage of every finding it was given, so appending does not move them.
std::vector<lite::Finding> FusedWithRoom() {
  std::vector<lite::Finding> out;
  out.reserve(Raw().size());
  out.insert(out.end(), Fused().begin(), Fused().end());
  return out;
}

// Expansion's additions with the fused list, as the second fusion receives them.
const std::vector<lite::Finding>& Expanded() {
  static const std::vector<lite::Finding> expanded =
      lite::expandSurfaceForms(Dense(), Fused(), Active());
  return expanded;
}

void BM_ExpandAndAssembly(benchmark::State& state) {
  Timed(
      state, FusedWithRoom,
      [](std::vector<lite::Finding>& fused) {
        const size_t before = fused.size();
        fused = lite::expandSurfaceForms(Dense(), std::move(fused), Active());
        if (fused.size() != before)
          fused = lite::fuseAdded(std::move(fused), before, Defaults());
        const lite::Config cfg = Defaults();
        std::erase_if(fused,
                      [&](const lite::Finding& f) { return !lite::keptBySensitivity(f, cfg); });
        auto byStart = [](const lite::Finding& a, const lite::Finding& b) {
          return a.Start < b.Start;
        };
        if (!std::is_sorted(fused.begin(), fused.end(), byStart))
          std::stable_sort(fused.begin(), fused.end(), byStart);
        benchmark::DoNotOptimize(fused);
      });
}

void BM_Expand(benchmark::State& state) {
  Timed(
      state, FusedWithRoom,
      [](std::vector<lite::Finding>& fused) {
        benchmark::DoNotOptimize(lite::expandSurfaceForms(Dense(), std::move(fused), Active()));
      });
}

void BM_SecondFusion(benchmark::State& state) {
  Timed(
      state, [] { return Expanded(); },
      [](std::vector<lite::Finding>& found) {
        benchmark::DoNotOptimize(lite::fuseAdded(std::move(found), Fused().size(), Defaults()));
      });
}

void BM_DetectDense(benchmark::State& state) {
  if (Dense().empty()) return state.SkipWithError("no evaluation corpus beside the repository");
  const lite::Engine& engine = TheEngine();
  BaselineSeconds();
  double total = 0;
  double peak = 0;
  double lastPeak = 0;  // the first run also fills the expressions' caches, which are kept
  double baselines = 0;  // the baseline pass beside each run, as a shared machine drifts
  size_t found = 0;
  for (auto _ : state) {
    baselines += BaselinePass(Dense());  // untimed: the time is set by hand
    velisk::bench::ResetPeak();
    const double base = velisk::bench::RssMiB();
    const double s =
        Seconds([&] { found = engine.Detect(velisk::base::Background(), Dense(), {})->size(); });
    lastPeak = velisk::bench::PeakMiB() - base;
    peak = std::max(peak, lastPeak);
    state.SetIterationTime(s);
    total += s;
  }
  Report(state, total, Dense().size());
  state.counters["x_re2_beside"] = total / baselines;
  state.counters["findings"] = static_cast<double>(found);
  state.counters["peak_MiB"] = peak;
  state.counters["peak_x_input"] = peak * (1 << 20) / static_cast<double>(Dense().size());
  state.counters["last_peak_x_input"] =
      lastPeak * (1 << 20) / static_cast<double>(Dense().size());
}

// Ordinary prose (ProseText) of the dense text's size in one Detect call, its
// engine warmed on the corpus; "x_re2" is over a baseline pass over the prose
// beside each run.
void BM_DetectProse(benchmark::State& state) {
  static const std::string prose = velisk::bench::ProseText(std::max<size_t>(Dense().size(), 1));
  if (prose.empty()) return state.SkipWithError("no licence texts in /usr/share/common-licenses");
  const lite::Engine& engine = TheEngine();
  for (const std::string& d : Docs())
    benchmark::DoNotOptimize(engine.Detect(velisk::base::Background(), d, {}));
  double total = 0, baselines = 0;
  size_t found = 0;
  for (auto _ : state) {
    baselines += BaselinePass(prose);
    const double s =
        Seconds([&] { found = engine.Detect(velisk::base::Background(), prose, {})->size(); });
    state.SetIterationTime(s);
    total += s;
  }
  Report(state, total, prose.size());
  state.counters["x_re2"] = total / baselines;  // over the prose's own pass, not the dense text's
  state.counters["findings"] = static_cast<double>(found);
}

// Each corpus document (about 1 KB) in its own Detect call.
void BM_DetectPerDocument(benchmark::State& state) {
  if (Docs().empty()) return state.SkipWithError("no evaluation corpus beside the repository");
  const lite::Engine& engine = TheEngine();
  size_t bytes = 0;
  for (const std::string& d : Docs()) bytes += d.size();
  // One untimed pass: the recognizers build some of their expressions on first use.
  for (const std::string& d : Docs())
    benchmark::DoNotOptimize(engine.Detect(velisk::base::Background(), d, {}));
  double total = 0;
  double best = 1e300;
  for (auto _ : state) {
    const double s = Seconds([&] {
      for (const std::string& d : Docs())
        benchmark::DoNotOptimize(engine.Detect(velisk::base::Background(), d, {}));
    });
    state.SetIterationTime(s);
    total += s;
    best = std::min(best, s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  const double docs = static_cast<double>(state.iterations() * Docs().size());
  state.counters["us_per_doc"] = total / docs * 1e6;
  // The least pass: what a pass costs when no other process takes the core.
  state.counters["us_per_doc_best"] = best / static_cast<double>(Docs().size()) * 1e6;
  state.counters["doc_bytes"] = static_cast<double>(bytes) / static_cast<double>(Docs().size());
}

// Documents never met (UnseenTexts), each in its own Detect call and each
// detected once, after as many others untimed: what a ~1 KB document costs
// in a long run over users' documents, whose lines the per-thread memories
// have not met.
void BM_DetectUnseenPerDocument(benchmark::State& state) {
  if (Docs().empty()) return state.SkipWithError("no evaluation corpus beside the repository");
  const lite::Engine& engine = TheEngine();
  const std::vector<velisk::bench::CorpusDoc> corpus = velisk::bench::CorpusDocs();
  const size_t perPass = Docs().size();
  for (const std::string& d : velisk::bench::UnseenTexts(corpus, perPass, 1))
    benchmark::DoNotOptimize(engine.Detect(velisk::base::Background(), d, {}));
  const std::vector<std::string> unseen =
      velisk::bench::UnseenTexts(corpus, perPass * static_cast<size_t>(state.max_iterations), 2);
  size_t next = 0, bytes = 0;
  double total = 0;
  for (auto _ : state) {
    const size_t from = next;
    next += perPass;
    for (size_t i = from; i < next; ++i) bytes += unseen[i].size();
    const double s = Seconds([&] {
      for (size_t i = from; i < next; ++i)
        benchmark::DoNotOptimize(engine.Detect(velisk::base::Background(), unseen[i], {}));
    });
    state.SetIterationTime(s);
    total += s;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["us_per_doc"] = total / static_cast<double>(next) * 1e6;
  state.counters["doc_bytes"] = static_cast<double>(bytes) / static_cast<double>(next);
}

// The corpus documents through DetectEach, in batches of state.range(0):
// each stage runs over a batch's documents before the next stage starts.
void BM_DetectEachPerDocument(benchmark::State& state) {
  if (Docs().empty()) return state.SkipWithError("no evaluation corpus beside the repository");
  const lite::Engine& engine = TheEngine();
  const size_t batch = static_cast<size_t>(state.range(0));
  for (const std::string& d : Docs())
    benchmark::DoNotOptimize(engine.Detect(velisk::base::Background(), d, {}));
  double total = 0;
  for (auto _ : state) {
    const double s = Seconds([&] {
      for (size_t from = 0; from < Docs().size(); from += batch) {
        const size_t to = std::min(Docs().size(), from + batch);
        const std::vector<std::string_view> texts(Docs().begin() + static_cast<ptrdiff_t>(from),
                                                  Docs().begin() + static_cast<ptrdiff_t>(to));
        benchmark::DoNotOptimize(engine.DetectEach(velisk::base::Background(), texts, {}));
      }
    });
    state.SetIterationTime(s);
    total += s;
  }
  state.counters["us_per_doc"] =
      total / static_cast<double>(state.iterations() * Docs().size()) * 1e6;
}

// Each corpus document detected twice in a row, only the second call timed:
// against BM_DetectPerDocument, what a call loses to caches that the
// other documents' calls have filled with their own data (the cross-call
// memos also answer the second call, which flatters the name model).
void BM_DetectPerDocumentWarm(benchmark::State& state) {
  if (Docs().empty()) return state.SkipWithError("no evaluation corpus beside the repository");
  const lite::Engine& engine = TheEngine();
  for (const std::string& d : Docs())
    benchmark::DoNotOptimize(engine.Detect(velisk::base::Background(), d, {}));
  double total = 0;
  for (auto _ : state) {
    double pass = 0;
    for (const std::string& d : Docs()) {
      benchmark::DoNotOptimize(engine.Detect(velisk::base::Background(), d, {}));
      pass += Seconds(
          [&] { benchmark::DoNotOptimize(engine.Detect(velisk::base::Background(), d, {})); });
    }
    state.SetIterationTime(pass);
    total += pass;
  }
  state.counters["us_per_doc"] =
      total / static_cast<double>(state.iterations() * Docs().size()) * 1e6;
}

// One stage of Detect called on each corpus document alone, with that
// document's own locales, as Detect calls it: what the stage costs per ~1 KB.
template <typename Stage>
void BM_PerDocStage(benchmark::State& state, Stage&& stage) {
  if (Docs().empty()) return state.SkipWithError("no evaluation corpus beside the repository");
  const lite::Engine& engine = TheEngine();
  std::vector<std::vector<std::string>> active;
  for (const std::string& d : Docs()) active.push_back(engine.activeLocales(d, lite::Config{}));
  double total = 0;
  for (auto _ : state) {
    const double s = Seconds([&] {
      for (size_t i = 0; i < Docs().size(); ++i) stage(engine, Docs()[i], active[i]);
    });
    state.SetIterationTime(s);
    total += s;
  }
  state.counters["us_per_doc"] =
      total / static_cast<double>(state.iterations() * Docs().size()) * 1e6;
}

// One recognizer family on each corpus document alone: its scan is made (and
// gated) untimed, as Detect makes it before the recognizers run.
void BM_PerDocFamily(benchmark::State& state, const std::string& family) {
  if (Docs().empty()) return state.SkipWithError("no evaluation corpus beside the repository");
  const lite::Engine& engine = TheEngine();
  std::vector<std::vector<std::string>> active;
  std::vector<std::optional<lite::GateAnswer>> live;
  for (const std::string& d : Docs()) {
    active.push_back(engine.activeLocales(d, lite::Config{}));
    live.push_back(Gate().Run(d));
  }
  const std::vector<const lite::Recognizer*>& recognizers = Families()[family];
  double total = 0;
  for (auto _ : state) {
    double pass = 0;
    for (size_t i = 0; i < Docs().size(); ++i) {
      lite::Scan scan(Docs()[i], active[i]);
      if (live[i]) scan.SetGate(&Gate(), *live[i]);
      pass += Seconds([&] {
        for (const lite::Recognizer* r : recognizers) {
          if (Allowed(*r, active[i])) benchmark::DoNotOptimize(r->Recognize(scan));
        }
      });
    }
    state.SetIterationTime(pass);
    total += pass;
  }
  state.counters["us_per_doc"] =
      total / static_cast<double>(state.iterations() * Docs().size()) * 1e6;
}

// Each corpus document's findings for the steps after the recognizers: raw
// (every source's list before the score adjustments, which Detect applies
// list by list) and fused (what name expansion gets), with the document's
// own locales.
struct DocFindings {
  std::vector<std::string> active;
  std::vector<lite::Finding> raw, fused;
};

const std::vector<DocFindings>& PerDocFindings() {
  static const std::vector<DocFindings> docs = [] {
    std::vector<DocFindings> out;
    const lite::Engine& engine = TheEngine();
    for (const std::string& d : Docs()) {
      DocFindings f;
      f.active = engine.activeLocales(d, lite::Config{});
      lite::Scan scan(d, f.active);
      if (auto live = Gate().Run(d)) scan.SetGate(&Gate(), std::move(*live));
      f.raw = lite::runRecognizers(velisk::base::Background(), engine.recognizers(), scan);
      auto gaz = engine.gazetteers()->Recognize(d);
      f.raw.insert(f.raw.end(), gaz.begin(), gaz.end());
      auto names = engine.nameModelFindings(d, f.active);
      f.raw.insert(f.raw.end(), names.begin(), names.end());
      f.fused = AdjustAndFuse(lite::Scan(d, f.active), d, f.active, f.raw);
      out.push_back(std::move(f));
    }
    return out;
  }();
  return docs;
}

// One step after the recognizers on each corpus document alone, its input
// made untimed: what the step costs per ~1 KB.
template <typename Input, typename Step>
void BM_PerDocStep(benchmark::State& state, Input&& input, Step&& step) {
  if (Docs().empty()) return state.SkipWithError("no evaluation corpus beside the repository");
  const std::vector<DocFindings>& docs = PerDocFindings();
  double total = 0;
  for (auto _ : state) {
    double pass = 0;
    for (size_t i = 0; i < docs.size(); ++i) {
      std::vector<lite::Finding> found = input(docs[i]);
      pass += Seconds([&] { step(Docs()[i], docs[i].active, found); });
      benchmark::DoNotOptimize(found);
    }
    state.SetIterationTime(pass);
    total += pass;
  }
  state.counters["us_per_doc"] = total / static_cast<double>(state.iterations() * docs.size()) * 1e6;
}

// The fixed cost of a call: a one-line text.
void BM_DetectOneLine(benchmark::State& state) {
  const lite::Engine& engine = TheEngine();
  for (const std::string& d : Docs())
    benchmark::DoNotOptimize(engine.Detect(velisk::base::Background(), d, {}));
  const std::string line = "Call Ana on +34 612 345 678.";
  for (auto _ : state)
    benchmark::DoNotOptimize(engine.Detect(velisk::base::Background(), line, {}));
}

int Register() {
  const auto manual = [](benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
  };
  manual(benchmark::RegisterBenchmark("BM_BaselineRE2Email", BM_BaselineRE2Email));
  manual(benchmark::RegisterBenchmark("BM_Stage/locales", BM_Locales));
  manual(benchmark::RegisterBenchmark("BM_Stage/pattern_gate", BM_PatternGate));
  manual(benchmark::RegisterBenchmark("BM_Stage/scan_tables", BM_ScanTables));
  for (const char* f : kFamilies) {
    manual(benchmark::RegisterBenchmark((std::string("BM_Stage/family:") + f).c_str(),
                                        [f](benchmark::State& s) { BM_Family(s, f); }));
  }
  manual(benchmark::RegisterBenchmark("BM_Step/label_stems", BM_LabelStems));
  manual(benchmark::RegisterBenchmark("BM_Stage/name_model", BM_NameModel));
  manual(benchmark::RegisterBenchmark("BM_StagePeak/name_model", BM_NameModelPeak));
  manual(benchmark::RegisterBenchmark("BM_Stage/gazetteers", BM_Gazetteers));
  manual(benchmark::RegisterBenchmark("BM_Stage/boost_fusion", BM_BoostAndFusion));
  manual(benchmark::RegisterBenchmark("BM_Step/boost", [](benchmark::State& s) {
    BM_AdjustStep(s, 0, [](const lite::Scan& scan, std::vector<lite::Finding>& found) {
      lite::boostByContext(scan, found);
    });
  }));
  manual(benchmark::RegisterBenchmark("BM_Step/common_words", [](benchmark::State& s) {
    BM_AdjustStep(s, 1, [](const lite::Scan&, std::vector<lite::Finding>& found) {
      lite::demoteCommonWords(found, Active());
    });
  }));
  manual(benchmark::RegisterBenchmark("BM_Step/street_names", [](benchmark::State& s) {
    BM_AdjustStep(s, 2, [](const lite::Scan&, std::vector<lite::Finding>& found) {
      lite::dropStreetNames(Dense(), found);
    });
  }));
  manual(benchmark::RegisterBenchmark("BM_Step/ensemble_fusion", [](benchmark::State& s) {
    BM_AdjustStep(s, 3, [](const lite::Scan&, std::vector<lite::Finding>& found) {
      benchmark::DoNotOptimize(
          lite::fuse(lite::applyEnsemble(std::move(found), Defaults()), Defaults()));
    });
  }));
  manual(benchmark::RegisterBenchmark("BM_Stage/expand_assembly", BM_ExpandAndAssembly));
  manual(benchmark::RegisterBenchmark("BM_Step/expand", BM_Expand));
  manual(benchmark::RegisterBenchmark("BM_Step/second_fusion", BM_SecondFusion));
  manual(benchmark::RegisterBenchmark("BM_DetectDense", BM_DetectDense));
  manual(benchmark::RegisterBenchmark("BM_DetectProse", BM_DetectProse));
  // Many passes over the corpus: one pass is short, and the machine may be shared.
  benchmark::RegisterBenchmark("BM_DetectPerDocument", BM_DetectPerDocument)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(12);
  benchmark::RegisterBenchmark("BM_DetectUnseenPerDocument", BM_DetectUnseenPerDocument)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(12);
  benchmark::RegisterBenchmark("BM_DetectEachPerDocument", BM_DetectEachPerDocument)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(12)
      ->Arg(1)
      ->Arg(8)
      ->Arg(32)
      ->Arg(128)
      ->Arg(256);
  benchmark::RegisterBenchmark("BM_DetectPerDocumentWarm", BM_DetectPerDocumentWarm)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(6);
  using DocLocales = const std::vector<std::string>&;
  const auto perDoc = [](benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
  };
  perDoc(benchmark::RegisterBenchmark("BM_PerDocStage/locales", [](benchmark::State& s) {
    BM_PerDocStage(s, [](const lite::Engine& e, const std::string& d, DocLocales) {
      benchmark::DoNotOptimize(e.activeLocales(d, lite::Config{}));
    });
  }));
  perDoc(benchmark::RegisterBenchmark("BM_PerDocStage/name_model", [](benchmark::State& s) {
    BM_PerDocStage(s, [](const lite::Engine& e, const std::string& d, DocLocales a) {
      benchmark::DoNotOptimize(e.nameModelFindings(d, a));
    });
  }));
  perDoc(benchmark::RegisterBenchmark("BM_PerDocStage/gazetteers", [](benchmark::State& s) {
    BM_PerDocStage(s, [](const lite::Engine& e, const std::string& d, DocLocales) {
      benchmark::DoNotOptimize(e.gazetteers()->Recognize(d));
    });
  }));
  perDoc(benchmark::RegisterBenchmark("BM_PerDocStage/pattern_gate", [](benchmark::State& s) {
    BM_PerDocStage(s, [](const lite::Engine&, const std::string& d, DocLocales) {
      benchmark::DoNotOptimize(Gate().Run(d));
    });
  }));
  // Each family on each document, with the gate's answer for it, as Detect
  // runs them (the gate's own time is not counted).
  for (const char* f : kFamilies) {
    perDoc(benchmark::RegisterBenchmark((std::string("BM_PerDocStage/family:") + f).c_str(),
                                        [f](benchmark::State& s) { BM_PerDocFamily(s, f); }));
  }
  // The score adjustments and fusion, then expansion and the second fusion,
  // on each document's findings.
  using Found = std::vector<lite::Finding>&;
  perDoc(benchmark::RegisterBenchmark("BM_PerDocStep/adjust_fusion", [](benchmark::State& s) {
    BM_PerDocStep(
        s, [](const DocFindings& f) { return f.raw; },
        [](const std::string& d, DocLocales a, Found found) {
          found = AdjustAndFuse(lite::Scan(d, a), d, a, std::move(found));
        });
  }));
  perDoc(benchmark::RegisterBenchmark("BM_PerDocStep/expand_fusion", [](benchmark::State& s) {
    BM_PerDocStep(
        s,
        [](const DocFindings& f) {
          std::vector<lite::Finding> out;
          out.reserve(f.raw.size() + 16);  // room past the list, as a fused list has in Detect
          out.insert(out.end(), f.fused.begin(), f.fused.end());
          return out;
        },
        [](const std::string& d, DocLocales a, Found found) {
          const size_t before = found.size();
          found = lite::expandSurfaceForms(d, std::move(found), a);
          if (found.size() != before)
            found = lite::fuseAdded(std::move(found), before, Defaults());
        });
  }));
  benchmark::RegisterBenchmark("BM_DetectOneLine", BM_DetectOneLine)->Unit(benchmark::kMicrosecond);
  return 0;
}

const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
