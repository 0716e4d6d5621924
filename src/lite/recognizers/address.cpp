#include "lite/recognizers/address.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "lite/core/matches.h"
#include "lite/core/recognizer.h"
#include "lite/recognizers/ascii_lower.h"
#include "lite/recognizers/key_set.h"
#include "lite/recognizers/recognizers.h"
#include "lite/text/aho_corasick.h"
#include "lite/text/ascii.h"
#include "lite/text/runes.h"
#include "lite/text/short_bytes.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velisk::lite {

namespace {

// Street types written before the name.
constexpr std::string_view kLeadTypeList[] = {
    "calle",        "c/",         "avenida",      "avda",         "paseo",      "pº",
    "p.º",          "plaza",      "camino",       "carretera",    "ronda",      "travesía",
    "travesia",     "glorieta",   "urbanización", "urbanizacion", "polígono",   "poligono",
    "bulevar",      "pasaje",     "callejón",     "cuesta",       "alameda",    "vía",
    "calzada",      "privada",    "cerrada",      "andador",      "circuito",   "retorno",
    "periférico",   "carrer",     "avinguda",     "plaça",        "passeig",    "passatge",
    "rambla",       "travessera", "camí",         "polígon",      "rúa",        "praza",
    "camiño",       "estrada",    "acceso",       "autovía",      "bajada",     "barrio",
    "barriada",     "cañada",     "carrera",      "colonia",      "costanilla", "escalinata",
    "explanada",    "grupo",      "jardín",       "jardines",     "lugar",      "muelle",
    "paraje",       "parque",     "partida",      "pasadizo",     "pista",      "plazuela",
    "prolongación", "puente",     "rinconada",    "sector",       "senda",      "subida",
    "vereda",       "baixada",    "pujada",       "placeta",      "travessia",  "carreró",
    "barri",        "veïnat",     "corredoira",   "costa",        "viela",      "ladeira",
    "escadinhas",   "caminho",    "quinta",       "bairro",       "vila",       "loteamento",
    "lungotevere",  "salita",     "località",     "frazione",     "traversa",   "vico",
    "fondamenta",   "rione",      "calle",        "esplanade",    "promenade",  "cité",
    "hameau",       "lieu-dit",   "résidence",    "chaussée",     "parvis",     "ruelle",
    "voie",         "rond-point", "villa",        "mail",         "rua",        "travessa",
    "largo",        "praça",      "rodovia",      "beco",         "calçada",    "praceta",
    "urbanização",  "via",        "viale",        "piazza",       "p.zza",      "piazzale",
    "corso",        "vicolo",     "strada",       "contrada",     "borgo",      "lungomare",
    "rue",          "avenue",     "boulevard",    "impasse",      "allée",      "chemin",
    "place",        "quai",       "cours",        "route",        "faubourg",   "passage",
    "sentier",      "square",
};
const KeySet kLeadTypes({kLeadTypeList});

// Abbreviated street types, counted only with their full stop.
constexpr std::string_view kDotTypeList[] = {
    "av",   "pl",  "pza", "r",  "tv", "lg",   "pç",   "bd",   "bld",  "ctra", "cmno", "pg",
    "ptge", "urb", "pol", "cl", "c",  "blvd", "calz", "prol", "priv", "cda",  "and",  "circ",
};
const KeySet kDotTypes({kDotTypeList});

// Street types written after the name.
constexpr std::string_view kTypeWordList[] = {
    "straße",   "strasse", "str",    "weg",     "platz",  "allee",   "gasse",   "chaussee",
    "ring",     "damm",    "ufer",   "steig",   "street", "st",      "road",    "rd",
    "avenue",   "ave",     "av",     "lane",    "ln",     "drive",   "dr",      "court",
    "ct",       "place",   "pl",     "square",  "sq",     "way",     "terrace", "terr",
    "crescent", "cres",    "close",  "gardens", "grove",  "hill",    "park",    "row",
    "walk",     "mews",    "parade", "highway", "hwy",    "parkway", "pkwy",    "boulevard",
    "blvd",     "circle",  "cir",    "trail",   "rise",   "green",   "gate",    "view",
    "wharf",    "quay",    "kalea",
};
const KeySet kTypeWords({kTypeWordList});

// Types of streets that may follow their house number (12, rue de la Paix).
const KeySet kNumberFirstTypes = {
    "rue",       "avenue",    "boulevard",  "bd",     "bld",      "impasse",   "allée",    "chemin",
    "place",     "quai",      "cours",      "route",  "faubourg", "passage",   "sentier",  "square",
    "esplanade", "promenade", "cité",       "hameau", "lieu-dit", "résidence", "chaussée", "parvis",
    "ruelle",    "voie",      "rond-point", "villa",  "mail",     "av",        "pl",
};

constexpr std::string_view kGermanPrepositionList[] = {
    "am", "an", "auf", "im", "in", "zum", "zur", "unter", "hinter", "vor", "bei",
};
const KeySet kGermanPrepositions({kGermanPrepositionList});

const KeySet kBuildingWords = {
    "house",   "court", "building",  "lodge", "mansions", "tower",
    "heights", "point", "residence", "hall",  "cottage",  "farm",
};

// Street types glued to the name, tried in this order.
constexpr std::string_view kAttachedSuffixList[] = {
    "straße", "strasse", "str",       "weg",    "platz",  "allee",  "gasse",  "ring",
    "damm",   "ufer",    "chaussee",  "steig",  "pfad",   "markt",  "gatan",  "vägen",
    "gränd",  "gränden", "torget",    "allén",  "stigen", "backen", "leden",  "väg",
    "gata",   "kalea",   "etorbidea", "straat", "laan",   "plein",  "singel", "steeg",
};
const Endings kAttachedSuffixes(kAttachedSuffixList);

// Type words accepted after a capitalised name with a house number.
const KeySet kGermanTypes = {
    "str",   "weg",   "damm",  "ring",    "ufer",   "allee",    "gasse",
    "kalea", "platz", "steig", "strasse", "straße", "chaussee",
};

// Nouns after a preposition that make no street (Am Montag 5).
const KeySet kCommonGermanNouns = {
    "mai",      "tag",      "juli",     "juni",      "ende",      "wert",       "fall",
    "jahr",     "tage",     "punkt",    "woche",     "monat",     "märz",       "höhe",
    "jahre",    "alter",    "april",    "rahmen",    "umfang",    "januar",     "moment",
    "montag",   "anfang",   "august",   "absatz",    "betrag",    "samstag",    "sonntag",
    "kapitel",  "oktober",  "artikel",  "februar",   "freitag",   "mittwoch",   "november",
    "zeitraum", "dezember", "dienstag", "abschnitt", "september", "donnerstag", "durchschnitt",
};

// Unit words that allow lower-case words between a number and its type.
constexpr std::string_view kLowerOKList[] = {
    "apt", "flat", "unit", "suite", "apartment",
};
const KeySet kLowerOK({kLowerOKList});

// Unit words taken into a house-number-first address.
const KeySet kUnitWords = {
    "apt", "appt", "apto", "flat", "unit", "suite", "apartment", "appartement",
};

const RE2& PostcodePattern() {
  static const RE2 re(
      R"(\b(?:[A-Z]{1,2}\d[A-Z\d]? \d[A-Z]{2}|\d{4}-\d{3}|(?:CEP:? ?)?\d{5}-\d{3})\b)");
  return re;
}

bool IsWord(const addrToks& t, int i) { return addrHas(t, i) && t[i].kind == 'w'; }
bool IsNumber(const addrToks& t, int i) { return addrHas(t, i) && t[i].kind == 'n'; }
bool IsCapital(const addrToks& t, int i) { return addrHas(t, i) && t[i].capital(); }
bool KeyIn(const addrToks& t, int i, const KeySet& set) {
  return addrHas(t, i) && set.contains(t[i].key);
}

// A key that ends in an attached street type after three letters at least.
// Inlined where every capitalised word asks, as most are too short for any.
[[gnu::always_inline]] inline bool AttachedKey(std::string_view key) {
  if (key.size() < kAttachedSuffixes.shortest() + 3) return false;
  const std::string_view suffix = kAttachedSuffixes.first(key);
  return !suffix.empty() && key.size() >= suffix.size() + 3;
}

[[gnu::always_inline]] inline bool AttachedType(const addrTok& tok) {
  return tok.capital() && AttachedKey(tok.key);
}

// Token n is the minutes of a time such as 10:30.
[[gnu::always_inline]] inline bool TimeMinutes(const addrToks& t, int n) {
  return n >= 2 && t[n - 1].raw == ":" && t[n - 2].kind == 'n' && t[n - 2].e == t[n - 1].s &&
         t[n - 1].e == t[n].s;
}

std::optional<addrRange> LeadTypeStreet(const addrToks& t, int n) {
  if (addrHas(t, n + 2) && IsNumber(t, n + 1) && t[n + 1].raw.size() <= 3 && IsWord(t, n + 2) &&
      addrIsNumberWord(t[n + 2].key)) {
    if (auto f = addrNumberAt(t, n + 2)) return addrRange{n, *f};  // Calle 10 Nº 23
  }
  addrRun run = addrNameRun(t, n + 1);
  if (run.count == 0) return std::nullopt;
  if (auto f = addrNumberAt(t, run.end)) return addrRange{n, *f};
  int p = addrIs(t, n - 1, ",") ? n - 2 : n - 1;
  if (addrHas(t, p) && (t[p].key == "bis" || t[p].key == "ter")) --p;
  if (IsNumber(t, p) && t[p].raw.size() <= 4 && kNumberFirstTypes.contains(t[n].key)) {
    return addrRange{p, run.end - 1};  // 12 bis, rue de la Paix
  }
  return std::nullopt;
}

std::optional<addrRange> NumberFirstStreet(const addrToks& t, int n) {
  if (IsWord(t, n + 1) && addrIsConnector(t[n + 1].key)) return std::nullopt;
  // A unit word before the number, looked for only when a word asks.
  int unitBefore = -1;
  auto unit = [&] {
    if (unitBefore < 0) {
      unitBefore =
          KeyIn(t, n - 1, kLowerOK) || KeyIn(t, n - 2, kLowerOK) || KeyIn(t, n - 3, kLowerOK);
    }
    return unitBefore == 1;
  };
  for (int e = n + 1; e <= n + 5 && addrHas(t, e); ++e) {
    const addrTok& tok = t[e];
    if (tok.kind == 'w' && kTypeWords.contains(tok.key) && e - n - 1 > 0 &&
        (tok.capital() || unit())) {
      return addrRange{addrUnitBefore(t, n), e};
    }
    bool lower = tok.kind == 'w' && !tok.capital();
    if (tok.capital() || (lower && unit()) || (lower && addrIsConnector(tok.key))) continue;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<addrRange> PrepositionStreet(const addrToks& t, int n) {
  int i = n + 1;
  while (addrHas(t, i) && (t[i].key == "der" || t[i].key == "dem" || t[i].key == "den")) ++i;
  if (!IsCapital(t, i) || kCommonGermanNouns.contains(t[i].key)) return std::nullopt;
  auto f = addrNumberAt(t, i + 1);
  if (!f || t[*f].raw.size() > 3) return std::nullopt;
  int g = *f + 1;
  bool ends = !addrHas(t, g) || t[g].kind == 'n' || t[g].raw == "," || t[g].raw == "·" ||
              t[g].raw == "-" || t[g].raw == "–" || t[g].raw == "|";
  if (!ends) return std::nullopt;
  return addrRange{n, *f};  // Am Markt 5, Unter den Linden 77
}

// The labels of the findings, each looked up once.
struct Labels {
  Label address = "ADDRESS", street = "regex:street", block = "regex:address_block",
        postcodeTown = "regex:postcode_town", postcode = "regex:postcode";
};
const Labels& labels() {
  static const Labels l;
  return l;
}

// Adds the finding of text[start, end) to out, made in place.
Finding& Add(std::vector<Finding>& out, std::string_view text, int64_t start, int64_t end,
             double score, const Label& source) {
  Finding& f = out.emplace_back();
  f.Type = labels().address;
  f.Start = start;
  f.End = end;
  f.Text = std::string(text.substr(start, end - start));
  f.Score = score;
  f.Source = source;
  return f;
}

struct Line {
  int start = 0;
  int end = 0;
  addrToks toks;
  bool deferred = false;  // below a street and no street itself: cut when first asked
  bool pending = false;   // a street without a postcode, to close below
  int streetStart = 0;
  int streetEnd = 0;
};

std::optional<addrRange> StreetAt(const addrToks& t, int n);

// Walks one line's tokens for streets, boxes and farms.
void StreetsOf(std::string_view text, Line& line, std::vector<Finding>& out) {
  const addrToks& t = line.toks;
  int c = -1;
  for (int l = 0; l < static_cast<int>(t.size()); ++l) {
    if (l <= c || t[l].kind == 'p') continue;  // punctuation starts nothing
    bool boxOrFarm = false;
    auto street = StreetAt(t, l);
    // Every word of kAddrBoxOrFarmWords opens with "p".
    if (!street && t[l].capital() && t[l].key[0] == 'p') {
      street = addrBoxOrFarmAt(t, l);
      boxOrFarm = street.has_value();
    }
    if (!street) continue;
    c = addrNeighborhoodAfter(t, addrDetailsAfter(t, street->last));
    double score = 0.65;
    bool postcode = false, placesOnly = false;
    if (auto p = addrPostcodeTownAfter(t, c + 1)) {
      c = *p;
      score = 0.8;
      postcode = true;
    } else if (auto places = addrPlacesAfter(text, t, c + 1)) {
      c = places->last;
      postcode = places->hasPostcode;
      placesOnly = !postcode;
      score = postcode ? 0.8 : 0.75;
    }
    int start = t[street->first].s;
    int end = t[c].e;
    if ((boxOrFarm || placesOnly) && t[c].kind == 'w' && t[c].dot) --end;
    Add(out, text, start, end, score, labels().street);
    if (!postcode) {
      line.pending = true;
      line.streetStart = start;
      line.streetEnd = end;
    }
  }
}

// Closes the pending street of ring[q] with a postcode line below it; the
// ring holds count lines from q on. longest grows to the longest line cut.
void BlockOf(std::string_view text, Line (&ring)[4], size_t q, size_t count, size_t& longest,
             std::vector<Finding>& out) {
  const Line& s = ring[q];
  const Line& next = ring[(q + 1) % 4];
  int empties = 0;
  for (size_t k = 1; k <= 3 && k < count; ++k) {
    Line& line = ring[(q + k) % 4];
    if (line.deferred) {
      addrTokensInto(text, line.start, line.end, line.toks);
      longest = std::max(longest, static_cast<size_t>(line.end - line.start));
      line.deferred = false;
    }
    const addrToks& t = line.toks;
    if (t.empty()) {
      if (++empties == 2) return;
      continue;
    }
    if (addrStartsWithPostcode(t)) {
      // Trailing blanks and a CR stay outside, so the line break survives.
      std::string_view tail = runes::TrimSpace(text.substr(next.start, line.end - next.start));
      int64_t end = (tail.data() - text.data()) + static_cast<int64_t>(tail.size());
      Finding& f = Add(out, text, s.streetStart, end, 0.85, labels().block);
      f.Roles["street"] = text.substr(s.streetStart, s.streetEnd - s.streetStart);
      f.Roles["postcodeCity"] = tail;
      return;
    }
    if (auto town = addrTownAt(t, 0); town && addrLineEnds(t, *town)) continue;
    return;
  }
}

}  // namespace

int addrLeadingNames(const addrToks& t, int n) {
  int first = n;
  for (int j = n - 1; j >= n - 2 && IsCapital(t, j) && !kLeadTypes.contains(t[j].key); --j) {
    first = j;
  }
  return first;
}

int addrUnitBefore(const addrToks& t, int n) {
  // Follows a chain of ", Building Name," groups back to a unit in front;
  // without one the street starts at n itself.
  int cur = n;
  while (true) {
    int p = addrIs(t, cur - 1, ",") ? cur - 2 : cur - 1;
    if (p >= 1 && IsCapital(t, p) && kBuildingWords.contains(t[p].key)) {
      int q = p - 1, passed = 0;
      while (passed < 2 && IsCapital(t, q)) {
        ++passed;
        --q;
      }
      if (passed >= 1 && addrIs(t, q, ",")) {
        cur = q + 1;
        continue;
      }
    }
    if (p >= 1 && (IsNumber(t, p) || (IsWord(t, p) && runes::Count(t[p].key) == 1)) &&
        kUnitWords.contains(t[p - 1].key)) {
      return p - 1;
    }
    return n;
  }
}

namespace {

// addrStreetAt, inlined into the walk over every token of a line, where
// most tokens are turned away by their kind and case.
[[gnu::always_inline]] inline std::optional<addrRange> StreetAt(const addrToks& t, int n) {
  if (!addrHas(t, n)) return std::nullopt;
  const addrTok& tok = t[n];
  // Punctuation starts nothing, a number only a house-number-first street,
  // and a word in lower case only one after a street type.
  if (tok.kind == 'p') return std::nullopt;
  if (tok.kind == 'n') {
    if (tok.raw.size() <= 5 && !TimeMinutes(t, n)) return NumberFirstStreet(t, n);
    return std::nullopt;
  }
  if (kLeadTypes.contains(tok.key) || (tok.dot && kDotTypes.contains(tok.key))) {
    return LeadTypeStreet(t, n);
  }
  if (!tok.capital()) return std::nullopt;
  if (AttachedType(tok)) {
    if (auto f = addrNumberAt(t, n + 1)) return addrRange{addrLeadingNames(t, n), *f};
    return std::nullopt;
  }
  if (IsCapital(t, n - 1) && kTypeWords.contains(tok.key)) {
    auto f = addrNumberAt(t, n + 1);
    if (f && kGermanTypes.contains(tok.key)) return addrRange{addrLeadingNames(t, n), *f};
    return std::nullopt;  // Berliner Straße 5 yes, Oxford Street 5 no
  }
  if (kGermanPrepositions.contains(tok.key)) return PrepositionStreet(t, n);
  return std::nullopt;
}

}  // namespace

std::optional<addrRange> addrStreetAt(const addrToks& t, int n) { return StreetAt(t, n); }

namespace {

// Per byte: a digit, or "s" or "p" in either case, which may open a cue.
constexpr uint8_t kDigitCue = 1, kLetterCue = 2;
constexpr std::array<uint8_t, 256> kCue = [] {
  std::array<uint8_t, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigitCue;
  t['s'] = t['S'] = t['p'] = t['P'] = kLetterCue;
  return t;
}();

// The longest line whose token room the ring keeps for the next text.
constexpr size_t kKeptRoom = 4096;

}  // namespace

bool addrMayHoldAddress(std::string_view line) { return addrCueFrom(line, 0) < line.size(); }

size_t addrCueFrom(std::string_view text, size_t from) {
  auto lower = [](char c) { return static_cast<char>(c | 0x20); };
  auto cueAt = [&](size_t i) {
    const char c = text[i];
    const uint8_t cue = kCue[static_cast<unsigned char>(c)];
    if (cue == 0) return false;
    if (cue == kDigitCue) return true;
    if (i + 1 < text.size() && lower(c) == 's' &&
        (lower(text[i + 1]) == 'n' || text[i + 1] == '/')) {
      return true;
    }
    return lower(c) == 'p' && i + 5 <= text.size() && lower(text[i + 1]) == 'l' &&
           lower(text[i + 2]) == 'a' && lower(text[i + 3]) == 'a' && lower(text[i + 4]) == 's';
  };
  size_t i = from;
#ifdef __SSE2__
  // Sixteen places at a time, each with the byte after it: a digit, "s"
  // before "n" or "/", or "p" before "l" is looked at closely; "s" and "p"
  // alone are too common in prose to be.
  const auto load = [&](size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
  };
  const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  for (; i + 17 <= text.size(); i += 16) {
    const __m128i a = load(i), b = load(i + 1);
    const __m128i la = _mm_or_si128(a, _mm_set1_epi8(0x20)),
                  lb = _mm_or_si128(b, _mm_set1_epi8(0x20));
    // Bytes beyond ASCII are negative here, so below '0'.
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(a, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(a, _mm_set1_epi8('9' + 1)));
    const __m128i sn = _mm_and_si128(is(la, 's'), _mm_or_si128(is(lb, 'n'), is(b, '/')));
    const __m128i pl = _mm_and_si128(is(la, 'p'), is(lb, 'l'));
    for (auto m =
             static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, _mm_or_si128(sn, pl))));
         m != 0; m &= m - 1) {
      if (const size_t at = i + static_cast<size_t>(std::countr_zero(m)); cueAt(at)) return at;
    }
  }
