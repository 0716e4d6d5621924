/*
 * Turns one table of month names into two lookup forms at start-up: a map from folded name to
 * month number, and a "|"-joined list for use as a pattern alternation. Both are derived from the
 * same rows, but the map's keys are folded while the alternation keeps the stored spelling, so
 * matched text has to be folded before monthNumber can find it.
 */
#include "lite/months.h"

#include <algorithm>
#include <set>

#include "lite/fold.h"

namespace velisk::lite {

// The row's position gives the month number, so rows must stay in calendar order; repeats within a
// row are harmless.
const std::vector<std::vector<std::string_view>> months = {
    {"january", "jan", "enero", "ene", "gener", "gen", "urtarrila", "xaneiro", "janeiro", "janvier", "janv",
     "gennaio", "januar", "januari"},
    {"february", "feb", "febrero", "febrer", "otsaila", "febreiro", "fevereiro", "fev", "février", "fevrier",
     "févr", "fevr", "febbraio", "februar", "februari"},
    {"march", "mar", "marzo", "març", "martxoa", "marzo", "março", "marco", "mars", "marzo", "märz", "marz"},
    {"april", "apr", "abril", "apirila", "abril", "avril", "aprile", "april", "apr"},
    {"may", "mayo", "maig", "maiatza", "maio", "mai", "maggio", "mag", "maj"},
    {"june", "jun", "junio", "juny", "ekaina", "xuño", "junho", "juin", "giugno", "giu", "juni"},
    {"july", "jul", "julio", "juliol", "uztaila", "xullo", "julho", "juillet", "juil", "luglio", "lug", "juli"},
    {"august", "aug", "agosto", "agost", "abuztua", "agosto", "août", "aout", "agosto", "ago", "august",
     "augusti"},
    {"september", "sep", "sept", "septiembre", "setembre", "iraila", "setembro", "septembro", "septembre",
     "settembre", "set", "september"},
    {"october", "oct", "octubre", "octubre", "urria", "outubro", "octobre", "ottobre", "ott", "oktober", "okt"},
    {"november", "nov", "noviembre", "novembre", "azaroa", "novembro", "novembre", "novembre", "november"},
    {"december", "dec", "diciembre", "dic", "desembre", "abendua", "decembro", "dezembro", "dez", "décembre",
     "decembre", "dicembre", "dezember"},
};

std::unordered_map<std::string, int> buildMonthNumbers() {
  std::unordered_map<std::string, int> out;
  for (size_t m = 0; m < months.size(); ++m) {
    // Row 0 yields 1, and emplace keeps the first number if a folded name comes up again.
    for (auto name : months[m]) out.emplace(foldLower(name), static_cast<int>(m + 1));
  }
  return out;
}

std::string buildMonthAlternation() {
  std::vector<std::string_view> names;
  std::set<std::string_view> seen;
  for (const auto& row : months) {
    for (auto name : row) {
      if (seen.insert(name).second) names.push_back(name);
    }
  }
  // An alternation that tries its branches in order would stop at "jan" inside "january" if the
  // shorter came first. Length is in bytes, and equal lengths keep table order.
  std::stable_sort(names.begin(), names.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string out;
  for (auto name : names) {
    if (!out.empty()) out += '|';
    out += name;
  }
  return out;
}

// These must stay below the table: globals in one source file are initialized in order of
// definition, and both builders read months.
const std::unordered_map<std::string, int> monthNumbers = buildMonthNumbers();
const std::string monthAlternation = buildMonthAlternation();

int monthNumber(std::string_view folded) {
  auto it = monthNumbers.find(std::string(folded));
  return it == monthNumbers.end() ? 0 : it->second;
}

}  // namespace velisk::lite
