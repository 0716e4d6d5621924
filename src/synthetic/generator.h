// Generator: one interpreter with the generator script loaded and seeded.
// Build it once per job or per chat conversation and reuse it for every
// value and plan of that job: construction runs about 1.2 MB of script
// (hundreds of milliseconds), a value afterwards costs microseconds.
//
//   auto gen = Generator::New(seed);                 // 0: the current time
//   (*gen)->SetControl(control);                     // control.h
//   auto res = (*gen)->ResolvePlan(entities, &dictionary);
//   for (const ResolvedMapping& m : res.Mappings) ...;     // longer originals first
//   for (const UnresolvedMention& u : res.Unresolved) ...; // fall back (redact) here
//
//   auto v = (*gen)->ResolveTemplate("{{person.NAME_1a2b.fullName.es}}", "NAME", "Ana Ruiz");
//
// Within one Generator the same entity id and original give the same fake
// (the script caches per entity); Reseed starts afresh. Two different
// originals never share a fake through an id alone: a content id
// (DefaultGeneratorTemplate) or plan entity id met again with other
// originals is given a new one ("NAME_ca6d_2").
//
// Every call into the script holds the generator's lock; ResolvePlan and
// the shaping helpers take it call by call, so one Generator resolves one
// plan at a time (calls from several threads are serialised, not mixed).
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "js/interpreter.h"
#include "synthetic/control.h"
#include "synthetic/entity.h"

namespace velisk::synthetic {

// A mention that plan resolution could not replace: it would stay as the
// original text, so the caller must not leave it as it is.
struct UnresolvedMention {
  std::string EntityID;
  std::string Type;
  std::string Original;
  std::string Reason;  // "entity has no id", "no generator", "no transform", "not rendered", ...
};

struct PlanResult {
  std::vector<ResolvedMapping>
      Mappings;  // ordered so that no original precedes a longer one it begins
  std::vector<UnresolvedMention> Unresolved;  // every mention with text that no pair covers
};

class Generator {
 public:
  // Far beyond what any call takes (a value takes microseconds, loading the
  // script under a second), even on a slow machine.
  static constexpr std::chrono::seconds kScriptTimeLimit{60};

  // A seed of 0 means the current time in nanoseconds. Every call into the
  // script (loading it included) is stopped after time_limit and fails with
  // js::ErrTimeLimit, so that no input can hold the lock for ever. Fails
  // with "load faker-js bundle: ...", "faker-js bridge missing", "faker-js
  // setSeed bridge missing", "seed faker-js: ...", "faker-js generate bridge
  // missing" or "faker-js clearCache bridge missing".
  static base::Result<std::unique_ptr<Generator>> New(
      int64_t seed, std::chrono::nanoseconds time_limit = kScriptTimeLimit);

  // A new seed (0: the current time); the script's caches and hints go
  // (public domains stay). "reseed faker-js: ..." or "clear faker cache: ...".
  base::Status Reseed(int64_t seed);

  // Stores the controls and hands "places" and the length mode to the script.
  void SetControl(const Control& control);
  Control control() const;

  // One replacement pair per mention of the plan, never an error for bad
  // input: entities without an id or a generator, mentions without text or
  // transform and values the script cannot make are listed in Unresolved
  // (and logged by entity id, never by text). lookup (may be null) holds
  // earlier pairs, used before anything is generated.
  PlanResult ResolvePlan(const std::vector<Entity>& entities, const DictLookup* lookup);

  // Fills each "{{...}}" placeholder through the script's generate. A
  // template without a placeholder comes back unchanged; a failing
  // placeholder fails it all ("resolve faker template \"expr\": ...").
  base::Result<std::string> ResolveTemplate(std::string_view tmpl, std::string_view type,
                                            std::string_view original);

  // Renders a transform template ("{lastName}, {firstName}") for one entity:
  // each "{name}" through generate("module.id.name.locale"), "{prefix}" as the
  // original's honorific when it has one. Holds the lock for the whole
  // template; the first script error fails it.
  base::Result<std::string> applyTransform(std::string_view tmpl, std::string_view module,
                                           std::string_view id, std::string_view locale,
                                           std::string_view original);

  // "female", "male", "unisex" or "" for a given name.
  std::string GivenNameSex(std::string_view word, std::string_view locale);
  // Sex and the list that decided it; two empty texts when unknown.
  std::pair<std::string, std::string> givenNameInfo(std::string_view word, std::string_view locale);
  bool knownSurname(std::string_view word);
  bool roleWord(std::string_view word);

  // Hints for the plan being resolved; results and failures are ignored.
  void clearHints();
  void setPersonSex(std::string_view id, std::string_view locale, std::string_view sex);
  void setPersonTokens(std::string_view id, std::string_view locale, std::string_view tokens_json);
  void setEmailOwner(std::string_view email_id, std::string_view locale, std::string_view person_id,
                     std::string_view tokens_json);
  void setAvoidNames(std::string_view json);
  void setEmailSegments(std::string_view json);
  void setPublicDomains(std::string_view json);
  void setSpellings(std::string_view json);

  int64_t seed() const;

  // Runs fn(scope) with the lock held, on the interpreter's thread; fn may
  // use callBridge (script.h) and Generate for as many calls as it needs.
  template <class F>
  auto WithLock(F&& fn) {
    std::lock_guard lock(mu_);
    return vm_->Do(std::forward<F>(fn));
  }

  // The bridge member generate, called directly; needs the lock (WithLock).
  base::Result<std::string> Generate(js::Scope& scope, std::string_view expression,
                                     std::string_view type, std::string_view original);

 private:
  Generator() = default;
  // Calls a bridge member for its effect, under the lock.
  void Notify(std::string_view member, std::initializer_list<std::string_view> args);
  // Calls a bridge member under the lock; nothing when it fails or answers
  // null or undefined.
  std::optional<std::string> Ask(std::string_view member,
                                 std::initializer_list<std::string_view> args, bool as_bool);
  // Logs, by key only, the entities whose redraws gave up since last time.
  void LogExhausted();
  // The id under which originals are drawn: id itself when it is new or
  // already stands for one of them, else the first id + "_" + n (n from 2)
  // that does or that is neither used nor in taken. The originals are then
  // recorded under that id.
  std::string claimID(const std::string& id, const std::vector<std::string>& originals,
                      const std::set<std::string>& taken);

  mutable std::mutex mu_;
  int64_t seed_ = 0;
  Control control_;
  std::unique_ptr<js::Interpreter> vm_;
  js::Persistent generate_;
  js::Persistent set_seed_;
  js::Persistent clear_cache_;
  // Entity id -> the originals drawn under it since the last reseed.
  std::mutex ids_mu_;
  std::map<std::string, std::set<std::string>, std::less<>> ids_;
  size_t exhausted_logged_ = 0;  // guarded by mu_
};

}  // namespace velisk::synthetic