#endif
  for (; i < text.size(); ++i) {
    if (cueAt(i)) return i;
  }
  return text.size();
}

namespace {

bool IsDigitByte(char c) { return c >= '0' && c <= '9'; }
bool IsCapByte(char c) { return c >= 'A' && c <= 'Z'; }
bool IsAsciiLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The words a street may open with in any case (a street type before the
// name, or a unit word that lets lower-case words run on to a type) and
// those that open one only with a capital (a type after the name, a German
// preposition, a box or farm word); full-stop types and glued types are
// asked apart. The first two bytes of a word beyond ASCII turn most such
// words away before they are lowered.
const KeySet kOpensInAnyCase({kLeadTypeList, kLowerOKList});
const KeySet kOpensCapitalised({kTypeWordList, kGermanPrepositionList, kAddrBoxOrFarmWords});
const KeyPrefixes kOpeningInAnyCase({kLeadTypeList, kLowerOKList});
const KeyPrefixes kOpeningDotted({kDotTypeList});
const KeyPrefixes kOpeningCapitalised({kTypeWordList, kGermanPrepositionList, kAddrBoxOrFarmWords});

// WordOpensStreet for the word's key, its lower case without the trailing
// dots.
[[gnu::always_inline]] inline bool KeyOpensStreet(std::string_view key, bool capital, bool dot) {
  if (kOpensInAnyCase.contains(key) || (dot && kDotTypes.contains(key))) return true;
  return capital && (kOpensCapitalised.contains(key) || AttachedKey(key));
}

// Whether a word token of this raw text may open a street, as StreetAt and
// addrBoxOrFarmAt read it, or be a unit word a number's type may lean on.
[[gnu::noinline]] bool WordOpensStreet(std::string_view raw, bool capital, bool dot,
                                       wordLower& low) {
  std::string_view key = low(raw);
  while (key.ends_with('.')) key.remove_suffix(1);
  return KeyOpensStreet(key, capital, dot);
}

// WordOpensStreet for an ASCII word whose first n bytes are its key's: a
// short one is lowered in two loads.
[[gnu::noinline]] bool AsciiKeyOpensStreet(std::string_view raw, size_t n, bool capital, bool dot,
                                           wordLower& low) {
  char key[16];
  if (n > sizeof(key)) return WordOpensStreet(raw, capital, dot, low);
  lowerAsciiShort(raw.substr(0, n), key);
  return KeyOpensStreet({key, n}, capital, dot);
}

// The tags of the words a street may open with, by which most words are
// turned away in one look-up before they are lowered.
constexpr uint8_t kInAnyCase = 1, kDotted = 2, kCapitalised = 4;
const KeyTags kOpeningTags({{kLeadTypeList, kInAnyCase},
                            {kLowerOKList, kInAnyCase},
                            {kDotTypeList, kDotted},
                            {kTypeWordList, kCapitalised},
                            {kGermanPrepositionList, kCapitalised},
                            {kAddrBoxOrFarmWords, kCapitalised}});

// Whether a word may open a street by the n bytes of its key, as written or
// lowered (the tables read ASCII letters in either case).
[[gnu::always_inline]] inline bool KeyMayOpenStreet(const char* key, size_t n, bool capital,
                                                    bool dot) {
  // Most words have no tags at all.
  if (const uint8_t tags = kOpeningTags.tags(n, key[0], n > 1 ? key[1] : '\0', key[n - 1]);
      tags != 0 && (tags & (kInAnyCase | kDotted * dot | kCapitalised * capital)) != 0) {
    return true;
  }
  return capital && n >= kAttachedSuffixes.shortest() + 3 &&
         kAttachedSuffixes.mayEndIn(key[n - 3], key[n - 2], key[n - 1]);
}

// WordOpensStreet for a word of ASCII letters, apostrophes, hyphens and dots
// that opens with a letter, turned away by its length and bytes before it
// is lowered.
[[gnu::always_inline]] inline bool AsciiWordOpensStreet(std::string_view raw, wordLower& low) {
  size_t n = raw.size();
  while (raw[n - 1] == '.') --n;
  const bool capital = IsCapByte(raw[0]), dot = n < raw.size();
  if (!KeyMayOpenStreet(raw.data(), n, capital, dot)) return false;
  return AsciiKeyOpensStreet(raw, n, capital, dot, low);
}

// The same turned away for a word with bytes beyond ASCII by its first two
// bytes and its last two, when both are ASCII: lowering leaves an ASCII
// byte where it is counted from either end, whatever it does to the bytes
// beyond ASCII (as to U+212A, the Kelvin sign, that lowers to "k"). Its
// first two bytes are also read when they are beyond ASCII: each lowers to
// a byte beyond ASCII at its place, which KeyPrefixes reads alike, unless it
// opens U+0130 or U+212A, the only characters beyond ASCII that lower to
// ASCII ("i", "k").
bool OtherWordOpensStreet(std::string_view raw, bool capital, wordLower& low) {
  const bool dot = raw.back() == '.';
  const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  const auto kept = [](char c) { return c != '\xC4' && c != '\xE2'; };
  size_t n = raw.size();
  while (raw[n - 1] == '.') --n;
  if (n >= 2 && kept(raw[0]) && kept(raw[1]) && !kOpeningInAnyCase.mayOpen(raw[0], raw[1]) &&
      !(dot && kOpeningDotted.mayOpen(raw[0], raw[1])) &&
      !(capital && kOpeningCapitalised.mayOpen(raw[0], raw[1])) &&
      !(capital && !(ascii(raw[n - 2]) && ascii(raw[n - 1]) &&
                     !kAttachedSuffixes.mayEnd(static_cast<char>(raw[n - 2] | 0x20),
                                               static_cast<char>(raw[n - 1] | 0x20))))) {
    return false;
  }
  // A short Latin-1 word keeps its size when lowered, so its size and end
  // bytes turn it away as they do an ASCII word.
  char key[16];
  if (n >= 2 && n <= sizeof(key) && lowerLatin1(raw.substr(0, n), key) &&
      !KeyMayOpenStreet(key, n, capital, dot)) {
    return false;
  }
  return WordOpensStreet(raw, capital, dot, low);
}

// A character inside a run of word bytes: whether a word goes on over it,
// whether one may open with it, and its length (one byte of an ill-formed
// one). Latin-1 letters are read without a look-up.
struct WordChar {
  bool goesOn;
  bool opens;
  size_t len;
};

// Whether a Latin-1 letter (U+00C0 to U+00FF but × and ÷) opens at i.
inline bool Latin1LetterAt(std::string_view line, size_t i) {
  if (line[i] != '\xC3' || i + 1 >= line.size()) return false;
  const auto d = static_cast<unsigned char>(line[i + 1]);
  return d >= 0x80 && d <= 0xBF && d != 0x97 && d != 0xB7;
}

inline WordChar WordCharAt(std::string_view line, size_t i) {
  const auto b = static_cast<unsigned char>(line[i]);
  if (b < 0x80) return {true, IsAsciiLetter(static_cast<char>(b)), 1};
  if (Latin1LetterAt(line, i)) return {true, true, 2};
  const base::utf8::Rune x = base::utf8::Decode(line, i);
  if (x.cp == base::utf8::kReplacement) return {false, false, 1};
  return {addrWordGoesOn(x.cp), addrWordOpens(x.cp), x.len};
}

// Whether a word token inside the run of word bytes [r, e) of line may open
// a street. The run is cut into pieces where a character no word goes on
// over stands; the tokenizer's word in a piece runs from its first opening
// character to its end. A number or "s/n" right before the run (taken) may
// have taken its first one or two characters, so then the words from the
// first opening character after one and after two characters are asked too.
[[gnu::noinline]] bool RunOpensStreet(std::string_view line, size_t r, size_t e, bool taken,
                                      wordLower& low) {
  for (size_t i = r; i < e;) {
    // The piece from i, its opening characters at or after none, one and two
    // of its characters.
    size_t opening[3] = {e, e, e};
    const int asked = i == r && taken ? 3 : 1;
    WordChar c{};
    for (int chars = 0; i < e; ++chars, i += c.len) {
      c = WordCharAt(line, i);
      if (!c.goesOn) break;
      // Once the last asked opening is found, so are those before it.
      if (!c.opens || opening[asked - 1] != e) continue;
      for (int k = 0; k < asked && k <= chars; ++k) {
        if (opening[k] == e) opening[k] = i;
      }
    }
    for (int k = 0; k < asked; ++k) {
      const size_t s = opening[k];
      if (s == e || (k > 0 && s == opening[k - 1])) continue;
      const std::string_view raw = line.substr(s, i - s);
      const bool capital = IsCapByte(raw[0]) ||
                           (static_cast<unsigned char>(raw[0]) >= 0x80 && runes::StartsUpper(raw));
      if (OtherWordOpensStreet(raw, capital, low)) return true;
    }
    // The tokenizer skips the character no word goes on over.
    if (i < e) i += c.len;
  }
  return false;
}

// RunOpensStreet for a run of ASCII word bytes right after a number or
// "s/n": its word opens at its first letter at or after none, one and two
// of its bytes.
[[gnu::noinline]] bool TakenAsciiOpensStreet(std::string_view run, wordLower& low) {
  for (size_t k = 0, prev = run.size(); k < 3; ++k) {
    size_t s = k;
    while (s < run.size() && !IsAsciiLetter(run[s])) ++s;
    if (s >= run.size()) return false;
    if (s != prev && AsciiWordOpensStreet(run.substr(s), low)) return true;
    prev = s;
  }
  return false;
}

// Per byte: 1 for the ASCII bytes of a word (letters ' - .), 2 for any byte
// beyond ASCII; 0 for the bytes no word holds.
constexpr std::array<uint8_t, 256> kWordByte = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = 1;
  t['\''] = t['-'] = t['.'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

// Whether the word at i of line may be a postcode word (addrIsPostcodeWord)
// that opens a postcode line: its ASCII bytes from i lowered, without
// trailing dots, are one (a word that goes on beyond them is none).
bool MayBePostcodeWord(std::string_view line, size_t i) {
  size_t e = i;
  while (e < line.size() && kWordByte[static_cast<unsigned char>(line[e])] == 1) ++e;
  while (e > i && line[e - 1] == '.') --e;
  if (e - i > 3) return false;
  char low[3];
  for (size_t k = i; k < e; ++k) low[k - i] = asciiLower(line[k]);
  const std::string_view key(low, e - i);
  return addrIsPostcodeWord(key);
}

// Two capitals at j that may be a token of their own (a state code,
// addrTwoCapitals): no word goes on after them, and none holds them with a
// letter before, unless that letter ends a number (5ab, 5éa) or "S/N". A
// number takes two letters at most, of four bytes at most each.
bool MayBeTwoCapitals(std::string_view line, size_t j) {
  if (j + 2 < line.size() && kWordByte[static_cast<unsigned char>(line[j + 2])] == 1) return false;
  if (j == 0 || !IsAsciiLetter(line[j - 1])) return true;
  for (size_t k = j - 1; k > 0 && j - k <= 8; --k) {
    const char c = line[k - 1];
    if (IsDigitByte(c) || c == '/') return true;
    if (!IsAsciiLetter(c) && static_cast<unsigned char>(c) < 0x80) return false;
  }
  return false;
}

// Whether two ASCII capitals stand side by side among the eight bytes of w.
bool TwoCapitalsIn(uint64_t w) {
  const uint64_t low7 = w & (kEachByte * 0x7F);
  const uint64_t caps = ~w & (low7 + kEachByte * (0x80 - 'A')) &
                        ~(low7 + kEachByte * (0x80 - 'Z' - 1)) & (kEachByte * 0x80);
  return (caps & caps << 8) != 0;
}

// Whether two ASCII capitals stand side by side anywhere in line.
bool HasTwoCapitals(std::string_view line) {
  size_t j = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time, the last capital of each carried to the next.
  unsigned carry = 0;
  for (; j + 16 <= line.size(); j += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + j));
    // 'A' to 'Z' moved to -128 to -103.
    const __m128i moved = _mm_add_epi8(v, _mm_set1_epi8(0x80 - 'A'));
    const auto caps =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(moved, _mm_set1_epi8(-102))));
    if ((caps & (caps << 1 | carry)) != 0) return true;
    carry = caps >> 15;
  }
  if (carry != 0 && j < line.size() && IsCapByte(line[j])) return true;
