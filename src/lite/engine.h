// The local detector's entry point.
//
//   auto engine = Engine::New(modelsDir + "/lite");
//   auto found = (*engine)->Detect(ctx, text, Config{});
//
// The gazetteers come from the pack in that folder when one is there (a
// downloaded pack), else from the default pack compiled into the executable.
//
// Detect runs the recognizer registry (and, once present, the gazetteers,
// the name model and the named-entity client), adjusts scores by context and
// common words, merges and resolves overlaps, filters by threshold, types and
// sensitivity, and returns non-overlapping findings ordered by Start.
// One engine serves any number of concurrent Detect calls.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "lite/core/finding.h"
#include "lite/core/recognizer.h"
#include "lite/lexicon/langid.h"
#include "lite/lexicon/tiny.h"

namespace velisk::lite {

class NERClient;
class PatternGate;
class recognizerLocales;
struct Gazetteers;

// True exactly for "lite-v1" and "instant-v1".
bool IsLiteModelID(std::string_view id);

struct EngineOptions {
  bool gazetteers = true;  // false: no gazetteer pack at all, not even the default one
};

class Engine {
 public:
  // Builds an engine over the folder of downloaded detector files. Never
  // fails: a missing piece only switches its stage off.
  static base::Result<std::unique_ptr<Engine>> New(std::string assetsDir,
                                                   EngineOptions options = {});
  ~Engine();

  // Attaches (or, with nullptr, detaches) the named-entity client.
  void AttachNER(std::shared_ptr<NERClient> client);
  bool HasNER() const;

  // activeLocales(text, Config{}).
  std::vector<std::string> DetectLocales(std::string_view text) const;
  // Locales for synthetic values; empty while no language tables are loaded.
  std::vector<std::string> LanguageOf(std::string_view text) const;

  // The findings of text. Fails only with the context's own error, when the
  // context is done.
  base::Result<std::vector<Finding>> Detect(const base::Context& ctx, std::string_view text,
                                            const Config& config) const;
  // The findings of each text, each list the one Detect gives for that text.
  // The texts go through every stage together, so that a stage's code and
  // tables are brought in once for all of them: many short texts cost much
  // less than a Detect call each. The texts are taken in runs of up to
  // kBatchBytes (a longer text alone), since every text of a run has its
  // scan held while the recognizers run. Fails only with the context's own
  // error.
  base::Result<std::vector<std::vector<Finding>>> DetectEach(
      const base::Context& ctx, const std::vector<std::string_view>& texts,
      const Config& config) const;

  // Locales of the config, else identified from the text, else defaultLocales.
  std::vector<std::string> activeLocales(std::string_view text, const Config& config) const;

  // Every locale code the engine acts on: those identification can give and
  // those a recognizer is restricted to, sorted.
  std::vector<std::string> KnownLocales() const;

  const std::vector<RecognizerPtr>& recognizers() const { return recognizers_; }

  // The name model's findings for the active locales; empty without a model.
  std::vector<Finding> nameModelFindings(std::string_view text,
                                         const std::vector<std::string>& active) const;
  const std::string& assetsDir() const { return assetsDir_; }
  // The gazetteers in use (downloaded or default), or nullptr when none are;
  // waits while the default pack is still loading.
  const Gazetteers* gazetteers() const;

  static constexpr size_t kBatchBytes = 256 << 10;

 private:
  Engine() = default;
  // DetectEach over texts that go through the stages together.
  base::Result<std::vector<std::vector<Finding>>> detectTogether(
      const base::Context& ctx, std::span<const std::string_view> texts,
      const Config& config) const;

  std::string assetsDir_;
  std::vector<RecognizerPtr> recognizers_;
  std::unique_ptr<recognizerLocales> locales_;  // which recognizers a text's locales allow
  std::vector<uint64_t> defaultBits_;           // locales_->bitsOf(defaultLocales)
  std::unique_ptr<PatternGate> gate_;           // one pass over the text for all patterns
  std::shared_future<std::shared_ptr<const Gazetteers>> gaz_;  // invalid: no gazetteers
  // Cleared by the first failed call, so a client attached meanwhile stays.
  mutable std::atomic<std::shared_ptr<NERClient>> ner_;
  std::optional<LanguageDetector> languages_;  // none when no language table loads
  const tinyModel* tiny_ = nullptr;            // none without the name table
};

// Runs every recognizer of the list whose locales allow the active ones, in
// order, appending the findings; they pass through each (when set) first,
// the short lists of consecutive recognizers together, a long one alone.
// Stops early when ctx is done.
std::vector<Finding> runRecognizers(const base::Context& ctx,
                                    const std::vector<RecognizerPtr>& recognizers, const Scan& scan,
                                    const std::function<void(std::vector<Finding>&)>& each = {});

}  // namespace velisk::lite
