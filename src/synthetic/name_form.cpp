/*
 * Breaks a written person name into words, comparison keys and roles, and compares such keys with
 * the tokens of a person already known. parseForm strips the honorific and the suffix, cuts the
 * rest with splitNameWords, derives keys with wordKey and lets connector decide where the tail
 * starts. The resulting words and comma are what particleRoles and splitPairJoiner take as input.
 * match and compoundOf look keys up in a filled personShape, while initialsOf and matchCase give a
 * replacement the written form of the original. The word tables hold lower-case keys without
 * accents, so look them up with wordKey output, not raw text.
 */
#include "synthetic/name_form.h"

#include <algorithm>

#include "base/utf8.h"
#include "lite/text/runes.h"
#include "synthetic/chars.h"
#include "synthetic/generator.h"
#include "synthetic/honorifics.h"
#include "synthetic/text.h"

namespace velisk::synthetic {

namespace {

using WordSet = std::set<std::string, std::less<>>;

const WordSet& ShapeParticles() {
  static const WordSet s = {"de",  "del", "della", "dalla", "dal", "dei", "degli", "la",  "las",
                            "los", "lo",  "le",    "da",    "das", "do",  "dos",   "des", "di",
                            "du",  "van", "von",   "der",   "den", "y",   "i",     "e",   "ter",
                            "ten", "zu",  "bin",   "ibn",   "al",  "el",  "dels",  "les"};
  return s;
}

// The map is allocated once and never freed, so the role pointers that connectorRole hands out
// stay valid for the rest of the process.
const std::map<std::string, std::string, std::less<>>& Connectors() {
  static const auto* m = [] {
    auto* t = new std::map<std::string, std::string, std::less<>>();
    const std::pair<std::string_view, std::vector<std::string_view>> rows[] = {
        {"surname",
         {"nee",        "epouse", "ep",  "veuve", "vve", "geb",       "geborene", "verw",
          "verwitwete", "verh",   "wed", "viuda", "vda", "vidua",     "viuva",    "esposa",
          "casada",     "vedova", "ved", "nata",  "in",  "coniugata", "maritata"}},
        {"middle", {"dit", "dite", "detto", "detta", "alias", "aka"}},
        {"", {"and", "et", "und", "en"}},
    };
    for (const auto& [role, keys] : rows) {
      for (std::string_view k : keys) t->emplace(std::string(k), std::string(role));
    }
    return t;
  }();
  return *m;
}

// Markers that connector accepts in an all-capitals mention even without an accent or a dot. The
// other surname markers, such as "in" or "nata", need one of those signs there, except "vve",
// which connector accepts in any case.
const WordSet kBareMarkers = {"epouse", "veuve",  "geborene", "verwitwete", "viuda",   "vidua",
                              "viuva",  "esposa", "casada",   "coniugata",  "maritata"};
// "and" is absent because connector already accepts it in any letter case. "et", "und" and "en"
// appear in both tables: connector takes them only in lower case, so "JEAN ET MARIE" is left for
// splitPairJoiner.
const WordSet kPairJoiners = {"y", "i", "e", "et", "und", "en"};

// Holds "first second" strings, so order counts: "ana maria" is in the set, "maria ana" is not.
// Where a list spans several literals, each one but the last must end in a space, or two names
// would fuse into one.
const WordSet& DoubleGivenNames() {
  static const auto* s = [] {
    auto* t = new WordSet();
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"jose",
         "luis antonio manuel maria carlos miguel ignacio francisco javier ramon juan angel pablo "
         "alberto "
         "enrique"},
        {"maria",
         "jose teresa carmen pilar dolores dolors isabel jesus angeles angels neus rosario "
         "trinidad "
         "montserrat paloma luisa elena victoria rosa mar eugenia cristina antonia mercedes merce "
         "lourdes "
         "ines grazia eduarda clara fernanda luiza luz soledad paz belen nieves sol vitoria alice "
         "cecilia "
         "julia helena"},
        {"juan", "carlos jose antonio manuel pablo luis ramon francisco miguel ignacio"},
        {"luis", "alberto miguel fernando felipe angel enrique"},
        {"ana",
         "isabel maria belen rosa cristina lucia paula clara beatriz julia luiza luisa laura sofia "
         "carolina"},
        {"francisco", "javier jose"},
        {"miguel", "angel"},
        {"pedro", "pablo jose henrique"},
        {"mari", "carmen luz"},
        {"rosa", "maria"},
        {"josep", "maria lluis"},
        {"joan", "carles josep"},
        {"joao", "pedro paulo vitor gabriel"},
        {"luiz", "carlos fernando"},
        {"carlos", "eduardo alberto"},
        {"paulo", "roberto"},
        {"john", "paul"},
        {"mary", "ann anne jane beth kate lou ellen"},
        {"billy", "joe bob ray"},
        {"bobby", "joe"},
        {"jo", "ann anne"},
        {"lee", "ann anne"},
        {"ann", "marie"},
        {"anna", "marie maria lena"},
        {"anne", "marie sophie"},
        {"sarah", "jane"},
        {"lisa", "marie"},
        {"jean",
         "paul pierre luc claude marc louis marie michel francois jacques baptiste philippe yves "
         "charles "
         "christophe"},
        {"marie", "claire france christine therese laure helene jose pierre anne louise"},
        {"pierre", "yves louis"},
        {"karl", "heinz"},
        {"hans", "peter jurgen joachim dieter georg werner"},
        {"klaus", "dieter"},
        {"franz", "josef"},
        {"eva", "maria"},
        {"gian", "luca carlo marco paolo"},
        {"pier", "paolo luigi"},
    };
    for (const auto& [first, seconds] : rows) {
      for (std::string_view s2 : SplitAll(seconds, " "))
        t->insert(std::string(first) + " " + std::string(s2));
    }
    return t;
  }();
  return *s;
}

