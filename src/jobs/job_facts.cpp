/*
 * Carries per-job values through a context under three string keys. Each With function returns a
 * context holding the value and the matching From function reads it back, giving null or an empty
 * string when it is absent.
 */
#include "jobs/job_facts.h"

#include <any>

namespace velisk::jobs {
namespace {

const std::string kJobFactsKey = "jobs.job_facts";
const std::string kDictLookupKey = "jobs.dict_lookup";
const std::string kLocaleHintKey = "jobs.locale_hint";

template <class T>
const T* valueOf(const base::Context& ctx, const std::string& key) {
  // The pointer form of any_cast gives null for another type instead of throwing, so a value must
  // be stored as exactly the type its reader asks for.
  const std::any* v = ctx.Value(key);
  return v ? std::any_cast<T>(v) : nullptr;
}

}  // namespace

std::pair<base::Context, std::shared_ptr<JobFacts>> WithJobFacts(const base::Context& ctx) {
  // Reusing existing facts lets an inner job note into the object its caller already holds.
  if (auto facts = JobFactsFrom(ctx)) return {ctx, facts};
  auto facts = std::make_shared<JobFacts>();
  return {base::WithValue(ctx, kJobFactsKey, facts), facts};
}

std::shared_ptr<JobFacts> JobFactsFrom(const base::Context& ctx) {
  const auto* p = valueOf<std::shared_ptr<JobFacts>>(ctx, kJobFactsKey);
  return p ? *p : nullptr;
}

base::Context WithDictLookup(const base::Context& ctx,
                             std::shared_ptr<const engine::DictLookup> lookup) {
  return base::WithValue(ctx, kDictLookupKey, std::move(lookup));
}

const engine::DictLookup* DictLookupFrom(const base::Context& ctx) {
  const auto* p = valueOf<std::shared_ptr<const engine::DictLookup>>(ctx, kDictLookupKey);
  // The pointer is borrowed: something must keep the stored shared_ptr alive while it is used.
  return p ? p->get() : nullptr;
}

base::Context WithLocaleHint(const base::Context& ctx, std::string locales) {
  return base::WithValue(ctx, kLocaleHintKey, std::move(locales));
}

std::string LocaleHintFrom(const base::Context& ctx) {
  const auto* p = valueOf<std::string>(ctx, kLocaleHintKey);
  return p ? *p : std::string();
}

}  // namespace velisk::jobs