#endif
  for (; j + 8 <= line.size(); j += 7) {
    if (TwoCapitalsIn(loadBytes64(line.data() + j))) return true;
  }
  for (; j + 1 < line.size(); ++j) {
    if (IsCapByte(line[j]) && IsCapByte(line[j + 1])) return true;
  }
  return false;
}

// Two more of addrPostcodeLine's needs, for a line that opens as one: a
// postcode (a number of three to five digits, or a UK postcode's second
// half: a digit and two capitals), and after an opening capitalised word
// other than a postcode word, two capitals of their own or that second
// half. The postcode is looked for first, as most lines hold none.
bool MayBePostcodeLine(std::string_view line, bool capital) {
  const size_t n = line.size();
  // Either way of having the capitals needs two side by side.
  if (capital && !HasTwoCapitals(line)) return false;
  bool postcode = false, capitals = !capital;
  for (size_t j = nextDigit(line, 0), d; j < n; j = nextDigit(line, d)) {
    for (d = j + 1; d < n && IsDigitByte(line[d]);) ++d;
    if (d - j >= 3 && d - j <= 5) postcode = true;
    if (d + 1 < n && IsCapByte(line[d]) && IsCapByte(line[d + 1])) postcode = capitals = true;
  }
  for (size_t j = 0; postcode && !capitals && j + 1 < n; ++j) {
    // Eight bytes that hold no two capitals in a row are passed at once.
    if (j + 8 <= n && !TwoCapitalsIn(loadBytes64(line.data() + j))) {
      j += 6;
      continue;
    }
    if (IsCapByte(line[j]) && IsCapByte(line[j + 1])) capitals = MayBeTwoCapitals(line, j);
  }
  return postcode && capitals;
}

