/*
 * Finds title words before a person's name and suffix words behind it by looking up folded keys in
 * word tables. titleSex judges a single word from its spelling, the language and the number of
 * fields after it; honorificPrefix and honorificSex walk the fields from the front with it, and
 * stripLeadingHonorificIn cuts off what honorificPrefix found. splitNameSuffix works from the back
 * with tables of its own. Pieces are kept as byte offsets into the input, so prefixes and suffixes
 * come back exactly as written.
 */
#include "synthetic/honorifics.h"

#include <map>
#include <set>

#include "base/utf8.h"
#include "lite/text/runes.h"
#include "synthetic/chars.h"
#include "synthetic/text.h"

namespace velisk::synthetic {

namespace {

using SexTable = std::map<std::string, std::string, std::less<>>;
using WordSet = std::set<std::string, std::less<>>;

// Keys must be in the form titleKey produces, lower case, without accents or dots ("dottssa" for
// "Dott.ssa"), or they never match. emplace keeps the first entry, so a word listed twice takes
// its sex from the earlier list.
SexTable Sexed(std::initializer_list<std::string_view> male,
               std::initializer_list<std::string_view> female,
               std::initializer_list<std::string_view> none) {
  SexTable t;
  for (auto k : male) t.emplace(k, "male");
  for (auto k : female) t.emplace(k, "female");
  for (auto k : none) t.emplace(k, "");
  return t;
}

const SexTable& Titles() {
  static const SexTable t =
      Sexed({"mr", "sir", "alhaji", "mallam", "sr", "lcdo", "mtro", "senhor", "engo", "exmo",
             "herr", "herrn", "monsieur", "sig", "signor", "signore", "dhr", "mnr"},
            {"mrs",     "ms",           "miss",  "dame",     "alhaja",  "sra",       "srta",
             "dna",     "dra",          "licda", "lcda",     "mtra",    "senhora",   "enga",
             "profa",   "exma",         "frau",  "fraulein", "frl",     "mme",       "mlle",
             "madame",  "mademoiselle", "sigra", "signa",    "signora", "signorina", "dottssa",
             "profssa", "mevr",         "mw",    "mej",      "mev"},
            {"mx", "dr", "prof", "messrs", "rev", "revd", "chief", "otunba", "barrister", "lic",
             "arq", "dipl-ing", "dott", "avv", "rag", "geom", "drs"});
  return t;
}

// Valid only when written with ".", "ª" or "º".
const SexTable& DottedTitles() {
  // Some of these are ordinary words or name particles when bare: "da Silva" has no title, while
  // "D.ª" folds to "da" and counts as female.
  static const SexTable t =
      Sexed({"jn"}, {"and", "da"},
            {"med", "inf", "mag", "ing", "eng", "arch", "ir", "engr", "barr", "hon", "adv"});
  return t;
}

const std::map<std::string, SexTable, std::less<>>& LocaleTitles() {
  // The outer key is a language as localeLang returns it. The same word can differ by language:
  // "Fr." is female in German and male in English, and "en" is a title in Catalan though it is
  // also a joiner.
  static const std::map<std::string, SexTable, std::less<>> t = {
      {"fr", Sexed({"m"}, {}, {"me", "pr"})},
      {"de", Sexed({"hr"}, {"fr"}, {})},
      {"en", Sexed({"fr"}, {}, {})},
      {"es", Sexed({"don"}, {"dona", "inga"}, {})},
      {"ca", Sexed({"en", "don"}, {"na", "dona"}, {})},
      {"gl", Sexed({"don"}, {"dona"}, {})},
      {"eu", Sexed({"don"}, {"dona"}, {})},
      {"pt", Sexed({"dom"}, {"dona"}, {})},
      {"it", Sexed({"don"}, {}, {})},
  };
  return t;
}

// Applies to the LocaleTitles entries only: in French "M. Dupont" starts with a title, "M Dupont"
// does not.
const WordSet kDotOnlyTitles = {"m", "hr", "fr", "inga"};
const WordSet kTitleJoiners = {"and", "&", "y", "e", "i", "et", "und", "en"};
const WordSet kGivenNameTitles = {"don", "dona", "dna",  "dom",    "d",      "da",    "en",
                                  "na",  "sir",  "dame", "alhaji", "alhaja", "mallam"};
// "sr" is also in Titles; position decides, since titles are read from the front and suffixes from
// the back.
const WordSet kNameSuffixes = {"jr",  "sr",  "snr", "jnr",  "ii",   "iii",    "iv",
                               "md",  "phd", "rn",  "esq",  "dds",  "dmd",    "cpa",
                               "mba", "np",  "lpn", "frcs", "frcp", "mrcp",   "facs",
                               "obe", "mbe", "qc",  "kc",   "dvm",  "pharmd", "psyd"};
// Must stay a subset of kNameSuffixes, because splitNameSuffix examines only words that set has
// already accepted.
const WordSet kAmbiguousSuffixes = {"kc", "obe", "mbe", "md", "qc"};

bool Dotted(std::string_view word) {
  return word.find('.') != std::string_view::npos || word.find("ª") != std::string_view::npos ||
         word.find("º") != std::string_view::npos;
}

bool IsJoiner(std::string_view field) { return kTitleJoiners.contains(lite::runes::Lower(field)); }

size_t letterCount(std::string_view text) {
  size_t n = 0;
  for (char32_t c : Runes(text)) n += IsLetter(c) ? 1 : 0;
  return n;
}

// Every letter upper case and at least two letters.
bool allCaps(std::string_view text) {
  size_t letters = 0;
  for (char32_t c : Runes(text)) {
    if (!IsLetter(c)) continue;
    if (!IsUpper(c)) return false;
    ++letters;
  }
  return letters >= 2;
}

// Tells whether capitals alone set a suffix off from the name: "MD" after "Smith" does, after
// "SMITH" it does not, since the whole name is in capitals. "KC" never qualifies this way and
// needs a comma or a dot.
bool capsSuffix(std::string_view suffix, std::string_view previous) {
  if (titleKey(suffix) == "kc") return false;
  return allCaps(suffix) && !previous.empty() && !allCaps(previous);
}

bool SpaceOrComma(char32_t c) { return c == ',' || IsSpace(c); }

}  // namespace

std::string titleKey(std::string_view word) { return ReplaceAll(foldNameToken(word), ".", ""); }

std::string localeLang(std::string_view locale) {
  std::string l = lite::runes::Lower(lite::runes::TrimSpace(locale));
  size_t cut = l.find_first_of("_-");
  return cut == std::string::npos ? l : l.substr(0, cut);
}

TitleSex titleSex(std::string_view word, std::string_view language, size_t fieldsAfter) {
  std::string key = titleKey(word);
  bool dotted = Dotted(word);
  // Found here, a word is a title in any language, dotted or not, and the narrower tables below
  // are not consulted.
  if (auto it = Titles().find(key); it != Titles().end()) return {true, it->second};
  if (auto it = DottedTitles().find(key); dotted && it != DottedTitles().end())
    return {true, it->second};
  if (auto lt = LocaleTitles().find(language); lt != LocaleTitles().end()) {
    auto it = lt->second.find(key);
    if (it != lt->second.end() && (dotted || !kDotOnlyTitles.contains(key))) {
      bool tilde =
          word.find("ñ") != std::string_view::npos || word.find("Ñ") != std::string_view::npos;
      // Folding gives "Doña" and "Dona" the same key, so for Spanish the word as written must
      // contain the ñ; other languages listing "dona" accept both.
      if (key != "dona" || language != "es" || tilde) return {true, it->second};
    }
  }
  // A lone "D." may be an initial, so two more fields must follow: in Spanish "D. Juan García" has
  // a title, "D. García" has none.
  if (key == "d" && !word.empty() && word.back() == '.' && fieldsAfter >= 2) {
    if (language == "ca" || language == "es" || language == "eu" || language == "gl")
      return {true, "male"};
    if (language == "pt") return {true, "female"};
  }
  return {};
}

// The pieces are views into text, which must outlive them. Decoding rune by rune lets a separator
// be several bytes long, and start is npos while no piece is open, so runs of separators yield no
// empty pieces.
std::vector<span> splitSpans(std::string_view text, bool (*separator)(char32_t)) {
  std::vector<span> out;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < text.size();) {
    base::utf8::Rune r = base::utf8::Decode(text, i);
    if (separator(r.cp)) {
      if (start != std::string_view::npos) out.push_back({text.substr(start, i - start), start, i});
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += r.len;
  }
  if (start != std::string_view::npos) out.push_back({text.substr(start), start, text.size()});
  return out;
}

std::vector<span> fieldSpans(std::string_view text) { return splitSpans(text, IsSpace); }

std::string honorificPrefix(std::string_view original, std::string_view locale) {
  std::vector<span> f = fieldSpans(original);
  std::string lang = localeLang(locale);
  size_t n = f.size();
  size_t j = 0;
  while (j + 1 < n) {
    if (titleSex(f[j].text, lang, n - j - 1).ok) {
      ++j;
    } else if (j > 0 && j + 2 < n && IsJoiner(f[j].text) &&
               titleSex(f[j + 1].text, lang, n - j - 2).ok) {
      j += 2;
    } else {
      break;
    }
  }
  if (j == 0) return "";
  return std::string(original.substr(f[0].start, f[j - 1].end - f[0].start));
}

std::string honorificSex(std::string_view name, std::string_view locale) {
  std::vector<span> f = fieldSpans(name);
  std::string lang = localeLang(locale);
  for (size_t k = 0; k < f.size(); ++k) {
    if (k > 0 && IsJoiner(f[k].text)) return "";
    // The count passed is two more than the fields that really follow, so "D." is accepted even as
    // the last field, as when name is just a prefix.
    TitleSex t = titleSex(f[k].text, lang, f.size() - k + 1);
    // A title without a sex does not end the search: "Dr. Mrs." gives "female", but "Dr and Mrs"
    // gives "" because the joiner comes before a sex is found.
    if (t.ok && !t.sex.empty()) return t.sex;
  }
  return "";
}

bool beforeGiven(std::string_view prefix) {
  std::vector<span> f = fieldSpans(prefix);
  // The last title decides: "Prof. Sir" stands before a given name, "Sir Prof." does not.
  return !f.empty() && kGivenNameTitles.contains(titleKey(f.back().text));
}

std::string stripLeadingHonorificIn(std::string_view mention, std::string_view locale) {
  // Trimming comes first because the prefix starts at the first field; only then is its size also
  // the offset where the name begins.
  std::string_view m = lite::runes::TrimSpace(mention);
  std::string prefix = honorificPrefix(m, locale);
  if (prefix.empty()) return std::string(m);
  return std::string(lite::runes::TrimSpace(m.substr(prefix.size())));
}

std::pair<std::string, std::string> splitNameSuffix(std::string_view name) {
  std::vector<span> f = splitSpans(name, SpaceOrComma);
  size_t n = f.size();
  auto commaBefore = [&](size_t k) {
    return name.substr(f[k - 1].end, f[k].start - f[k - 1].end).find(',') != std::string_view::npos;
  };
  size_t k = n;
  while (k > 0 && kNameSuffixes.contains(titleKey(f[k - 1].text))) --k;
  // The scan from the back may have taken too much, so k moves forward again over bare ambiguous
  // words. "JOHN SMITH MD PHD" first gives k = 2; "MD" is not set off, k becomes 3, and only "
  // PHD" is split off.
  while (k < n && kAmbiguousSuffixes.contains(titleKey(f[k].text)) &&
         f[k].text.find('.') == std::string_view::npos) {
    std::string_view previous;
    for (size_t p = k; p-- > 0;) {
      // Single initials are skipped, as one capital letter does not show whether the name is
      // written in capitals.
      if (letterCount(f[p].text) >= 2) {
        previous = f[p].text;
        break;
      }
    }
    // Testing k == 0 first keeps commaBefore from reading the field before the first one.
    if (k == 0 || (!commaBefore(k) && !capsSuffix(f[k].text, previous))) {
      ++k;
    } else {
      break;
    }
  }
  // No suffix, or nothing but suffixes: the text stays whole, so the name part never comes back
  // empty for a text that has words.
  if (k == n || k == 0) return {std::string(name), ""};
  // "Smith Jr" stays whole, while "Smith, Jr" gives "Smith" and ", Jr".
  if (k == 1 && !commaBefore(1)) return {std::string(name), ""};
  return {std::string(name.substr(0, f[k - 1].end)), std::string(name.substr(f[k - 1].end))};
}

}  // namespace velisk::synthetic
