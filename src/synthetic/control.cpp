/*
 * Applies the user's synthesis controls to entities. controlLocales gives them a fixed locale or a
 * seeded random one, or, without a usable choice, passes them to personRegions and the installed
 * hook. Both work on copies, so the caller's list is unchanged. The hook is process-wide state
 * behind a mutex, while each random draw starts from the generator's seed, a purpose label and an
 * entity id, and so does not depend on the order of entities.
 */
#include "synthetic/control.h"

#include <mutex>

#include "lite/text/runes.h"
#include "synthetic/chars.h"
#include "synthetic/generator.h"
#include "synthetic/generators.h"
#include "synthetic/natrand.h"

namespace velisk::synthetic {

namespace {

std::mutex hook_mu;
PersonRegionFn& Hook() {
  static PersonRegionFn hook;
  return hook;
}

// Returns a copy, so that the hook runs without the lock held and stays usable if another thread
// replaces it meanwhile.
PersonRegionFn CurrentHook() {
  std::lock_guard lock(hook_mu);
  return Hook();
}

}  // namespace

// Positions matter beyond display: "mixed" picks a locale by index, so adding or reordering
// entries can change what a given seed and id get.
const std::vector<LocaleOption>& LocaleOptions() {
  static const std::vector<LocaleOption> options = {
      {"en", "English", "en"},
      {"en_GB", "English (UK)", "en"},
      {"en_US", "English (US)", "en"},
      {"en_ZA", "English (South Africa)", "en_ZA"},
      {"af_ZA", "Afrikaans", "af_ZA"},
      {"es", "Español", "es"},
      {"es_MX", "Español (México)", "es_MX"},
      {"es_AR", "Español (Argentina)", "es"},
      {"ca", "Català", "es"},
      {"eu", "Euskera", "es"},
      {"gl", "Galego", "es"},
      {"pt_PT", "Português", "pt_PT"},
      {"pt_BR", "Português (Brasil)", "pt_BR"},
      {"fr", "Français", "fr"},
      {"it", "Italiano", "it"},
      {"de", "Deutsch", "de"},
      {"da", "Dansk", "da"},
  };
  return options;
}

std::string ControlLocale(std::string_view choice) {
  std::string_view c = lite::runes::TrimSpace(choice);
  if (c.empty() || c == "mixed") return std::string(c);
  std::string want = lite::runes::Lower(ReplaceAll(c, "-", "_"));
  for (const LocaleOption& o : LocaleOptions()) {
    if (lite::runes::Lower(o.ID) == want) return o.ID;
  }
  return "";
}

void SetPersonRegionHook(PersonRegionFn hook) {
  std::lock_guard lock(hook_mu);
  Hook() = std::move(hook);
}

std::vector<Entity> personRegions(const std::vector<Entity>& entities) {
  PersonRegionFn hook = CurrentHook();
  if (!hook) return entities;
  std::vector<Entity> out = entities;
  for (Entity& e : out) {
    if (!isPersonEntity(e)) continue;
    // A view into e.Parts, which this loop does not change. Length is counted in bytes, and the
    // first of equally long mentions wins.
    std::string_view longest;
    for (const Part& p : e.Parts) {
      if (p.Original.size() > longest.size()) longest = p.Original;
    }
    std::string region = hook(longest, e.Locale);
    if (!region.empty()) e.Locale = region;
  }
  return out;
}

std::vector<Entity> controlLocales(const Generator& g, const std::vector<Entity>& entities) {
  // Normalised here again, so an unknown locale in the control acts like none and leaves the
  // choice to the person-region hook.
  std::string locale = ControlLocale(g.control().Locale);
  if (locale.empty()) return personRegions(entities);
  std::vector<Entity> out = entities;
  const auto& options = LocaleOptions();
  for (Entity& e : out) {
    if (locale == "mixed") {
      natRand r(g.seed(), "locale:" + e.ID);
      e.Locale = options[static_cast<size_t>(r.draw(static_cast<int>(options.size())))].ID;
    } else {
      e.Locale = locale;
    }
  }
  return out;
}

std::string controlSex(const Generator& g, std::string_view id, std::string_view sex) {
  if (!g.control().AnyGender) return std::string(sex);
  // The "sex:" label gives this draw a different key from the "locale:" draw for the same seed and
  // id.
  natRand r(g.seed(), "sex:" + std::string(id));
  return r.draw(2) == 1 ? "male" : "female";
}

std::string lengthMode(const Control& c) {
  if (c.Length == "close" || c.Length == "free") return c.Length;
  return "tight";
}

}  // namespace velisk::synthetic