// Whether a line may have nine tokens at most, counted from below: no
// token holds a blank, a mark of , ( ) | : ; or a hyphen after a digit is a
// token of its own, and each run between blanks that holds another ASCII
// byte opening a token holds one more (that byte opens it or is held in it).
bool AtMostNineTokens(std::string_view line) {
  enum : uint8_t { kNone, kOpens, kBlank, kMark, kHyphen };
  // Made on first use, as the tokenizer's table is made at start-up too.
  static const std::array<uint8_t, 256> kRunByte = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 0x80; ++c)
      t[c] = addrAsciiOpensToken(static_cast<char>(c)) ? kOpens : kNone;
    t[' '] = t['\t'] = kBlank;
    for (const char c : {',', '(', ')', '|', ':', ';'}) t[static_cast<unsigned char>(c)] = kMark;
    t['-'] = kHyphen;
    return t;
  }();
  int tokens = 0;
  bool counted = false;  // the run's other token
  for (size_t k = 0; k < line.size(); ++k) {
    switch (kRunByte[static_cast<unsigned char>(line[k])]) {
      case kBlank:
        counted = false;
        continue;
      case kMark:
        ++tokens;
        break;
      case kHyphen:
        if (k > 0 && IsDigitByte(line[k - 1])) {
          ++tokens;
          break;
        }
        [[fallthrough]];
      case kOpens:
        if (counted) continue;
        counted = true;
        ++tokens;
        break;
      default:
        continue;
    }
    if (tokens > 9) return false;
  }
  return true;
}