const WordSet& SurnameLikeGiven() {
  static const WordSet s = {
      "jackson", "harper",   "jefferson", "emerson", "mason",      "logan",    "carter",
      "hudson",  "nolan",    "brady",     "maxwell", "chase",      "wyatt",    "dylan",
      "connor",  "landon",   "easton",    "brody",   "bryce",      "colby",    "graham",
      "craig",   "stuart",   "duncan",    "giles",   "wellington", "edson",    "kelly",
      "madison", "paisley",  "courtney",  "lacey",   "lilly",      "tracey",   "finn",
      "rhys",    "gavin",    "neil",      "clive",   "myles",      "grayson",  "greyson",
      "hailey",  "haley",    "everly",    "borja",   "trinidad",   "rosario",  "montserrat",
      "paloma",  "paz",      "sol",       "nieves",  "mohammed",   "muhammad", "mohamed",
      "ahmed",   "ahmad",    "omar",      "umar",    "hassan",     "hussein",  "khalid",
      "youssef", "yusuf",    "ibrahim",   "mustafa", "karim",      "samir",    "tarek",
      "walid",   "bilal",    "hamza",     "reza",    "dariush",    "mehmet",   "mehmed",
      "emre",    "burak",    "murat",     "kemal",   "selim",      "faisal",   "tariq",
      "juma",    "kamau",    "otieno",    "heinz",   "horst",      "dieter",   "werner",
      "gerhard", "reinhard", "siegfried", "volker",  "rainer",     "jens",     "klaus",
      "magnus",  "ronaldo",  "reinaldo",  "raimundo"};
  return s;
}

struct Swap {
  std::string_view from;
  std::string_view to;
};

// Replaces, in one left-to-right pass, the first table entry found at each
// position.
std::string Replace(std::string_view s, std::initializer_list<Swap> table) {
  // Output is not scanned again, so one replacement can't trigger another. An entry with an empty
  // from would match without advancing and loop forever. Bytes that match nothing are copied
  // singly, which leaves other multi-byte characters intact.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    bool hit = false;
    for (const Swap& sw : table) {
      if (s.substr(i).starts_with(sw.from)) {
        out += sw.to;
        i += sw.from.size();
        hit = true;
        break;
      }
    }
    if (!hit) out += s[i++];
  }
  return out;
}

// Two capitals are required because a lone "J" says nothing about the case of the whole mention.
// One lower-case letter is enough to refuse, so "McDONALD" is not upper.
bool UpperText(std::string_view raw) {
  size_t upper = 0;
  for (char32_t c : Runes(raw)) {
    if (IsLower(c)) return false;
    if (IsUpper(c)) ++upper;
  }
  return upper >= 2;
}

