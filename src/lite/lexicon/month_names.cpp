/*
 * Turns one table of month words into two read-only lookups: a map from folded word to month
 * number, and an alternation of the words as stored. The alternation keeps accented and plain
 * spellings apart, while the map merges them, so text matched through the pattern has to be folded
 * before monthNumberOf can place it. Each lookup is built on first use and then shared by later
 * callers.
 */
#include "lite/lexicon/month_names.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "lite/text/fold.h"

namespace velisk::lite {
namespace {

// Written forms and abbreviations in English, Spanish, Catalan, Basque,
// Galician, Portuguese, French, Italian, German and Swedish, in that order.
// Some forms repeat within a row; the derived values drop the repeats.
const std::array<std::vector<std::string_view>, 12> kMonths = {{
    {"january", "jan", "enero", "ene", "gener", "gen", "urtarrila", "xaneiro", "janeiro", "janvier",
     "janv", "gennaio", "januar", "januari"},
    {"february", "feb", "febrero", "febrer", "otsaila", "febreiro", "fevereiro", "fev", "février",
     "fevrier", "févr", "fevr", "febbraio", "februar", "februari"},
    {"march", "mar", "marzo", "març", "martxoa", "marzo", "março", "marco", "mars", "marzo", "märz",
     "marz"},
    {"april", "apr", "abril", "apirila", "abril", "avril", "aprile", "april", "apr"},
    {"may", "mayo", "maig", "maiatza", "maio", "mai", "maggio", "mag", "maj"},
    {"june", "jun", "junio", "juny", "ekaina", "xuño", "junho", "juin", "giugno", "giu", "juni"},
    {"july", "jul", "julio", "juliol", "uztaila", "xullo", "julho", "juillet", "juil", "luglio",
     "lug", "juli"},
    {"august", "aug", "agosto", "agost", "abuztua", "agosto", "août", "aout", "agosto", "ago",
     "august", "augusti"},
    {"september", "sep", "sept", "septiembre", "setembre", "iraila", "setembro", "septembro",
     "septembre", "settembre", "set", "september"},
    {"october", "oct", "octubre", "octubre", "urria", "outubro", "octobre", "ottobre", "ott",
     "oktober", "okt"},
    {"november", "nov", "noviembre", "novembre", "azaroa", "novembro", "novembre", "novembre",
     "november"},
    {"december", "dec", "diciembre", "dic", "desembre", "abendua", "decembro", "dezembro", "dez",
     "décembre", "decembre", "dicembre", "dezember"},
}};

}  // namespace

std::unordered_map<std::string, int> buildMonthNumbers() {
  std::unordered_map<std::string, int> out;
  for (size_t m = 0; m < kMonths.size(); ++m) {
    // The row index gives the month, so the order of the rows matters. emplace leaves an existing
    // entry alone: "março" and "marco" both fold to "marco", and the second insert changes
    // nothing.
    for (std::string_view name : kMonths[m]) out.emplace(foldLower(name), static_cast<int>(m) + 1);
  }
  return out;
}

std::string buildMonthAlternation() {
  std::set<std::string_view> seen;
  std::vector<std::string_view> names;
  for (const auto& row : kMonths) {
    for (std::string_view name : row) {
      if (seen.insert(name).second) names.push_back(name);
    }
  }
  // Longest first, because an engine that takes the first matching alternative would otherwise
  // stop at "jan" inside "january". Length is in bytes, so "março" (6) precedes "marco" (5); the
  // stable sort keeps table order among equals, which makes the result the same on each build.
  std::stable_sort(names.begin(), names.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string out;
  for (std::string_view name : names) {
    if (!out.empty()) out += '|';
    out += name;
  }
  return out;
}

const std::unordered_map<std::string, int>& monthNumbers() {
  // Never deleted, so the reference stays usable even while other static objects are destroyed at
  // exit.
  static const auto* numbers = new std::unordered_map<std::string, int>(buildMonthNumbers());
  return *numbers;
}

const std::string& monthAlternation() {
  static const auto* alternation = new std::string(buildMonthAlternation());
  return *alternation;
}

// The caller folds first: "marco" gives 3, but "Março" as written is no key and gives 0.
int monthNumberOf(std::string_view folded) {
  const auto& numbers = monthNumbers();
  auto it = numbers.find(std::string(folded));
  return it == numbers.end() ? 0 : it->second;
}

}  // namespace velisk::lite