// Whether a line may be a postcode line (addrPostcodeLine): it has nine
// tokens at most and opens with a postcode, a postcode word (cp, cep, c.p)
// or a capitalised word that is a UK postcode half or comes before two
// capitals (a state code, a UK postcode's second half).
bool MayBePostcodeLineOpening(std::string_view line) {
  const size_t n = line.size();
  size_t i = 0;
  while (i < n && static_cast<unsigned char>(line[i]) < 0x80 && !addrAsciiOpensToken(line[i])) ++i;
  const char first = i < n ? line[i] : ' ';
  const bool word = (first | 0x20) == 'c' && MayBePostcodeWord(line, i);
  const bool capital = IsCapByte(first) && !word;
  bool postcodeLine = capital || word || static_cast<unsigned char>(first) >= 0x80;
  if (IsDigitByte(first)) {
    // A number takes every digit in a row, so one that opens a postcode has
    // three or five of them, or four before a hyphen (1000-001).
    size_t d = i;
    while (d < n && IsDigitByte(line[d])) ++d;
    postcodeLine = d - i == 3 || d - i == 5 || (d - i == 4 && d < n && line[d] == '-');
  }
  return postcodeLine && MayBePostcodeLine(line, capital) && AtMostNineTokens(line);
}

// The run of word bytes from p of line, its first characters taken into a
// number or "s/n" before it, may hold a word that opens a street.
bool TakenRunOpensStreet(std::string_view line, size_t p, wordLower& low) {
  size_t e = p;
  bool ascii = true;
  for (; e < line.size() && kWordByte[static_cast<unsigned char>(line[e])] != 0; ++e) {
    ascii = ascii && static_cast<unsigned char>(line[e]) < 0x80;
  }
  return ascii ? TakenAsciiOpensStreet(line.substr(p, e - p), low)
               : RunOpensStreet(line, p, e, true, low);
}