// The first letter alone decides and leading marks are skipped, so "d'Artagnan" counts as lower.
// matchCase therefore makes a stricter test of its own.
bool LowerText(std::string_view raw) {
  for (char32_t c : Runes(raw)) {
    if (IsLetter(c)) return IsLower(c);
  }
  return false;
}

std::u32string FirstRune(std::string_view s) {
  std::u32string r = Runes(s);
  return r.empty() ? std::u32string() : r.substr(0, 1);
}

}  // namespace

bool isShapeParticle(std::string_view key) { return ShapeParticles().contains(key); }

const std::string* connectorRole(std::string_view key) {
  auto it = Connectors().find(key);
  return it == Connectors().end() ? nullptr : &it->second;
}

bool isDoubleGivenName(std::string_view first, std::string_view second) {
  return DoubleGivenNames().contains(std::string(first) + " " + std::string(second));
}

bool isSurnameLikeGiven(std::string_view key) { return SurnameLikeGiven().contains(key); }
bool isPairJoiner(std::string_view key) { return kPairJoiners.contains(key); }

// Works on keys, and also shortens words that never had an umlaut ("manuel" becomes "manul"). Its
// result is only good for comparison with another folded key.
std::string umlautFold(std::string_view key) {
  return Replace(key, {{"ae", "a"}, {"oe", "o"}, {"ue", "u"}});
}

std::string umlautSpell(std::string_view raw) {
  return Replace(raw,
                 {{"ä", "ae"}, {"ö", "oe"}, {"ü", "ue"}, {"Ä", "Ae"}, {"Ö", "Oe"}, {"Ü", "Ue"}});
}

bool isNameRune(char32_t c) {
  return IsLetter(c) || IsMark(c) || c == '\'' || c == U'’' || c == '-';
}

// Cuts the text into alternating separator runs and words, where a word may keep dots. "J.-P."
// stays one word, while "J.P." becomes "J." and "P." with no separator piece between them.
std::vector<nameWord> splitNameWords(std::string_view text) {
  std::vector<nameWord> out;
  auto at = [&](size_t i) { return base::utf8::Decode(text, i); };
  for (size_t i = 0; i < text.size();) {
    size_t j = i;
    if (!isNameRune(at(i).cp)) {
      while (j < text.size() && !isNameRune(at(j).cp)) j += at(j).len;
      out.push_back({std::string(text.substr(i, j - i)), false});
      i = j;
      continue;
    }
    for (;;) {
      while (j < text.size() && isNameRune(at(j).cp)) j += at(j).len;
      if (j >= text.size() || text[j] != '.') break;
      size_t k = j + 1;
      // An ordinal sign after the dot belongs to the abbreviation and ends the word, so "M.ª"
      // reaches wordKey in one piece.
      if (k < text.size() && (at(k).cp == U'ª' || at(k).cp == U'º')) {
        j = k + at(k).len;
        break;
      }
      // A dot followed by a hyphen and a letter continues the word. In "J.-P." the scan stops at
      // index 1, resumes at the hyphen, index 2, and ends after the second dot, index 5.
      if (k + 1 < text.size() && text[k] == '-' && IsLetter(at(k + 1).cp)) {
        j = k;
        continue;
      }
      j = k;
      break;
    }
    out.push_back({std::string(text.substr(i, j - i)), true});
    i = j;
  }
  return out;
}

std::pair<std::string, std::string> possessiveSuffix(std::string_view word) {
  for (std::string_view end : {"'s", "’s", "'", "’"}) {
    // The two-byte minimum keeps a short word such as "O'" whole instead of reducing it to "O".
    if (word.ends_with(end) && word.size() - end.size() >= 2) {
      return {std::string(word.substr(0, word.size() - end.size())), std::string(end)};
    }
  }
  return {std::string(word), ""};
}

std::string wordKey(std::string_view stem) {
  std::string key = ReplaceAll(foldNameToken(stem), ".", "");
  // Looks at the stem as well as the key, so that a plain "Ma" is not turned into "maria".
  if (key == "ma" && stem.find("ª") != std::string_view::npos) return "maria";
  return key;
}

// The test is on length alone, so the one-letter joiners and particles "y", "i" and "e" count as
// initials too.
bool isInitialKey(std::string_view key) {
  if (key.empty()) return false;
  for (std::string_view part : SplitAll(key, "-")) {
    if (RuneCount(part) != 1) return false;
  }
  return true;
}

