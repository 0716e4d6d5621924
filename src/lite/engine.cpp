#include "lite/engine.h"

#include <algorithm>
#include <optional>
#include <set>

#include <sys/mman.h>
#include <unistd.h>

#include "base/log.h"

#include "lite/context_boost.h"
#include "lite/core/pattern_gate.h"
#include "lite/ensemble.h"
#include "lite/expand.h"
#include "lite/fusion.h"
#include "lite/lexicon/gazetteer.h"
#include "lite/ner/ner_client.h"
#include "lite/recognizers/registry.h"
#include "lite/recognizers/stages.h"

namespace velisk::lite {
namespace {

// Room for every source's findings of a text of n bytes before fusion. Dense
// personal data gives about one finding per 38 bytes. Reserved room that is
// never filled costs address space only, as its pages are never touched,
// while growing the list on the way holds the old and the new storage at once.
size_t findingRoom(size_t n) { return n / 16 + 64; }

uintptr_t pageBytes() {
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// Findings enough to be handed to the system by pages.
bool manyFindings(size_t n) { return n * sizeof(Finding) >= 16 * pageBytes(); }

// A list whose room beyond its findings goes back to the system by pages.
bool pagedList(const std::vector<Finding>& list) { return manyFindings(list.size()); }

// Gives the system advice on the whole pages of a list's storage that lie
// in [begin, end).
void adviseWholePages(const Finding* begin, const Finding* end, int advice) {
  const uintptr_t page = pageBytes();
  const auto from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
  const auto to = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
  if (from < to) madvise(reinterpret_cast<void*>(from), to - from, advice);
}

// Maps in one call the whole pages of out's room that its next n findings
// fill, when they are many: a long text's list fills by the megabyte, and a
// fault for each new page costs more. Only a hint: where the kernel lacks
// it, the pages fault in as they are written.
void populateRoom(const std::vector<Finding>& out, size_t n) {
  if (!manyFindings(n) || out.capacity() - out.size() < n) return;
  const Finding* const end = out.data() + out.size();
  adviseWholePages(end, end + n, MADV_POPULATE_WRITE);
}

// Moves part to the end of out, freeing part's storage at once.
void Append(std::vector<Finding>& out, std::vector<Finding>&& part) {
  if (out.empty() && part.size() >= out.capacity()) {
    out = std::move(part);
    return;
  }
  populateRoom(out, part.size());
  out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  std::vector<Finding>().swap(part);
}

// Gives the unused whole pages of a large list's storage back to the
// system; a small list keeps its room.
void releaseRoom(std::vector<Finding>& list) {
  if (!pagedList(list)) return;
  // The storage past size() holds no object, so its contents do not matter.
  adviseWholePages(list.data() + list.size(), list.data() + list.capacity(), MADV_DONTNEED);
}

// Gives back the room of a list beyond its findings. A small list is moved
// to storage of its size; a large one keeps its storage, and the unused
// whole pages of it go back, since moving it would hold two lists as large
// at once.
void fitRoom(std::vector<Finding>& list) {
  if (pagedList(list)) {
    releaseRoom(list);
  } else {
    list.shrink_to_fit();
  }
}

// Findings that the score adjustments and filters take in one call: below
// this, the short lists of consecutive recognizers wait to be judged
// together, so a short text pays for one call rather than one per
// recognizer, while a long list is judged alone and its drops are never
// held with the rest.
constexpr size_t kJudgedTogether = 1024;

// The findings of one text as the recognizers give them, in order: a long
// list is judged (passed to each) alone, the short lists of consecutive
// recognizers together. Until out holds a judged finding, the short lists
// wait in out itself, its room taken already, and are judged there.
class recognizedList {
 public:
  recognizedList(const std::function<void(std::vector<Finding>&)>& each, std::vector<Finding>& out)
      : each_(each), out_(out), inOut_(out.empty()) {}

  void add(std::vector<Finding>&& found) {
    if (found.empty()) return;  // most recognizers find nothing in a text
    if (found.size() >= kJudgedTogether) {
      finish();
      judge(found);
      return;
    }
    std::vector<Finding>& waiting = inOut_ ? out_ : waiting_;
    Append(waiting, std::move(found));
    if (waiting.size() >= kJudgedTogether) finish();
  }
  void finish() {
    if (inOut_) {
      if (out_.empty()) return;
      if (each_) each_(out_);
      inOut_ = false;
    } else if (!waiting_.empty()) {
      judge(waiting_);
    }
  }

 private:
  void judge(std::vector<Finding>& part) {
    if (each_) each_(part);
    Append(out_, std::move(part));
    inOut_ = false;
  }

  const std::function<void(std::vector<Finding>&)>& each_;
  std::vector<Finding>& out_;
  std::vector<Finding> waiting_;
  bool inOut_;  // the short lists wait in out_
};

}  // namespace

bool IsLiteModelID(std::string_view id) { return id == "lite-v1" || id == "instant-v1"; }

base::Result<std::unique_ptr<Engine>> Engine::New(std::string assetsDir, EngineOptions options) {
  std::unique_ptr<Engine> e(new Engine());
  e->assetsDir_ = std::move(assetsDir);
  if (options.gazetteers) {
    if (auto gaz = loadGazetteers(e->assetsDir_)) {
      std::promise<std::shared_ptr<const Gazetteers>> ready;
      ready.set_value(std::move(*gaz));
      e->gaz_ = ready.get_future().share();
    } else {
      // A downloaded pack replaces the default one, which loads in the
      // background while the rest is built; the first Detect waits for it.
      e->gaz_ = defaultGazetteersLoading();
    }
  }
  e->recognizers_ = defaultRecognizers();
  e->locales_ = std::make_unique<recognizerLocales>(e->recognizers_);
  e->defaultBits_ = e->locales_->bitsOf(defaultLocales);
  e->gate_ = std::make_unique<PatternGate>(e->recognizers_);
  e->languages_ = LanguageDetector::Load();
  e->tiny_ = loadTinyModel();
  return e;
}

Engine::~Engine() = default;

const Gazetteers* Engine::gazetteers() const { return gaz_.valid() ? gaz_.get().get() : nullptr; }

void Engine::AttachNER(std::shared_ptr<NERClient> client) { ner_.store(std::move(client)); }

bool Engine::HasNER() const { return ner_.load() != nullptr; }

std::vector<std::string> Engine::activeLocales(std::string_view text, const Config& config) const {
  if (!config.Locales.empty()) return config.Locales;
  if (languages_) {
    auto detected = languages_->Detect(text);
    if (!detected.empty()) return detected;
  }
  return defaultLocales;
}

std::vector<std::string> Engine::DetectLocales(std::string_view text) const {
  return activeLocales(text, Config{});
}

std::vector<std::string> Engine::KnownLocales() const {
  std::set<std::string> known(identifiedLocales().begin(), identifiedLocales().end());
  for (const RecognizerPtr& r : recognizers_)
    known.insert(r->Locales().begin(), r->Locales().end());
  return std::vector<std::string>(known.begin(), known.end());
}

std::vector<std::string> Engine::LanguageOf(std::string_view text) const {
  return languages_ ? languages_->FakeLocales(text) : std::vector<std::string>{};
}

std::vector<Finding> Engine::nameModelFindings(std::string_view text,
                                               const std::vector<std::string>& active) const {
  if (tiny_ == nullptr) return {};
  std::string hint;
  if (!active.empty() && active.size() != defaultLocales.size())
    hint = std::string(lang3Code(langRoot(active[0])));
  CityList cities;
  std::shared_ptr<const void> citiesOwner;  // lets the model keep the answers across calls
  const Gazetteers* gaz = gazetteers();
  if (gaz && gaz->cities.built()) {
    const gazGroup* group = &gaz->cities;
    cities = [group](std::string_view word) { return group->contains(word); };
    citiesOwner = gaz_.get();
  }
  std::vector<Finding> found =
      tiny_->recognizeIn(text, hint, localeLangs3(active), cities ? &cities : nullptr, citiesOwner);
  if (HasNER()) {
    for (Finding& f : found) f.Score *= 0.85;
  }
  return found;
}

std::vector<Finding> runRecognizers(const base::Context& ctx,
                                    const std::vector<RecognizerPtr>& recognizers, const Scan& scan,
                                    const std::function<void(std::vector<Finding>&)>& each) {
  std::vector<Finding> out;
  recognizedList list(each, out);
  const std::vector<std::string> active(scan.locales().begin(), scan.locales().end());
  for (const RecognizerPtr& r : recognizers) {
    if (ctx.Done()) break;
    if (localeAllowed(r->Locales(), active)) list.add(r->Recognize(scan));
  }
  list.finish();
  return out;
}

base::Result<std::vector<Finding>> Engine::Detect(const base::Context& ctx, std::string_view text,
                                                  const Config& config) const {
  auto found = DetectEach(ctx, {text}, config);
  if (!found) return std::unexpected(found.error());
  return std::move(found->front());
}

namespace {

// One text on its way through the stages.
struct textPass {
  std::string_view text;
  std::vector<std::string> active;
  std::vector<uint64_t> localeBits;  // active, as recognizerLocales gives it
  std::optional<Scan> scan;          // the recognizers' scan, then one for the score adjustments
  std::vector<Finding> findings;
  std::optional<recognizedList> recognized;
  std::function<void(std::vector<Finding>&)> adjust;
};

}  // namespace

base::Result<std::vector<std::vector<Finding>>> Engine::DetectEach(
    const base::Context& ctx, const std::vector<std::string_view>& texts,
    const Config& config) const {
  std::vector<std::vector<Finding>> out;
  out.reserve(texts.size());
  for (size_t from = 0, to; from < texts.size(); from = to) {
    size_t bytes = texts[from].size();
    for (to = from + 1; to < texts.size() && bytes + texts[to].size() <= kBatchBytes; ++to)
      bytes += texts[to].size();
    auto found = detectTogether(ctx, std::span(texts).subspan(from, to - from), config);
    if (!found) return std::unexpected(found.error());
    for (std::vector<Finding>& f : *found) out.push_back(std::move(f));
  }
  return out;
}

base::Result<std::vector<std::vector<Finding>>> Engine::detectTogether(
    const base::Context& ctx, std::span<const std::string_view> texts, const Config& config) const {
  Config cfg = config;
  if (cfg.Threshold <= 0) cfg.Threshold = 0.35;
  // Each stage runs over every text before the next starts, so its code and
  // tables are met once for all of them.
  std::vector<textPass> passes(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    textPass& p = passes[i];
    p.text = texts[i];
    p.active = activeLocales(p.text, cfg);
    // A text whose language is not told gets the default locales.
    p.localeBits = p.active == defaultLocales ? defaultBits_ : locales_->bitsOf(p.active);
  }
  for (textPass& p : passes) {
    if (ctx.Done()) break;
    // The scan holds the gate's answer and the recognizers' per-text tables.
    p.scan.emplace(p.text, p.active);
    if (auto live = gate_->Run(p.text)) p.scan->SetGate(gate_.get(), std::move(*live));
    // The score adjustments and the street filter judge each finding alone,
    // so every source's list gets them as it comes; without the ensemble,
    // which weighs findings below the threshold too, fusion's filters follow
    // at once, and what they drop is never held with the rest.
    p.adjust = [&p, &cfg](std::vector<Finding>& part) {
      boostByContext(*p.scan, part);
      demoteCommonWords(part, p.active);
      dropStreetNames(p.text, part);
      if (!cfg.Ensemble) dropFiltered(part, cfg);
    };
    p.findings.reserve(findingRoom(p.text.size()));
    p.recognized.emplace(p.adjust, p.findings);
  }
  if (auto err = ctx.Err()) return std::unexpected(*err);
  bool done = false;
  for (size_t r = 0; r < recognizers_.size() && !done; ++r) {
    for (textPass& p : passes) {
      if (!locales_->allows(r, p.localeBits)) continue;
      done = ctx.Done();
      if (done) break;
      if (!p.scan->Silences(r)) p.recognized->add(recognizers_[r]->Recognize(*p.scan));
    }
  }
  if (auto err = ctx.Err()) return std::unexpected(*err);
  for (textPass& p : passes) {
    p.recognized->finish();
    p.recognized.reset();
    // The recognizers' tables are freed before the gazetteers and the name
    // model work, so their working memory takes the tables' place. The score
    // adjustments need only the text's line index, which a fresh scan builds.
    p.scan.emplace(p.text, p.active);
  }
  if (const Gazetteers* gaz = gazetteers()) {
    for (textPass& p : passes) {
      if (auto err = ctx.Err()) return std::unexpected(*err);
      auto found = gaz->Recognize(p.text);
      p.adjust(found);
      Append(p.findings, std::move(found));
    }
  }
  for (textPass& p : passes) {
    if (auto err = ctx.Err()) return std::unexpected(*err);
    // The name model lowers its scores while NER is on, so each text's NER
    // call follows its names: a failure switches NER off for the next texts.
    std::vector<Finding> names = nameModelFindings(p.text, p.active);
    p.adjust(names);
    Append(p.findings, std::move(names));
    auto client = ner_.load();
    if (!client) continue;
    auto found = detectNER(ctx, *client, p.text);
    if (found) {
      p.adjust(*found);
      Append(p.findings, std::move(*found));
    } else {
      if (auto err = ctx.Err()) return std::unexpected(*err);
      // Switch NER off for this engine; HasNER now tells the application.
      if (ner_.compare_exchange_strong(client, nullptr)) {
        base::log::Warn("lite: NER sidecar failed; running rules-only",
                        {{"err", found.error().message()}});
      }
    }
  }

  std::vector<std::vector<Finding>> out;
  out.reserve(passes.size());
  for (textPass& p : passes) {
    p.scan.reset();
    std::vector<Finding> fused = fuse(applyEnsemble(std::move(p.findings), cfg), cfg);
    // Fusion drops many of a long text's findings: the pages they took go
    // back before expansion's working memory comes on top.
    releaseRoom(fused);
    const size_t before = fused.size();
    fused = expandSurfaceForms(p.text, std::move(fused), p.active);
    // A fused list is already resolved and filtered, by sensitivity too;
    // only additions need another pass.
    if (fused.size() != before) fused = fuseAdded(std::move(fused), before, cfg);
    // Fusion leaves the list in order already; sorting a list of findings
    // moves every one of them through a buffer as large.
    auto byStart = [](const Finding& a, const Finding& b) { return a.Start < b.Start; };
    if (!std::is_sorted(fused.begin(), fused.end(), byStart))
      std::stable_sort(fused.begin(), fused.end(), byStart);
    fitRoom(fused);  // fusion keeps the storage of every finding it was given
    out.push_back(std::move(fused));
  }
  return out;
}

}  // namespace velisk::lite