// The screen's automaton reads ASCII letters lowered and every other byte
// as one of three symbols: the bytes a number or "s/n" ends with (digits
// and '/'), the bytes beyond ASCII, and the rest.
constexpr unsigned char kTakingSym = '0', kHighSym = 0x80, kOtherSym = ' ';
constexpr std::array<unsigned char, 256> kScreenSymbol = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c >= 0x80 ? kHighSym : kOtherSym;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = static_cast<unsigned char>(c);
  for (int c = '0'; c <= '9'; ++c) t[c] = kTakingSym;
  t['/'] = kTakingSym;
  return t;
}();

// The spellings of a key, as the automaton reads them, of the words whose
// lower case it is. Lowering keeps an ASCII letter's place, and one beyond
// ASCII lowers to "i" or "k" only from U+0130 (two bytes) and the Kelvin
// sign (three); a key's character beyond ASCII is lowered from one of two
// or three bytes.
std::vector<std::string> KeySpellings(std::string_view key) {
  std::vector<std::string> out = {""};
  for (size_t i = 0; i < key.size();) {
    const base::utf8::Rune r = base::utf8::Decode(key, i);
    i += r.len;
    std::vector<std::string> alts;
    if (r.cp >= 0x80) {
      alts = {std::string(2, static_cast<char>(kHighSym)),
              std::string(3, static_cast<char>(kHighSym))};
    } else {
      alts = {std::string(1, static_cast<char>(kScreenSymbol[r.cp]))};
      if (r.cp == 'i') alts.emplace_back(2, static_cast<char>(kHighSym));
      if (r.cp == 'k') alts.emplace_back(3, static_cast<char>(kHighSym));
    }
    std::vector<std::string> next;
    for (const std::string& s : out) {
      for (const std::string& a : alts) next.push_back(s + a);
    }
    out = std::move(next);
  }
  return out;
}

