/*
 * Turns planned entities into replacement pairs. A part whose original is in the dictionary takes
 * that value; otherwise a template expression is built from the entity's generator, ID and locale,
 * and the generator renders it. A part that gives no usable value goes to the unresolved list with
 * a reason, so each non-empty original lands in exactly one of the two lists.
 */
#include "engine/synth_bridge.h"

#include <fmt/format.h>

#include "anonymize/unicode.h"
#include "synthetic/snippet.h"

namespace velisk::engine {
namespace {

// The script method that renders a part: the transform for persons and
// places, else the method the generator key names.
std::string Method(std::string_view generator, std::string_view transform) {
  size_t dot = generator.find('.');
  std::string_view module = generator.substr(0, dot);
  if (module == "finance" &&
      (transform == "iban" || transform == "accountNumber" || transform == "creditCardNumber")) {
    return std::string(transform);
  }
  if (module == "person" || module == "location") {
    if (transform == "postalCode") return "zipCode";
    return std::string(transform);
  }
  static const std::pair<std::string_view, std::string_view> kMethods[] = {
      {"phone.number", "number"},          {"finance.account", "accountNumber"},
      {"finance.creditCard", "creditCardNumber"}, {"date.event", "eventDate"},
      {"date.birthdate", "birthdate"},     {"id.value", "value"}};
  for (auto [key, method] : kMethods) {
    if (generator == key) return std::string(method);
  }
  // A key outside the table names its method after the first dot, so "misc.code" gives "code"; a
  // key without a dot gives "value".
  return dot == std::string_view::npos ? "value" : std::string(generator.substr(dot + 1));
}

}  // namespace

PlanResult resolvePlan(synthetic::Generator& gen, const std::vector<Entity>& entities,
                       const DictLookup* dict) {
  PlanResult out;
  for (const Entity& e : entities) {
    const std::string type = anonymize::upperSimple(anonymize::trimSpace(e.Type));
    const std::string generator(anonymize::trimSpace(e.Generator));
    for (const Part& p : e.Parts) {
      if (p.Original.empty()) continue;
      // Looked up before the transform and generator checks, so a known original gets its pair
      // even if its part could not be rendered.
      if (dict != nullptr) {
        if (auto it = dict->find(p.Original); it != dict->end()) {
          out.Mappings.push_back({type, p.Original, it->second, "dictionary:" + e.ID, e.Keep});
          continue;
        }
      }
      if (p.Transform.empty() || generator.empty()) {
        out.Unresolved.push_back({e.ID, type, p.Original, p.Transform.empty() ? "no transform" : "no generator"});
        continue;
      }
      // For example, generator "person.name", ID "P1", transform "firstName" and locale "de" give
      // "{{person.P1.firstName.de}}". Entities of one type without an ID share the name type +
      // "_1".
      std::string expr = fmt::format("{}.{}.{}", generator.substr(0, generator.find('.')),
                                     e.ID.empty() ? type + "_1" : e.ID, Method(generator, p.Transform));
      if (!e.Locale.empty()) expr += "." + e.Locale;
      const std::string tmpl = "{{" + expr + "}}";
      auto v = gen.ResolveTemplate(tmpl, type, p.Original);
      // A value equal to the original would leave the mention readable, so it counts as not
      // rendered.
      if (!v || v->empty() || *v == p.Original) {
        out.Unresolved.push_back({e.ID, type, p.Original, "not rendered"});
        continue;
      }
      out.Mappings.push_back(
          {type, p.Original, *v, synthetic::SnippetForTemplate(tmpl, type, p.Original), e.Keep});
    }
  }
  return out;
}

void setControl(synthetic::Generator&, const Control&) {}

std::vector<Entity> mergeCompanySpellings(const std::vector<Entity>& entities) { return entities; }

void installPersonRegionHook() {}

}  // namespace velisk::engine
