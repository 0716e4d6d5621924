/*
 * Judges words and lists of names by the frequency tables of the name model. A text is cut into
 * lower-case keys, which are looked up either in the name counts, to tell given from family names,
 * or in the per-country table, to find the language a name fits best. namesLocaleIn lets the names
 * of a list vote, first on language and then on region. The functions that take no model pass in
 * the process-wide one.
 */
#include "lite/lexicon/name_stats.h"

#include <cmath>
#include <map>

#include "base/utf8.h"
#include "lite/lexicon/langid.h"
#include "lite/lexicon/tiny_text.h"

namespace velisk::lite {
namespace {

// Empty for a country without a row, which nameLanguage relies on to leave that country out.
std::string_view countryLocale(std::string_view country) {
  static const std::pair<std::string_view, std::string_view> kRows[] = {
      {"ES", "es"}, {"MX", "es_MX"}, {"AR", "es_AR"}, {"PT", "pt_PT"}, {"BR", "pt_BR"},
      {"GB", "en"}, {"US", "en"},    {"FR", "fr"},    {"DE", "de"},    {"IT", "it"}};
  for (auto [c, l] : kRows)
    if (c == country) return l;
  return {};
}

std::string_view nameDefaultLocale(std::string_view lang) {
  static const std::pair<std::string_view, std::string_view> kRows[] = {
      {"es", "es"}, {"pt", "pt_PT"}, {"en", "en"}, {"fr", "fr"}, {"de", "de"}, {"it", "it"}};
  for (auto [l, loc] : kRows)
    if (l == lang) return loc;
  return {};
}

// Name words of a text: tokens without one trailing period, NFC lower case.
std::vector<std::string> nameWordKeys(std::string_view text) {
  std::vector<std::string> out;
  for (auto [s, e] : tinyTokens(text)) {
    std::string_view tok = text.substr(static_cast<size_t>(s), static_cast<size_t>(e - s));
    if (tok.ends_with('.')) tok.remove_suffix(1);
    out.push_back(nfcLower(tok));
  }
  return out;
}

struct NameCounts {
  double given = 0;
  double family = 0;
};

std::optional<NameCounts> nameCounts(const tinyModel& m, std::string_view key) {
  auto v = m.names.Get(key);
  if (!v) return std::nullopt;
  // The first byte of the value encodes the given-name count, the second the family-name count.
  return NameCounts{vlbCount(static_cast<uint8_t>((*v)[0])), vlbCount(static_cast<uint8_t>((*v)[1]))};
}

}  // namespace

// Compares the word's smoothed share among names with its share in running text, taken from the
// language table where it weighs most. If no table has the word, mass stays 0 and tokens 10
// million, a text share of 0.5 / 10,000,000; a name count of 20 then wins while nameMass is below
// 402 million.
bool tinyModel::moreNameThanText(std::string_view word, double nameCount) const {
  std::string key = nfcLower(word);
  double mass = 0;
  double tokens = 10'000'000;
  bool found = false;
  for (const auto& [code, t] : words) {
    auto v = t.Get(key);
    if (!v) continue;
    double m = vlbCount(static_cast<uint8_t>((*v)[1])) + 0.2 * vlbCount(static_cast<uint8_t>((*v)[0]));
    // The first table that has the word replaces the default token count even if its mass is 0.
    if (!found || m > mass) {
      mass = m;
      tokens = t.metaFloat("tokens");
      found = true;
    }
  }
  return std::log((0.1 + nameCount) / nameMass) - std::log((0.5 + mass) / tokens) > 0;
}

std::string tinyModel::nameLanguage(std::string_view name) const {
  if (!regions) return {};
  std::vector<double> sums(countries.size(), 0);
  int found = 0;
  for (const auto& key : nameWordKeys(name)) {
    auto v = regions->Get(key);
    if (!v) continue;
    ++found;
    // Byte c of a value belongs to countries[c]. Adding log-probabilities multiplies the words'
    // likelihoods; words the table lacks add nothing for any country.
    for (size_t c = 0; c < countries.size(); ++c) sums[c] += vlbLogprob(static_cast<uint8_t>((*v)[c]));
  }
  if (found == 0) return {};
  int best = -1;
  for (size_t c = 0; c < countries.size(); ++c) {
    if (countryLocale(countries[c]).empty()) continue;
    // Countries compete one by one, even where two share a locale, and a tie keeps the earlier
    // one.
    if (best < 0 || sums[c] > sums[static_cast<size_t>(best)]) best = static_cast<int>(c);
  }
  if (best < 0) return {};
  return langRoot(countryLocale(countries[static_cast<size_t>(best)]));
}

NameWordCounts nameWordsIn(const tinyModel* m, std::string_view text) {
  NameWordCounts out;
  for (const auto& key : nameWordKeys(text)) {
    // Counted before the model is consulted, so words is filled in without a model too. A single
    // letter is not counted here but is still looked up below.
    if (base::utf8::Length(key) > 1) ++out.words;
    if (m == nullptr) continue;
    auto c = nameCounts(*m, key);
    if (!c) continue;
    double total = c->given + c->family;
    // A word must be both frequent and likelier as a name than as text; equal given and family
    // counts go to given.
    if (total >= 20 && m->moreNameThanText(key, total)) {
      if (c->given >= c->family) {
        ++out.given;
      } else {
        ++out.family;
      }
    }
  }
  return out;
}

bool knownNameWordIn(const tinyModel* m, std::string_view word) {
  if (m == nullptr) return false;
  size_t b = 0, e = word.size();
  while (b < e && std::isspace(static_cast<unsigned char>(word[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(word[e - 1]))) --e;
  auto c = nameCounts(*m, nfcLower(word.substr(b, e - b)));
  // Frequency alone decides here, without the comparison against ordinary text that nameWordsIn
  // makes.
  return c && c->given + c->family >= 20;
}

std::string namesLocaleIn(const tinyModel* m, const std::vector<std::string>& names) {
  if (m == nullptr || !m->regions) return {};
  std::map<std::string, int> perLang;
  std::map<std::string, std::map<std::string, int>> perRegion;
  int placed = 0;
  for (const auto& name : names) {
    std::string lang = m->nameLanguage(name);
    if (lang.empty()) continue;
    ++placed;
    ++perLang[lang];
    std::string region = m->nameRegion(name, lang);
    // Names with no region of their own vote for the language's default locale.
    if (region.empty()) region = std::string(nameDefaultLocale(lang));
    ++perRegion[lang][region];
  }
  // Needs at least three placed names; names without a language do not count towards the shares
  // below.
  if (placed <= 2) return {};
  auto best = perLang.begin();
  for (auto it = perLang.begin(); it != perLang.end(); ++it)
    if (it->second > best->second) best = it;
  if (best->second < 0.5 * placed) return {};
  const std::string def(nameDefaultLocale(best->first));
  // With 6 names placed and 4 of them "es", the language passes (4 >= 3). A region then needs 2.4
  // votes: 3 for "es_MX" return it, while 2 fall back to "es". No two regions can both reach 60%,
  // so the map's order does not matter.
  for (const auto& [region, n] : perRegion[best->first]) {
    if (region != def && n >= 0.6 * best->second) return region;
  }
  return def;
}

NameWordCounts NameWords(std::string_view text) { return nameWordsIn(loadTinyModel(), text); }

bool KnownNameWord(std::string_view word) { return knownNameWordIn(loadTinyModel(), word); }

std::string NamesLocale(const std::vector<std::string>& names) { return namesLocaleIn(loadTinyModel(), names); }

bool NamesPlace(std::string_view locale) {
  std::string root = langRoot(locale);
  // These three languages have no row in nameDefaultLocale, so they are named here.
  return root == "ca" || root == "eu" || root == "gl" || !nameDefaultLocale(root).empty();
}

std::vector<std::string> TextLocales(std::string_view text) {
  auto d = LanguageDetector::Load();
  return d ? d->FakeLocales(text) : std::vector<std::string>{};
}

}  // namespace velisk::lite