// The words that may open a street, found in a line by one pass of one
// automaton, each where it may stand as a word of its own: a short one
// with the symbols that may stand before and after such a word, a longer
// one alone, its neighbours asked when it is found. Also the glued types at
// the end of a word, "c/", and each place where a number or "s/n" may take
// a word's first letters, which the screen asks as before.
class StreetWords {
 public:
  StreetWords() {
    std::map<std::string, Term> terms;
    auto add = [&](const std::string& spelling, uint8_t tags, bool lead, bool trail,
                   bool high = false) {
      Term& t = terms.try_emplace(spelling, Term{0, lead, trail, high}).first->second;
      t.tags |= tags;
    };
    const std::string before = {char(kOtherSym), char(kHighSym)};
    const std::string after = {char(kOtherSym), char(kHighSym), char(kTakingSym)};
    const auto words = [&](std::span<const std::string_view> list, uint8_t tags) {
      for (std::string_view w : list) {
        if (w.find('/') != std::string_view::npos) continue;  // c/, asked apart
        for (const std::string& s : KeySpellings(w)) {
          const bool high = s.find(char(kHighSym)) != std::string::npos;
          if (w.size() >= kAlone) {
            add(s, tags, false, false, high);
            continue;
          }
          for (char l : before) {
            for (char r : after) add(l + s + r, tags, true, true, high);
          }
        }
      }
    };
    words(kLeadTypeList, kInAnyCase);
    words(kLowerOKList, kInAnyCase);
    words(kDotTypeList, kDotted);
    words(kTypeWordList, kCapitalised);
    words(kGermanPrepositionList, kCapitalised);
    words(kAddrBoxOrFarmWords, kCapitalised);
    for (std::string_view suffix : kAttachedSuffixList) {
      for (const std::string& s : KeySpellings(suffix)) {
        for (char r : after) add(s + r, kAttached, false, true);
      }
    }
    add({'c', char(kTakingSym)}, kSlashC, false, false);
    for (int c = 'a'; c <= 'z'; ++c) add({char(kTakingSym), char(c)}, kTaken, false, false);
    add({char(kTakingSym), char(kHighSym)}, kTaken, false, false);
    std::vector<std::string> spellings;
    for (auto& [s, t] : terms) {
      spellings.push_back(s);
      terms_.push_back(t);
    }
    ac_ = AhoCorasick(spellings);
    bytes_ = ac_.Mapped([](unsigned char c) { return kScreenSymbol[c]; });
  }

  // Whether framed, a line with a line feed before and after it, holds a
  // word that may open a street.
  bool Find(std::string_view framed) const {
    bool found = false;
    wordLower low;
    ac_.ForEachClassed(framed, bytes_, [&](size_t end, uint32_t len, uint32_t term) {
      if (!found) found = Opens(framed, end, len, terms_[term], low);
    });
    return found;
  }

 private:
  static constexpr uint8_t kInAnyCase = 1, kDotted = 2, kCapitalised = 4, kAttached = 8,
                           kSlashC = 16, kTaken = 32;
  // Words of this many bytes are found without their neighbours.
  static constexpr size_t kAlone = 5;
  struct Term {
    uint8_t tags;
    bool lead, trail;  // a symbol before the word, after it
    bool high;         // bytes beyond ASCII in the word, which any such bytes match
  };

