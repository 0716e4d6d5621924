/*
 * Runs the faker-js bundle in a JavaScript interpreter and turns templates and transforms into
 * fake text. New loads and seeds the bundle and keeps three bridge functions that the later calls
 * rely on. ResolveTemplate and applyTransform both produce their values through Generate, while
 * Ask and Notify carry lookups and hints to bridge members by name. mu_ guards the seed, the
 * control settings and the count of logged redraws; ids_mu_ guards ids_, which records the
 * originals each id stands for. Reseed takes the two locks one after the other and starts ids,
 * seed and cache afresh.
 */
#include "synthetic/generator.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "lite/text/runes.h"
#include "synthetic/chars.h"
#include "synthetic/generators.h"
#include "synthetic/honorifics.h"
#include "synthetic/script.h"
#include "synthetic/snippet.h"

namespace velisk::synthetic {

namespace {

// 0 asks for a seed from the clock. Callers store the result, so seed() reports the number in use
// and not the 0 that was passed.
int64_t NowSeed(int64_t seed) {
  if (seed != 0) return seed;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The id part of "module.id.method.locale", as a range of the expression.
std::pair<size_t, size_t> IdRange(std::string_view expression) {
  // For "person.NAME_1.fullName.es" the dots are at 6 and 13, which gives start 7 and length 6.
  // Without a second dot the id runs to the end; without any dot the start is npos.
  size_t a = expression.find('.');
  if (a == std::string_view::npos) return {std::string_view::npos, 0};
  size_t b = expression.find('.', a + 1);
  return {a + 1, (b == std::string_view::npos ? expression.size() : b) - a - 1};
}

// Whether id is the content id of original (DefaultGeneratorTemplate).
bool ContentID(std::string_view id, std::string_view original) {
  std::string tail = fmt::format("_{:x}", stableID(original));
  // The strict size test demands some text before the hash, so a bare "_" and hash is no content
  // id.
  return id.size() > tail.size() && id.ends_with(tail);
}

std::vector<js::Value> Strings(js::Scope& s, std::initializer_list<std::string_view> args) {
  std::vector<js::Value> out;
  out.reserve(args.size());
  for (std::string_view a : args) out.push_back(s.String(a));
  return out;
}

}  // namespace

base::Result<std::unique_ptr<Generator>> Generator::New(int64_t seed,
                                                        std::chrono::nanoseconds time_limit) {
  seed = NowSeed(seed);
  auto vm = js::Interpreter::New({.time_limit = time_limit});
  if (!vm) return base::Fail(vm.error());
  std::unique_ptr<Generator> g(new Generator());
  g->seed_ = seed;
  g->vm_ = std::move(*vm);
  Generator* gen = g.get();
  // mu_ is not taken, because no other thread can know the object yet.
  auto st = g->vm_->Do([&](js::Scope& s) -> base::Status {
    if (auto r = s.Run(GeneratorBundle()); !r)
      return base::FailWrap("load faker-js bundle", r.error());
    // The bridge is a global that can be looked up only after the bundle has run.
    auto bridge = s.GetGlobal("veliskFaker");
    if (!bridge || s.IsNullish(*bridge)) return base::Fail("faker-js bridge missing");
    auto member = [&](std::string_view name) -> std::optional<js::Value> {
      auto v = s.Get(*bridge, name);
      if (!v || !s.IsFunction(*v)) return std::nullopt;
      return *v;
    };
    auto set_seed = member("setSeed");
    if (!set_seed) return base::Fail("faker-js setSeed bridge missing");
    // Seeding comes before the functions are kept, so no value can be drawn from an unseeded
    // generator.
    if (auto r = s.Call(*set_seed, {s.Number(static_cast<double>(seed))}); !r) {
      return base::FailWrap("seed faker-js", r.error());
    }
    auto generate = member("generate");
    if (!generate) return base::Fail("faker-js generate bridge missing");
    auto clear_cache = member("clearCache");
    if (!clear_cache) return base::Fail("faker-js clearCache bridge missing");
    // A js::Value belongs to its scope, so the functions are stored through Keep and fetched with
    // Restore in the scopes of later calls.
    gen->set_seed_ = s.Keep(*set_seed);
    gen->generate_ = s.Keep(*generate);
    gen->clear_cache_ = s.Keep(*clear_cache);
    return base::Ok();
  });
  if (!st) return base::Fail(st.error());
  return g;
}

base::Status Generator::Reseed(int64_t seed) {
  seed = NowSeed(seed);
  {
    // The block releases ids_mu_ before mu_ is locked, so this method never holds both.
    std::lock_guard ids(ids_mu_);
    ids_.clear();
  }
  std::lock_guard lock(mu_);
  seed_ = seed;
  // LogExhausted then reports the script's list from its first entry again.
  exhausted_logged_ = 0;
  return vm_->Do([&](js::Scope& s) -> base::Status {
    if (auto r = s.Call(s.Restore(set_seed_), {s.Number(static_cast<double>(seed))}); !r) {
      return base::FailWrap("reseed faker-js", r.error());
    }
    // Without this step, values cached under the old seed could still be returned. It is not
    // reached when seeding fails, though seed_ and ids_ have changed by then.
    if (auto r = s.Call(s.Restore(clear_cache_), {}); !r)
      return base::FailWrap("clear faker cache", r.error());
    return base::Ok();
  });
}

int64_t Generator::seed() const {
  std::lock_guard lock(mu_);
  return seed_;
}

// Needs an open scope, so it is called from inside WithLock and does no locking itself.
base::Result<std::string> Generator::Generate(js::Scope& s, std::string_view expression,
                                              std::string_view type, std::string_view original) {
  auto v = s.Call(s.Restore(generate_), {s.String(expression), s.String(type), s.String(original)});
  if (!v) return base::Fail(v.error());
  return s.ToString(*v);
}

base::Result<std::string> Generator::ResolveTemplate(std::string_view tmpl, std::string_view type,
                                                     std::string_view original) {
  // Plain text is returned without entering the interpreter.
  if (tmpl.find("{{") == std::string_view::npos) return std::string(tmpl);
  std::vector<Placeholder> found = FindPlaceholders(tmpl);
  if (found.empty()) return std::string(tmpl);
  // A content id that another original has already used gets one of its own.
  for (Placeholder& p : found) {
    auto [at, len] = IdRange(p.expression);
    if (at == std::string::npos) continue;
    std::string id = p.expression.substr(at, len);
    // Ids that do not end in the hash of this original, such as "NAME_1", are left as the template
    // has them.
    if (!ContentID(id, original)) continue;
    std::string claimed = claimID(id, {std::string(original)}, {});
    // Changes only the expression. begin and end refer to tmpl, so they stay right even when the
    // new id is longer.
    if (claimed != id) p.expression.replace(at, len, claimed);
  }
  return WithLock([&](js::Scope& s) -> base::Result<std::string> {
    std::string out;
    size_t at = 0;
    for (const Placeholder& p : found) {
      // Copies the literal text since the previous placeholder, which relies on the placeholders
      // coming in the order of the template. A failure in one of them discards all the output so
      // far.
      out.append(tmpl.substr(at, p.begin - at));
      auto v = Generate(s, p.expression, type, original);
      if (!v)
        return base::FailWrap(fmt::format("resolve faker template {}", Quote(p.expression)),
                              v.error());
      out += *v;
      at = p.end;
    }
    out.append(tmpl.substr(at));
    return out;
  });
}

// Keeps an id for the originals it already stands for and finds another when it belongs to someone
// else. If "NAME_1" stands for "Ann", "Bob" gets "NAME_1_2"; asked again, "Bob" gets the same id,
// and "Cy" gets "NAME_1_3".
std::string Generator::claimID(const std::string& id, const std::vector<std::string>& originals,
                               const std::set<std::string>& taken) {
  std::lock_guard lock(ids_mu_);
  auto standsFor = [&](const std::string& cand) {
    auto it = ids_.find(cand);
    if (it == ids_.end()) return false;
    // One shared original is enough. With no originals this is false, so an id in use is then not
    // reused.
    return std::any_of(originals.begin(), originals.end(),
                       [&](const std::string& o) { return it->second.contains(o); });
  };
  std::string chosen = id;
  if (ids_.contains(id) && !standsFor(id)) {
    for (int n = 2;; ++n) {
      std::string cand = fmt::format("{}_{}", id, n);
      // taken holds back new candidates only; neither the id asked for nor a candidate that
      // already stands for an original is checked against it.
      bool unused = !ids_.contains(cand) && !taken.contains(cand);
      if (standsFor(cand) || unused) {
        chosen = std::move(cand);
        break;
      }
    }
  }
  // Records all the originals, so a later call with any one of them finds this id again.
  ids_[chosen].insert(originals.begin(), originals.end());
  return chosen;
}

void Generator::SetControl(const Control& control) {
  std::lock_guard lock(mu_);
  // Stored whether or not the script accepts the settings, since the result of the call below is
  // dropped.
  control_ = control;
  (void)vm_->Do([&](js::Scope& s) -> base::Status {
    // The script receives the opposite of LoosePlaces: "places" is true when places are not loose.
    js::Value arg = s.NewObject();
    (void)s.Set(arg, "places", s.Bool(!control.LoosePlaces));
    (void)s.Set(arg, "length", s.String(lengthMode(control)));
    (void)callBridge(s, "setControl", {arg});
    return base::Ok();
  });
}

Control Generator::control() const {
  std::lock_guard lock(mu_);
  return control_;
}

// Replaces each {name} in tmpl with a value generated for the expression module.id.name.locale.
// With module "person", id "NAME_1" and locale "es", "{lastName}" asks for
// "person.NAME_1.lastName.es".
base::Result<std::string> Generator::applyTransform(std::string_view tmpl, std::string_view module,
                                                    std::string_view id, std::string_view locale,
                                                    std::string_view original) {
  std::string prefix = honorificPrefix(lite::runes::TrimSpace(original), locale);
  return WithLock([&](js::Scope& s) -> base::Result<std::string> {
    std::string out;
    for (size_t i = 0; i < tmpl.size();) {
      size_t open = tmpl.find('{', i);
      if (open == std::string_view::npos) {
        out.append(tmpl.substr(i));
        break;
      }
      size_t close = open + 1;
      // The cast matters: std::isalnum is undefined for negative values, which bytes of UTF-8 text
      // can be where char is signed.
      while (close < tmpl.size() &&
             (std::isalnum(static_cast<unsigned char>(tmpl[close])) || tmpl[close] == '_')) {
        ++close;
      }
      // Not a placeholder, so the text through the brace is copied and the search goes on right
      // after it. "{a b}" comes out unchanged, and a real placeholder further on is still found.
      if (close == open + 1 || close >= tmpl.size() || tmpl[close] != '}') {
        out.append(tmpl.substr(i, open + 1 - i));
        i = open + 1;
        continue;
      }
      out.append(tmpl.substr(i, open - i));
      std::string_view name = tmpl.substr(open + 1, close - open - 1);
      // An honorific found in the original is used as it is; without one the script is asked for a
      // prefix like for any other name.
      if (name == "prefix" && !prefix.empty()) {
        out += prefix;
      } else {
        auto v = Generate(s, fmt::format("{}.{}.{}.{}", module, id, name, locale), "", original);
        if (!v) return base::Fail(v.error());
        out += *v;
      }
      i = close + 1;
    }
    return out;
  });
}

void Generator::LogExhausted() {
  std::lock_guard lock(mu_);
  auto list = vm_->Do([&](js::Scope& s) -> base::Result<std::string> {
    auto bridge = s.GetGlobal("veliskFaker");
    if (!bridge || s.IsNullish(*bridge)) return base::Fail("no bridge");
    // The list hangs on the generate function itself, as its member "exhausted".
    auto gen = s.Get(*bridge, "generate");
    if (!gen) return base::Fail(gen.error());
    auto fn = s.Get(*gen, "exhausted");
    if (!fn || !s.IsFunction(*fn)) return base::Fail("no exhausted list");
    auto v = s.Call(*fn, {});
    if (!v) return base::Fail(v.error());
    return s.ToString(*v);
  });
  // This is only reporting, so a missing list or a failed call ends it quietly.
  if (!list) return;
  auto keys = base::ParseJson(*list);
  if (!keys || !keys->is_array() || keys->size() <= exhausted_logged_) return;
  // Logs just the entries added since last time: with 3 logged and 5 in the list, the last 2 are
  // written and the count becomes 5. This relies on the script appending at the end.
  base::Json fresh(keys->begin() + static_cast<std::ptrdiff_t>(exhausted_logged_), keys->end());
  exhausted_logged_ = keys->size();
  base::log::Warn("synthetic redraws gave up: two originals share a fake",
                  {{"count", fresh.size()}, {"entities", fresh}});
}

// Asks a bridge member and turns every failure, as well as null or undefined, into nullopt, so a
// caller cannot tell an error from no answer. With as_bool a true result is "true" and a false one
// "".
std::optional<std::string> Generator::Ask(std::string_view member,
                                          std::initializer_list<std::string_view> args,
                                          bool as_bool) {
  auto r = WithLock([&](js::Scope& s) -> base::Result<std::optional<std::string>> {
    auto v = callBridge(s, member, Strings(s, args));
    if (!v || s.IsNullish(*v)) return std::optional<std::string>();
    if (as_bool) return std::optional<std::string>(s.ToBool(*v) ? "true" : "");
    auto text = s.ToString(*v);
    if (!text) return std::optional<std::string>();
    return std::optional<std::string>(*text);
  });
  if (!r) return std::nullopt;
  return *r;
}

// Hints are sent without an answer: a failed call is dropped and the caller is not told.
void Generator::Notify(std::string_view member, std::initializer_list<std::string_view> args) {
  (void)WithLock([&](js::Scope& s) -> base::Status {
    (void)callBridge(s, member, Strings(s, args));
    return base::Ok();
  });
}

std::string Generator::GivenNameSex(std::string_view word, std::string_view locale) {
  return Ask("givenNameSex", {word, locale}, false).value_or("");
}

std::pair<std::string, std::string> Generator::givenNameInfo(std::string_view word,
                                                             std::string_view locale) {
  auto v = Ask("givenNameInfo", {word, locale}, false);
  if (!v) return {};
  // Cuts at the first bar, so "x|y|z" gives "x" and "y|z"; without a bar the whole text is the
  // first half.
  size_t bar = v->find('|');
  if (bar == std::string::npos) return {*v, ""};
  return {v->substr(0, bar), v->substr(bar + 1)};
}

bool Generator::knownSurname(std::string_view word) {
  // False, no answer and a failed call all come out as empty text, so each of them means not
  // known.
  return !Ask("isKnownSurname", {word}, true).value_or("").empty();
}

bool Generator::roleWord(std::string_view word) {
  // Fails towards false as well, so a word counts as a role word only on a clear yes from the
  // script.
  return !Ask("isRoleWord", {word}, true).value_or("").empty();
}

void Generator::clearHints() { Notify("clearHints", {}); }

void Generator::setPersonSex(std::string_view id, std::string_view locale, std::string_view sex) {
  Notify("setPersonSex", {id, locale, sex});
}

void Generator::setPersonTokens(std::string_view id, std::string_view locale,
                                std::string_view tokens_json) {
  Notify("setPersonTokens", {id, locale, tokens_json});
}

void Generator::setEmailOwner(std::string_view email_id, std::string_view locale,
                              std::string_view person_id, std::string_view tokens_json) {
  Notify("setEmailOwner", {email_id, locale, person_id, tokens_json});
}

// These four pass their JSON on as text without parsing it, so a malformed list raises no error
// here.
void Generator::setAvoidNames(std::string_view json) { Notify("setAvoidNames", {json}); }
void Generator::setEmailSegments(std::string_view json) { Notify("setEmailSegments", {json}); }
void Generator::setPublicDomains(std::string_view json) { Notify("setPublicDomains", {json}); }
void Generator::setSpellings(std::string_view json) { Notify("setSpellings", {json}); }

}  // namespace velisk::synthetic
