// The user's synthesis controls (kept in a profile): the locale of the fakes,
// any gender for person fakes, how closely fakes keep the original's length,
// and loose places. Hand them to a generator with Generator::SetControl
// before ResolvePlan:
//
//   Control c;
//   c.Locale = ControlLocale(profile.locale);
//   c.Length = "close";
//   generator->SetControl(c);
//
// LocaleOptions() is the fixed list the front end offers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "synthetic/entity.h"

namespace velisk::synthetic {

class Generator;

struct Control {
  std::string Locale;        // an option id, "mixed", or empty (no control locale)
  bool AnyGender = false;    // person fakes get a seeded random sex
  std::string Length;        // "tight", "close" or "free"; anything else acts as "tight"
  bool LoosePlaces = false;  // places need not stay in the original's region
};

struct LocaleOption {
  std::string ID;         // JSON "id"
  std::string Label;      // JSON "label"
  std::string FakerBase;  // JSON "faker_base": the fake-data locale behind it
};

// The 17 selectable synthesis locales, in display order.
const std::vector<LocaleOption>& LocaleOptions();

// The canonical form of a locale choice: "" and "mixed" stay; otherwise the
// option id that equals it ignoring case, "-" read as "_" ("pt-br" ->
// "pt_BR"); "" when none does ("Mixed" and "sv" give "").
std::string ControlLocale(std::string_view choice);

// (person name, locale) -> a region-specific locale or "". Installed once at
// start by the engine (the detector's person-region lookup); none by default.
using PersonRegionFn = std::function<std::string(std::string_view name, std::string_view locale)>;
void SetPersonRegionHook(PersonRegionFn hook);

// Step 1 of plan resolution: a control locale replaces every entity's locale
// ("mixed": a seeded option per entity id); without one, person locales may
// be refined by the person-region hook.
std::vector<Entity> controlLocales(const Generator& g, const std::vector<Entity>& entities);
// Each person's locale refined by the hook from its longest mention.
std::vector<Entity> personRegions(const std::vector<Entity>& entities);

// The sex of a person fake: sex unchanged, or with AnyGender a seeded draw
// per entity id.
std::string controlSex(const Generator& g, std::string_view id, std::string_view sex);

// The length mode: Length when exactly "close" or "free", else "tight".
std::string lengthMode(const Control& c);

}  // namespace velisk::synthetic