  static bool Opens(std::string_view f, size_t end, size_t len, Term t, wordLower& low) {
    if (t.tags & kTaken) return TakenRunOpensStreet(f, end - 1, low);
    if (t.tags & kSlashC) return f[end - 1] == '/';
    // The word's bytes [s, e): a letter before or after them goes on with
    // it, as does a hyphen or an apostrophe after them, and a Latin-1
    // letter or a word byte after its dots.
    const size_t s = end - len + t.lead, e = end - t.trail;
    if ((!t.trail && IsAsciiLetter(f[e])) || f[e] == '-' || f[e] == '\'') return false;
    size_t d = e;
    while (f[d] == '.') ++d;
    if ((d > e && kWordByte[static_cast<unsigned char>(f[d])] == 1) || Latin1LetterAt(f, d)) {
      return false;
    }
    if (t.tags & kAttached) return GluedTypeBefore(f, s);
    // A word led by dots, hyphens or apostrophes opens at its first letter.
    size_t b = s;
    while (f[b - 1] == '.' || f[b - 1] == '-' || f[b - 1] == '\'') --b;
    if (IsAsciiLetter(f[b - 1])) return false;
    if (t.high && !KeyOpensStreet(low(f.substr(s, e - s)), true, true)) return false;
    if ((t.tags & kInAnyCase) || ((t.tags & kDotted) && f[e] == '.')) return true;
    return (t.tags & kCapitalised) && (IsCapByte(f[s]) || static_cast<unsigned char>(f[s]) >= 0x80);
  }

  // Whether the glued type at s of f may end a capitalised word with three
  // bytes before it (AttachedKey): a word walked back over ASCII opens at
  // its first letter, and one that goes on beyond ASCII may be any.
  static bool GluedTypeBefore(std::string_view f, size_t s) {
    size_t b = s;
    while (kWordByte[static_cast<unsigned char>(f[b - 1])] == 1) --b;
    if (static_cast<unsigned char>(f[b - 1]) >= 0x80) return true;
    while (b < s && !IsAsciiLetter(f[b])) ++b;
    return b < s && IsCapByte(f[b]) && s - b >= 3;
  }

  AhoCorasick ac_;
  AhoCorasick::MappedBytes bytes_{};
  std::vector<Term> terms_;
};

const StreetWords& streetWords() {
  static const StreetWords* words = new StreetWords;  // never freed: threads may outlive exit
  return *words;
}

// addrMayHoldStreetOrPostcodeLine for framed, a line with a line feed
// before and after it.
bool MayHoldFramed(std::string_view framed) {
  static const StreetWords& words = streetWords();
  return words.Find(framed) || MayBePostcodeLineOpening(framed.substr(1, framed.size() - 2));
}

}  // namespace

bool addrMayHoldStreetOrPostcodeLine(std::string_view line) {
  thread_local std::string framed;
  framed.assign(1, '\n');
  framed.append(line);
  framed.push_back('\n');
  return MayHoldFramed(framed);
}

std::vector<Finding> addrFindings(std::string_view text) {
  Scan scan(text);
  return addrFindings(scan);
}

std::vector<Finding> addrFindings(const Scan& scan) {
  const std::string_view text = scan.text();
  std::vector<Finding> out, blocks;
  // A street closes with a postcode line at most three lines below it, so
  // only the last four lines are kept, in a ring whose token lists keep
  // their room, from call to call on the thread; blocks come out in text
  // order.
  thread_local Line kept[4];
  Line(&ring)[4] = kept;  // the thread's storage found once
  // pending: the lines of the ring with a street open.
  size_t first = 0, count = 0, pending = 0, longest = 0;
  auto pop = [&] {
    if (ring[first].pending) {
      BlockOf(text, ring, first, count, longest, blocks);
      --pending;
    }
    first = (first + 1) % 4;
    --count;
  };
  size_t pos = 0;
  // The first cue at or after pos, found again once pos passes it: the
  // text is sifted for cues once, not line by line.
  size_t cue_at = addrCueFrom(text, 0);
  bool done = false;
  while (!done) {
    if (cue_at < pos) cue_at = addrCueFrom(text, pos);
    if (pending == 0 && cue_at > pos) {
      // With no street open above, the lines before the one that holds the
      // cue give nothing: the walk goes on from that line.
      if (cue_at == text.size()) break;
      if (const void* before = memrchr(text.data() + pos, '\n', cue_at - pos))
        pos = static_cast<size_t>(static_cast<const char*>(before) - text.data()) + 1;
    }
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    Line& line = ring[(first + count) % 4];
    ++count;
    line.start = static_cast<int>(pos);
    line.end = static_cast<int>(end);
    line.pending = false;
    const bool above = pending > 0;
    // A line without a cue holds no street and is no postcode line; it is
    // cut only for a street above, when that street's block asks for it.
    const bool cue =
        cue_at < end && (pos > 0 && end < text.size()
                             ? MayHoldFramed(text.substr(pos - 1, end - pos + 2))
                             : addrMayHoldStreetOrPostcodeLine(text.substr(pos, end - pos)));
    line.deferred = above && !cue;
    if (cue) {
      addrTokensInto(text, pos, end, line.toks);
      longest = std::max(longest, end - pos);
    } else {
      line.toks.clear();
    }
    if (cue) {
      StreetsOf(text, line, out);
      pending += line.pending;
      if (auto span = addrPostcodeLine(line.toks)) {
        Add(out, text, span->start, span->end, 0.6, labels().postcodeTown);
      }
    }
    done = nl == std::string_view::npos;
    pos = nl + 1;
    if (count == 4) pop();
  }
  while (count > 0) pop();
  // The room of a long line is given back rather than kept.
  if (longest > kKeptRoom) {
    for (Line& line : ring) line.toks = addrToks();
  }
  out.insert(out.end(), std::make_move_iterator(blocks.begin()),
             std::make_move_iterator(blocks.end()));
  re2::StringPiece m;
  forEachMatch(scan, PostcodePattern(), &m, 1, EmptyStep::Byte, [&] {
    int64_t s = m.data() - text.data();
    Add(out, text, s, s + static_cast<int64_t>(m.size()), 0.5, labels().postcode);
  });
  return out;
}

namespace {

class AddressRecognizer final : public Recognizer {
 public:
  const std::vector<std::string>& Locales() const override {
    static const std::vector<std::string> any;
    return any;
  }
  std::string_view Name() const override { return "address"; }
  // Every rule runs for every text; the locales are not read.
  std::vector<Finding> Recognize(const Scan& scan) const override { return addrFindings(scan); }
  std::vector<const re2::RE2*> GatePatterns() const override { return {&PostcodePattern()}; }
  std::vector<std::string> Types() const override { return {"ADDRESS"}; }
};

}  // namespace

RecognizerPtr newAddressRecognizer() { return std::make_unique<AddressRecognizer>(); }

}  // namespace velisk::lite
