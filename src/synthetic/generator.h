// Generator: one interpreter with the generator script loaded and seeded,
// made per anonymisation job and never shared between jobs.
//
//   auto gen = Generator::New(42);
//   auto v = (*gen)->ResolveTemplate("{{person.NAME_1a2b.fullName.es}}", "NAME", "Ana Ruiz");
//
// Within one Generator the same expression and original give the same value
// (the script caches per entity); Reseed starts afresh. Every call into the
// script holds the generator's lock; WithLock makes several calls in one go.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "js/interpreter.h"

namespace velisk::synthetic {

class Generator {
 public:
  // A seed of 0 means the current time in nanoseconds.
  static base::Result<std::unique_ptr<Generator>> New(int64_t seed);

  // A new seed (0: the current time); the script's caches and hints go.
  base::Status Reseed(int64_t seed);

  // Fills each placeholder through the script's generate. A template without
  // a placeholder comes back unchanged; any failing placeholder fails it all.
  base::Result<std::string> ResolveTemplate(std::string_view tmpl, std::string_view type,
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
  base::Result<std::string> Generate(js::Scope& scope, std::string_view expression, std::string_view type,
                                     std::string_view original);

 private:
  Generator() = default;
  // Calls a bridge member for its effect, under the lock.
  void Notify(std::string_view member, std::initializer_list<std::string_view> args);
  // Calls a bridge member under the lock; nothing when it fails or answers
  // null or undefined.
  std::optional<std::string> Ask(std::string_view member, std::initializer_list<std::string_view> args,
                                 bool as_bool);

  mutable std::mutex mu_;
  int64_t seed_ = 0;
  std::unique_ptr<js::Interpreter> vm_;
  js::Persistent generate_;
  js::Persistent set_seed_;
  js::Persistent clear_cache_;
};

}  // namespace velisk::synthetic
