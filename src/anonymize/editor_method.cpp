/*
 * Recomputes the replacement and generator of each pair for one chosen method, on a copy of the
 * given list. The method name is trimmed and lower-cased, then selects fill, numbered labels or,
 * for any other name, a synthetic value from the type's default template. Only a failure to create
 * the generator fails the call.
 */
#include "anonymize/editor_method.h"

#include <algorithm>
#include <map>

#include "anonymize/method_settings.h"
#include "anonymize/unicode.h"
#include "base/utf8.h"
#include "synthetic/generator.h"
#include "synthetic/generators.h"
#include "synthetic/snippet.h"

namespace velisk::anonymize {
namespace {

constexpr size_t kMaxFill = 256;

}  // namespace

std::string fillFor(std::string_view unit, std::string_view original) {
  // The cap bounds the output for long originals: 300 characters ask for 256 units.
  return repeatFill(unit, static_cast<int>(std::min(base::utf8::Length(original), kMaxFill)));
}

base::Result<std::vector<Mapping>> ApplyMethod(const base::Context& /*ctx*/,
                                               std::string_view method, std::string_view locale,
                                               std::string_view preset,
                                               const std::vector<Mapping>& mappings) {
  auto generator = synthetic::Generator::New(0);
  if (!generator) return base::Fail(generator.error());
  const std::string fill_preset(trimSpace(preset).empty() ? "full_block" : preset);
  const std::string kind = lowerSimple(trimSpace(method));
  const std::string unit = resolveFillUnit({.FillPreset = fill_preset});

  // Numbering runs per type and restarts with each call: PERSON, EMAIL, PERSON yields [PERSON_1],
  // [EMAIL_1], [PERSON_2]. A repeated original takes a new number each time.
  std::map<std::string, int64_t> counters;
  std::vector<Mapping> out = mappings;
  for (Mapping& m : out) {
    if (kind == "redact" || kind == "redaction") {
      m.Replacement = fillFor(unit, m.Original);
      m.Generator = "redact:" + fill_preset;
    } else if (kind == "replace" || kind == "replacement") {
      const std::string type = trimSpace(m.Type).empty() ? "OTHER" : m.Type;
      m.Replacement = "[" + upperSimple(type) + "_" + std::to_string(++counters[type]) + "]";
      m.Generator = "replacement";
    } else {
      const std::string tmpl = synthetic::DefaultGeneratorTemplate(m.Type, m.Original, locale);
      auto value = (*generator)->ResolveTemplate(tmpl, m.Type, m.Original);
      // A failed or empty result leaves the pair's incoming replacement in place, and the caller
      // gets no error for it.
      if (value && !value->empty()) m.Replacement = std::move(*value);
      m.Generator = synthetic::SnippetForTemplate(tmpl, m.Type, m.Original);
    }
  }
  return out;
}

}  // namespace velisk::anonymize
