// What a document job leaves in its caller's context: the job facts (did
// OCR run, how many pages did extraction report), and the dictionary of
// earlier pairs that a caller hands to the job.
//
//   auto [ctx, facts] = WithJobFacts(base::Background());
//   auto res = AnonymizeInternal(*svc, ctx, ...);
//   if (facts->OCR()) ...;  facts->Pages();
//
//   auto ctx2 = WithDictLookup(ctx, std::make_shared<engine::DictLookup>(pairs));
//
// JobFacts fields are atomic: noted and read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/context.h"
#include "engine/plan.h"

namespace velisk::jobs {

class JobFacts {
 public:
  void NoteOCR() { ocr_.store(true); }
  void NotePages(int64_t n) { pages_.store(n); }
  bool OCR() const { return ocr_.load(); }
  int64_t Pages() const { return pages_.load(); }

 private:
  std::atomic<bool> ocr_{false};
  std::atomic<int64_t> pages_{0};
};

// ctx and its facts when it carries some, else a child with new empty facts.
std::pair<base::Context, std::shared_ptr<JobFacts>> WithJobFacts(const base::Context& ctx);
// The context's facts, or nullptr.
std::shared_ptr<JobFacts> JobFactsFrom(const base::Context& ctx);

// A child carrying the earlier pairs (original to replacement) that the
// job's synthetic resolution reuses.
base::Context WithDictLookup(const base::Context& ctx,
                             std::shared_ptr<const engine::DictLookup> lookup);
// The context's lookup, or nullptr.
const engine::DictLookup* DictLookupFrom(const base::Context& ctx);

// A child asking the local detector to read text of unknown language in
// these locales (comma-separated, as the command line gives them).
base::Context WithLocaleHint(const base::Context& ctx, std::string locales);
std::string LocaleHintFrom(const base::Context& ctx);

}  // namespace velisk::jobs
