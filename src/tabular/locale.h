// The locale of a table's fakes when the user's profile fixes none: from the
// person names in its name columns (the local detector's name statistics and
// the generator script's name lists), the language of its other text, the
// language of its header words, and the labels found.
//
//   std::string l = InferTableLocale(&sheet, rules_of_sheet);  // "" when nothing decides
//   if (l.empty()) l = first_sheet_locale.empty() ? InferLocale(all_rules) : first_sheet_locale;
//   if (SameLanguage(l, proposed)) rule.Locale = proposed;
//
// Nothing fails; a vote that cannot be taken counts as no votes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tabular/document.h"
#include "tabular/plan.h"

namespace velisk::tabular {

// "" for no sheet or a sheet without a table. Loads the generator script
// into a voter interpreter of this call only, and only when a vote is needed.
std::string InferTableLocale(const Sheet* sheet, const std::vector<ColumnRule>& rules);

// Gives every rule whose locale is not fixed a locale, when the profile
// sets none: its sheet's InferTableLocale, else the first locale any sheet
// got (in sheet order), else InferLocale of all rules.
void ApplyTableLocales(const Doc& doc, std::vector<ColumnRule>& rules);

// False when a is empty; else whether both have the same localeRoot.
bool SameLanguage(std::string_view a, std::string_view b);

// "es" when a PII rule is labelled "identifier/es_…", else "en".
std::string InferLocale(const std::vector<ColumnRule>& rules);

// Lower case, "-" read as "_", the part before the first "_": "pt-BR" → "pt".
std::string localeRoot(std::string_view locale);

// The distinct trimmed non-placeholder cells of the PII person columns
// (birth dates excepted), row by row, until 300 are collected.
std::vector<std::string> tableNames(const Sheet& sheet, const std::vector<ColumnRule>& rules);
// The headers, then up to 50 sampled rows' non-person text cells, then the
// loose cells: the text whose language is detected.
std::string tableText(const Sheet& sheet, const std::vector<ColumnRule>& rules);
// The locale most header words are typical of; "" on no votes or a tie.
std::string headerLanguage(const std::vector<std::string>& headers);

}  // namespace velisk::tabular
