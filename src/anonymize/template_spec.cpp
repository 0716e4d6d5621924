/*
 * Rules are compiled once per call, then each mapping takes the action of the first rule that
 * matches it, or the default action. resolveTemplateAction applies that action to a copy, so the
 * caller's mappings stay unchanged. One generator serves the whole call. The first error from an
 * action ends the call and discards the results gathered so far.
 */
#include "anonymize/template_spec.h"

#include <memory>
#include <optional>
#include <string>

#include <re2/re2.h>

#include "anonymize/editor_method.h"
#include "anonymize/js_transform.h"
#include "anonymize/method_settings.h"
#include "anonymize/unicode.h"
#include "synthetic/generator.h"
#include "synthetic/generators.h"
#include "synthetic/snippet.h"

namespace velisk::anonymize {
namespace {

constexpr int64_t kRegexMemory = int64_t{1} << 20;

// Borrows the rule from the spec, whose Rules must stay alive and unmoved while the compiled list
// is in use.
struct compiledRule {
  const store::TemplateRule* rule;
  std::unique_ptr<re2::RE2> re;  // null when ByRegex is empty
};

// Keeps the rules' order, which decides priority later. An expression that is too long or fails to
// compile drops its rule here, even if the rule also has a literal or type that would have decided
// the match.
std::vector<compiledRule> compileRules(const std::vector<store::TemplateRule>& rules) {
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_max_mem(kRegexMemory);
  std::vector<compiledRule> out;
  for (const store::TemplateRule& r : rules) {
    if (!r.Enabled) continue;
    compiledRule c{&r, nullptr};
    if (!r.Match.ByRegex.empty()) {
      if (r.Match.ByRegex.size() > kMaxTemplateRegex) continue;
      c.re = std::make_unique<re2::RE2>(r.Match.ByRegex, opts);
      if (!c.re->ok()) continue;
    }
    out.push_back(std::move(c));
  }
  return out;
}

// The first condition set decides alone: a rule with literal "Ana" and type "NAME" does not pick
// "Eva" of type NAME. A rule with no condition matches nothing.
bool matches(const compiledRule& c, const Mapping& m) {
  const store::TemplateMatch& match = c.rule->Match;
  if (!match.ByLiteral.empty()) return m.Original == match.ByLiteral;
  if (!match.ByType.empty()) return lowerSimple(m.Type) == lowerSimple(match.ByType);
  if (c.re) return re2::RE2::PartialMatch(m.Original, *c.re);
  return false;
}

// The first of the values whose trimmed form is not empty, as written.
std::string firstNonBlank(std::initializer_list<std::string_view> values) {
  for (std::string_view v : values) {
    if (!trimSpace(v).empty()) return std::string(v);
  }
  return {};
}

// keep is separate from Mapping.Kept: when false, ApplyTemplateSpec leaves the mapping out of its
// result.
struct Resolved {
  Mapping mapping;
  bool keep = true;
};

// Starts from a copy of m, so fields a branch does not set carry over; redact and replace, for
// example, leave Kept as it was. Settings are taken from the action first, then from the spec's
// defaults. A kind other than the four named ones goes to the generator branch.
base::Result<Resolved> resolveTemplateAction(const base::Context& ctx,
                                             synthetic::Generator& generator,
                                             const store::TemplateAction& action,
                                             const store::TemplateDefaults& defaults,
                                             const Mapping& m) {
  const std::string kind = store::NormalizeTemplateActionKind(action.Kind);
  const std::string locale = firstNonBlank({action.Locale, defaults.Locale});
  Resolved r{m};
  if (kind == "keep") {
    r.mapping.Kept = true;
  } else if (kind == "redact") {
    // The preset also becomes part of the Generator label, so "hash" is recorded as
    // "template:redact:hash".
    const std::string preset =
        firstNonBlank({action.RedactPreset, defaults.RedactPreset, "full_block"});
    const std::string unit =
        resolveFillUnit({.FillPreset = preset,
                         .FillChar = firstNonBlank({action.RedactChar, defaults.RedactChar})});
    r.mapping.Replacement = fillFor(unit, m.Original);
    r.mapping.Generator = "template:redact:" + preset;
  } else if (kind == "replace") {
    // Used as written, even when empty; no default stands in for it.
    r.mapping.Replacement = action.Replacement;
    r.mapping.Generator = "template:replace";
  } else if (kind == "js") {
    std::string code = firstNonBlank({action.JS, defaults.CustomJS});
    if (code.empty()) code = DefaultJSTransformScript();
    // The script runs once per mapping with a single row, so the time limit applies to each
    // mapping separately and not to the whole job.
    auto rows = RunJSTransform(
        ctx, {m}, "template",
        {.Code = std::move(code), .Locale = locale, .TimeLimit = kJSTransformTimeLimit});
    if (!rows) return base::Fail(rows.error());
    if (rows->empty()) return Resolved{m, false};
    r.mapping = std::move(rows->front());
    // Kept and Risk are restored from the input, so whatever the returned row holds for them has
    // no effect.
    r.mapping.Kept = m.Kept;
    r.mapping.Risk = m.Risk;
  } else {
    const std::string tmpl = trimSpace(action.Generator).empty()
                                 ? synthetic::DefaultGeneratorTemplate(m.Type, m.Original, locale)
                                 : action.Generator;
    // A template that fails to resolve is not an error here: the mapping keeps its earlier
    // Replacement and Generator, unlike a failed script, which ends the call.
    if (auto value = generator.ResolveTemplate(tmpl, m.Type, m.Original)) {
      r.mapping.Replacement = std::move(*value);
      r.mapping.Generator = synthetic::SnippetForTemplate(tmpl, m.Type, m.Original);
    }
  }
  return r;
}

}  // namespace

base::Result<std::vector<Mapping>> ApplyTemplateSpec(const base::Context& ctx,
                                                     const std::vector<Mapping>& mappings,
                                                     const store::TemplateSpec& spec) {
  auto generator = synthetic::Generator::New(0);
  if (!generator) return base::Fail(generator.error());
  const std::vector<compiledRule> rules = compileRules(spec.Rules);
  std::vector<Mapping> out;
  out.reserve(mappings.size());
  for (const Mapping& m : mappings) {
    const store::TemplateAction* action = &spec.Default;
    for (const compiledRule& c : rules) {
      if (matches(c, m)) {
        action = &c.rule->Action;
        // Stops at the first match, so a specific rule must stand before a broader one to take
        // effect.
        break;
      }
    }
    auto r = resolveTemplateAction(ctx, **generator, *action, spec.Defaults, m);
    if (!r) return base::Fail(r.error());
    if (r->keep) out.push_back(std::move(r->mapping));
  }
  return out;
}

}  // namespace velisk::anonymize