std::string emailKey(std::string_view text) {
  std::string out;
  for (char c : foldNameToken(text)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

bool formWord::initial() const { return isInitialKey(key); }
bool formWord::upper() const { return UpperText(raw); }
bool formWord::lower() const { return LowerText(raw); }

size_t countFull(const std::vector<formWord>& words) {
  return static_cast<size_t>(
      std::count_if(words.begin(), words.end(), [](const formWord& w) { return !w.initial(); }));
}

// Every word that is not an initial has to be in capitals. In "J. DUPONT" the lone "J" counts on
// neither side, giving 1 == 1, whereas a mention made only of single initials gives 0 and is not
// all upper.
bool allUpper(const std::vector<formWord>& words) {
  size_t upper = 0;
  for (const formWord& w : words) {
    if (w.lower()) return false;
    if (w.upper()) ++upper;
  }
  return upper > 0 && upper == countFull(words);
}

// Initials and lower-case particles are left out because their case is no evidence. "DUPONT Jean"
// is mixed, "Jean de Dupont" is not.
bool mixedCase(const std::vector<formWord>& words) {
  bool up = false, other = false;
  for (const formWord& w : words) {
    if (w.initial() || (isShapeParticle(w.key) && w.lower())) continue;
    (w.upper() ? up : other) = true;
  }
  return up && other;
}

// The last word is never a connector, since nothing would follow it. allCaps must come from
// allUpper over the whole mention.
bool connector(const std::vector<formWord>& words, size_t i, bool allCaps) {
  const formWord& w = words[i];
  const std::string* role = connectorRole(w.key);
  if (role == nullptr || i + 1 >= words.size()) return false;
  if (!role->empty()) {
    // Lower case, a dot or an accent lost in folding marks the word as a marker and not a name:
    // "NÉE" passes because its lower-case form differs from the key "nee". A plain "Nata" has none
    // of these and is kept as a name.
    if (w.lower() || w.dot || lite::runes::Lower(w.raw) != w.key) return true;
    return w.key == "vve" || (allCaps && i > 0 && kBareMarkers.contains(w.key));
  }
  // A conjunction needs a person before it, unlike a surname marker, which may open the mention.
  if (i == 0) return false;
  return w.key == "and" || w.lower();
}

form parseForm(std::string_view mention, std::string_view locale) {
  std::string name = splitNameSuffix(stripLeadingHonorificIn(mention, locale)).first;
  form f;
  bool commaSeen = false;
  for (const nameWord& piece : splitNameWords(name)) {
    if (!piece.isWord) {
      // comma is the number of words already stored, hence the index of the first word after it. A
      // comma before any word is ignored, and so are all after the first counted one.
      if (!commaSeen && !f.words.empty() && piece.text.find(',') != std::string::npos) {
        f.comma = static_cast<int>(f.words.size());
        commaSeen = true;
      }
      // "&" is no name character and arrives as a separator. Storing it as a word with the key
      // "and" lets connector cut the tail there.
      if (lite::runes::TrimSpace(piece.text) == "&") f.words.push_back({"&", "and", false});
      continue;
    }
    auto [stem, ending] = possessiveSuffix(piece.text);
    bool dot = stem.ends_with('.');
    if (dot) stem.pop_back();
    std::string key = wordKey(stem);
    size_t b = key.find_first_not_of("-'");
    // Drops pieces with nothing but hyphens and apostrophes, such as the dash in "Dupont - Jean",
    // and pieces whose key is empty.
    if (b == std::string::npos) continue;
    f.words.push_back({stem, key, dot});
  }
  // Has to be computed before the cut, because connector judges case over the complete mention.
  bool caps = allUpper(f.words);
  for (size_t j = 0; j < f.words.size(); ++j) {
    if (!connector(f.words, j, caps)) continue;
    if (j > 0) {
      f.tail.assign(f.words.begin() + static_cast<std::ptrdiff_t>(j), f.words.end());
      f.words.resize(j);
    } else {
      // A leading marker, as in "née Martin", goes to the tail alone, and "Martin" stays in words.
      // The comma index moves down by one with the erased word.
      f.tail = {f.words[0]};
      f.words.erase(f.words.begin());
      f.comma -= 1;
    }
    break;
  }
  // The comma is kept only when words remain on both sides of it. In "Jean Dupont née Martin,
  // Marie" it is 4, but the cut leaves two words, so it becomes -1.
  if (f.comma < 1 || f.comma >= static_cast<int>(f.words.size())) f.comma = -1;
  return f;
}

// Returns one flag per word. An earlier flag helps decide the next one, so the words must be
// visited from left to right.
std::vector<bool> particleRoles(const std::vector<formWord>& words, int comma) {
  std::vector<bool> flags(words.size(), false);
  bool caps = allUpper(words);
  for (size_t i = 0; i < words.size(); ++i) {
    const formWord& w = words[i];
    if (!isShapeParticle(w.key) || w.dot) continue;
    // Capitals prove nothing in an all-capitals mention, so particles are accepted there, except
    // "y", "i" and "e", which may be initials. A word after a flagged particle also qualifies: in
    // "van Der Berg", "Der" follows "van".
    bool candidate = w.lower() || (caps && w.key != "y" && w.key != "i" && w.key != "e") ||
                     (i > 0 && flags[i - 1]);
    if (!candidate) continue;
    bool afterComma = comma > 0 && static_cast<int>(i) >= comma;
    size_t end =
        comma > 0 && static_cast<int>(i) < comma ? static_cast<size_t>(comma) : words.size();
    // In "Berg, Jan van den" the surname stands before the comma, so lower-case particles after it
    // need no following word. Elsewhere a non-particle must follow, and before the comma the
    // search for one stops at the comma.
    bool flag = afterComma && w.lower();
    for (size_t k = i + 1; k < end && !flag; ++k) flag = !isShapeParticle(words[k].key);
    flags[i] = flag;
  }
  return flags;
}

std::pair<std::vector<formWord>, std::vector<formWord>> splitPairJoiner(
    Generator& g, const std::vector<formWord>& words, std::string_view locale) {
  bool caps = allUpper(words);
  std::string loc = lite::runes::Lower(locale);
  bool nlaf = loc.starts_with("nl") || loc.starts_with("af");
  size_t n = words.size();
  for (size_t i = 1; i + 1 < n; ++i) {
    const formWord& w = words[i];
    bool knownPair = i == 2 && isDoubleGivenName(words[0].key, words[1].key);
    // A one-letter joiner must be in lower case unless the whole mention is in capitals, as "Y"
    // could be an initial. Past the first position, at least two words must follow the joiner,
    // unless the words before it are a known double given name.
    bool joiner = isPairJoiner(w.key) && (w.lower() || caps || RuneCount(w.key) > 1) &&
                  (w.key != "en" || nlaf) && !w.dot && (i == 1 || n - i - 1 >= 2 || knownPair);
    if (!joiner) continue;
    bool weak = w.key == "et" || w.key == "und" || w.key == "en";
    // "y", "i" and "e" also link two surnames, so a word known as a surname is refused beside
    // them. "et", "und" and "en" skip that check. The cheap case tests come first and spare calls
    // to the generator.
    auto given = [&](const formWord& x) {
      if (x.initial() || x.lower()) return false;
      std::string sex = g.GivenNameSex(x.key, locale);
      if (sex != "female" && sex != "male") return false;
      return weak || !g.knownSurname(x.key);
    };
    // For a known double name the first word may vouch for the pair, in case the second is not
    // accepted as a given name by itself.
    bool before = given(words[i - 1]) || (knownPair && given(words[0]) && !words[1].lower());
    if (before && given(words[i + 1])) {
      return {std::vector<formWord>(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(i)),
              std::vector<formWord>(words.begin() + static_cast<std::ptrdiff_t>(i), words.end())};
    }
  }
  return {words, {}};
}

// A single initial also matches a compound word: "j" fits "jean-pierre". With several parts the
// counts must agree, so "j-p" fits "jean-pierre" but not "jean".
bool initialMatches(std::string_view initialKey, std::string_view wordKey) {
  std::vector<std::string_view> ip = SplitAll(initialKey, "-");
  if (ip.size() == 1) {
    std::u32string first = FirstRune(initialKey);
    return !first.empty() && Runes(wordKey).starts_with(first);
  }
  std::vector<std::string_view> wp = SplitAll(wordKey, "-");
  if (wp.size() != ip.size()) return false;
  for (size_t k = 0; k < ip.size(); ++k) {
    if (!wp[k].starts_with(ip[k])) return false;
  }
  return true;
}

// Gives at most as many initials as initialKey has parts: "Anne-Marie" for "j-p" with dots gives
// "A.-M", and "Anne" gives just "A". The final dot is left off, as in formWord::raw, so the caller
// has to add it.
std::string initialsOf(std::string_view fake, std::string_view initialKey, bool dotted) {
  size_t want = SplitAll(initialKey, "-").size();
  std::string out;
  size_t taken = 0;
  for (std::string_view part : SplitAll(fake, "-")) {
    if (taken == want) break;
    if (part.empty()) continue;
    if (taken > 0) out += dotted ? ".-" : "-";
    out += FromRunes(FirstRune(part));
    ++taken;
  }
  return out;
}

std::string matchCase(std::string_view raw, std::string_view fake) {
  if (UpperText(raw)) return lite::runes::Upper(fake);
  // The whole word must be in lower case here. For "d'Artagnan" the replacement keeps its own
  // case.
  if (LowerText(raw) && raw == lite::runes::Lower(raw)) return lite::runes::Lower(fake);
  return std::string(fake);
}

// Tries the surest reading first and returns at the first hit: whole token, hyphen part, umlaut
// spelling, then initials. The order matters, since a looser test run earlier could hide an exact
// match further on.
tokenMatch personShape::match(std::string_view key, int after) const {
  const int n = static_cast<int>(tokens.size());
  auto particle = [&](int k) { return roles[static_cast<size_t>(k)] == "particle"; };
  auto tok = [&](int k) -> const std::string& { return tokens[static_cast<size_t>(k)]; };
  for (int k = 0; k < n; ++k) {
    if (tok(k) == key) return {k, -1};
  }
  for (int k = 0; k < n; ++k) {
    std::vector<std::string_view> parts = SplitAll(tok(k), "-");
    if (parts.size() < 2 || particle(k)) continue;
    for (size_t p = 0; p < parts.size(); ++p) {
      if (parts[p] == key) return {k, static_cast<int>(p)};
    }
  }
  std::string folded = umlautFold(key);
  // Short keys are left out because folding makes them too alike: "noel" shrinks to the three
  // bytes "nol" and is not compared.
  if (folded.size() > 3) {
    for (int k = 0; k < n; ++k) {
      if (!particle(k) && umlautFold(tok(k)) == folded) return {k, -1};
    }
  }
  if (isInitialKey(key)) {
    auto standsFor = [&](int k) {
      return !particle(k) &&
             (initialMatches(key, full[static_cast<size_t>(k)]) || initialMatches(key, tok(k)));
    };
    // Searches behind after first, then from the start. With the tokens jean, jacques and dupont,
    // "j" gives jacques for after 0, and for after 1 it wraps round to jean.
    for (int k = after + 1; k < n; ++k) {
      if (k >= 0 && standsFor(k)) return {k, -1};
    }
    for (int k = 0; k < n; ++k) {
      if (standsFor(k)) return {k, -1};
    }
    return {};
  }
  for (int k = 0; k < n; ++k) {
    const std::string& role = roles[static_cast<size_t>(k)];
    if (!isInitialKey(tok(k)) || (role != "given" && role != "middle")) continue;
    const std::string& f = full[static_cast<size_t>(k)];
    // A written-out word can match a token known only as an initial. If full holds a longer word,
    // it must equal the key. Otherwise the first letter is enough, so "jean" matches "j" until a
    // full word such as "jacques" is recorded.
    if (f == key || (f == tok(k) && initialMatches(tok(k), key))) return {k, -1};
  }
  return {};
}

// Finds the one token that a hyphenated key extends. With the token "martin" but no "dupont",
// "martin-dupont" gives martin. If both are tokens the count is 2 and the result is -1, as it is
// when one token is hit twice.
int personShape::compoundOf(std::string_view key) const {
  std::vector<std::string_view> parts = SplitAll(key, "-");
  if (parts.size() < 2) return -1;
  int found = -1;
  int count = 0;
  for (std::string_view part : parts) {
    tokenMatch m = match(part, -1);
    // Only whole, written-out tokens count. A hit on a hyphen part, an initial or a particle is
    // too weak to tie the compound to a token.
    if (m.token < 0 || m.piece != -1) continue;
    size_t k = static_cast<size_t>(m.token);
    if (isInitialKey(tokens[k]) || roles[k] == "particle") continue;
    found = m.token;
    ++count;
  }
  return count == 1 ? found : -1;
}

}  // namespace velisk::synthetic
