/*
 * Chooses a locale for each table from several signals and writes it into the column rules.
 * ApplyTableLocales walks the sheets in order, hands InferTableLocale the rules of one sheet at a
 * time and keeps the answers by sheet name, so that an undecided sheet can take the first answer
 * found elsewhere. InferTableLocale collects person names and the remaining text separately, since
 * they go to different detectors, and lets header words stand in when the text yields no language.
 * The name-list votes follow in a fixed order, and the first rule that decides ends the search.
 */
#include "tabular/locale.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "lite/lexicon/name_stats.h"
#include "tabular/header.h"
#include "tabular/names_voter.h"
#include "tabular/placeholder.h"
#include "tabular/text.h"

namespace velisk::tabular {

namespace {

constexpr size_t kMaxNames = 300;
constexpr int64_t kTextSampleRows = 50;

// Header words (normalised) typical of one locale.
const std::map<std::string, std::string, std::less<>>& HeaderWordLocales() {
  // Built once, on the first call, and shared afterwards. The keys are compared with words that
  // have passed through normalizeHeader, so a new entry must be written in that form or it will
  // not be found. emplace keeps the first locale if a word is entered under two.
  static const std::map<std::string, std::string, std::less<>> table = [] {
    const std::pair<std::string_view, std::vector<std::string_view>> rows[] = {
        {"de",
         {"vorname", "vornamen", "nachname", "nachnamen", "familienname", "strasse", "straße",
          "ort", "wohnort", "geburtsdatum", "geburtstag", "postleitzahl", "plz", "anschrift",
          "handy", "beitrag", "mitgliedsnummer"}},
        {"da",
         {"fornavn", "fornavne", "efternavn", "efternavne", "postnummer", "fødselsdato", "medlem",
          "medlemsnummer", "kontingent", "postnr"}},
        {"fr", {"prenom", "courriel", "ville", "naissance", "cotisation", "adherent"}},
        {"it", {"nome", "cognome", "citta", "comune", "indirizzo", "nascita", "cellulare"}},
        {"es", {"nombre", "apellidos", "apellido", "ciudad", "direccion", "nacimiento", "correo"}},
        {"ca", {"cognoms", "adreca", "poblacio", "naixement", "correu"}},
        {"af_ZA",
         {"selfoon", "selnommer", "selfoonnommer", "identiteitsnommer", "poskode", "noemnaam",
          "epos", "posadres", "werkgewer", "belastingnommer"}},
    };
    std::map<std::string, std::string, std::less<>> out;
    for (const auto& [locale, words] : rows) {
      for (std::string_view w : words) out.emplace(w, locale);
    }
    return out;
  }();
  return table;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool PersonRule(const ColumnRule& r) { return r.IsPII && StartsWith(r.Label, "person/"); }

// Digits separate words just as blanks do, so "ort2" yields "ort" and can still be found in the
// header table. Bytes outside ASCII stay in the word, which keeps "straße" whole.
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || (c >= '0' && c <= '9')) {
      if (!cur.empty()) out.push_back(std::move(cur));
      // A moved-from string has an unspecified value, so it is cleared before the next word
      // starts.
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

}  // namespace

std::string localeRoot(std::string_view locale) {
  std::string out;
  for (char c : locale) {
    if (c == '-' || c == '_') break;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return out;
}

bool SameLanguage(std::string_view a, std::string_view b) {
  return !a.empty() && localeRoot(a) == localeRoot(b);
}

std::string InferLocale(const std::vector<ColumnRule>& rules) {
  for (const ColumnRule& r : rules) {
    if (r.IsPII && StartsWith(r.Label, "identifier/es_")) return "es";
  }
  return "en";
}

std::vector<std::string> tableNames(const Sheet& sheet, const std::vector<ColumnRule>& rules) {
  std::vector<std::string> out;
  if (!sheet.Table) return out;
  const TableMeta& t = *sheet.Table;
  std::vector<int64_t> cols;
  for (const ColumnRule& r : rules) {
    // Rule indices count from the table's first column, while the rows read below are whole sheet
    // rows, hence the ColStart offset.
    if (PersonRule(r) && r.Label != "person/birthdate") cols.push_back(t.ColStart + r.Index);
  }
  if (cols.empty()) return out;
  std::set<std::string, std::less<>> seen;
  int64_t last = std::min<int64_t>(t.LastDataRow, static_cast<int64_t>(sheet.Rows.size()) - 1);
  // The limit is tested between rows, not between cells, so the result can run slightly past it:
  // with 299 names and three new ones in the next row, 302 are returned. Clamping last to the
  // final sheet row keeps the index in range when LastDataRow lies beyond it.
  for (int64_t i = t.FirstDataRow; i <= last && out.size() < kMaxNames; ++i) {
    const Row& row = sheet.Rows[static_cast<size_t>(i)];
    for (int64_t c : cols) {
      if (c < 0 || c >= static_cast<int64_t>(row.size())) continue;
      std::string_view v = TrimSpace(row[static_cast<size_t>(c)]);
      if (v.empty() || IsPlaceholder(v) || !seen.emplace(v).second) continue;
      out.emplace_back(v);
    }
  }
  return out;
}

std::string tableText(const Sheet& sheet, const std::vector<ColumnRule>& rules) {
  std::string out;
  if (!sheet.Table) return out;
  const TableMeta& t = *sheet.Table;
  for (size_t i = 0; i < t.Columns.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += t.Columns[i];
  }
  out.push_back('\n');
  std::set<int64_t> person;
  for (const ColumnRule& r : rules) {
    // Birth dates are left out here too, unlike in tableNames, where they are kept from the names.
    // The index is used without ColStart, so the sampled rows have to begin at the table's first
    // column.
    if (PersonRule(r)) person.insert(r.Index);
  }
  for (const Row& row : SampleRows(sheet, kTextSampleRows)) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      if (person.contains(static_cast<int64_t>(i))) continue;
      std::string_view v = TrimSpace(row[i]);
      // Cells with a digit or "@" are dropped whole, so "Hauptstrasse 5" adds nothing to the
      // language sample. The loose cells below are added without this filter.
      if (v.empty() || v.find_first_of("@0123456789") != std::string_view::npos || !HasLetter(v))
        continue;
      if (!line.empty()) line.push_back(' ');
      line += v;
    }
    if (!line.empty()) out += line + "\n";
  }
  for (const CellRef& c : sheet.LooseCells) out += c.Text + "\n";
  return out;
}

std::string headerLanguage(const std::vector<std::string>& headers) {
  const auto& table = HeaderWordLocales();
  std::map<std::string, int> votes;
  for (const std::string& h : headers) {
    for (const std::string& w : Words(normalizeHeader(h))) {
      if (auto it = table.find(w); it != table.end()) ++votes[it->second];
    }
  }
  std::string best;
  int top = 0;
  bool tie = false;
  for (const auto& [locale, n] : votes) {
    if (n > top) {
      best = locale;
      top = n;
      tie = false;
    } else if (n == top) {
      // A tie is provisional, because a later locale with more votes clears it: da 1, de 1, fr 2
      // gives "fr", while da 1, de 1 gives "".
      tie = true;
    }
  }
  return tie ? "" : best;
}

std::string InferTableLocale(const Sheet* sheet, const std::vector<ColumnRule>& rules) {
  if (sheet == nullptr || !sheet->Table) return "";
  std::vector<std::string> names = tableNames(*sheet, rules);
  std::string names_locale = lite::NamesLocale(names);
  std::vector<std::string> langs = lite::TextLocales(tableText(*sheet, rules));
  if (langs.empty()) {
    if (std::string h = headerLanguage(sheet->Table->Columns); !h.empty()) langs = {h};
  }
  std::string lang = langs.empty() ? "" : langs.front();
  std::string root = localeRoot(lang);
  namesVoter voter;
  // The South African vote comes first because its names may sit beside English or Afrikaans text,
  // or beside no usable text. Any other detected language skips this vote and the next one.
  if ((lang.empty() || root == "en" || root == "af") && voter.southAfrican(names)) {
    return root == "af" ? "af_ZA" : "en_ZA";
  }
  if (lang.empty() || root == "en") {
    if (std::string l = voter.listsLocale(names); !l.empty()) return l;
  }
  if (!lang.empty() && !lite::NamesPlace(lang)) return lang;
  if (!names_locale.empty()) {
    // The name statistics can place plainly English or German names in
    // another language; they overrule the text's language (or, with no
    // text, the file's fallback) only when the generator's name lists back
    // them.
    const std::string rival = lang.empty() ? InferLocale(rules) : lang;
    // When both agree on the language, the names' locale is returned because it may also carry a
    // region: "pt_BR" against "pt" gives "pt_BR".
    if (localeRoot(names_locale) == localeRoot(rival)) return names_locale;
    // Spanish names are no evidence against Catalan, Basque or Galician text, so the text's
    // language stands without a vote.
    if (localeRoot(names_locale) == "es" && (root == "ca" || root == "eu" || root == "gl"))
      return lang;
    if (voter.favours(names, names_locale, rival)) return names_locale;
    if (!lang.empty()) return lang;
  }
  if (!lang.empty()) return lang;
  for (const ColumnRule& r : rules) {
    if (r.IsPII && StartsWith(r.Label, "identifier/es_")) return "es";
  }
  // Unlike InferLocale, an undecided table gives "" rather than "en", which lets ApplyTableLocales
  // try the other sheets' answers first.
  return "";
}

void ApplyTableLocales(const Doc& doc, std::vector<ColumnRule>& rules) {
  std::map<std::string, std::string, std::less<>> by_sheet;
  std::string first;
  for (const Sheet& s : doc.Sheets) {
    // Rules refer to sheets by name alone, so for a repeated name the first sheet with a table
    // decides.
    if (!s.Table || by_sheet.contains(s.Name)) continue;
    std::vector<ColumnRule> own;
    for (const ColumnRule& r : rules) {
      if (r.Sheet == s.Name) own.push_back(r);
    }
    std::string l = InferTableLocale(&s, own);
    by_sheet.emplace(s.Name, l);
    if (first.empty()) first = l;
  }
  // The fallback is known only after the loop, so a sheet before the first decided one gets it as
  // well: answers "", "da", "" put "da" on the rules of all three sheets.
  std::string fallback = first.empty() ? InferLocale(rules) : first;
  for (ColumnRule& r : rules) {
    if (r.LocaleFixed) continue;
    auto it = by_sheet.find(r.Sheet);
    r.Locale = it != by_sheet.end() && !it->second.empty() ? it->second : fallback;
  }
}

}  // namespace velisk::tabular
