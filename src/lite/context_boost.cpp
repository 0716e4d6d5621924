#include "lite/context_boost.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cassert>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "base/utf8.h"
#include "lite/core/sort_runs.h"
#include "lite/ensemble.h"
#include "lite/text/ascii.h"
#include "lite/text/fold.h"
#include "lite/text/short_bytes.h"

namespace velisk::lite {
namespace {

bool IsLetterOrDigit(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  }
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_L_MASK | U_GC_ND_MASK)) != 0;
}

using WordList = std::vector<std::string_view>;

// Everyday words of address and office texts in any language.
const WordList& CommonWords() {
  static const WordList set = {
      "carrer",     "calle",        "rua",          "rue",           "via",
      "strasse",    "street",       "road",         "avenue",        "avinguda",
      "avenida",    "passeig",      "paseo",        "place",         "placa",
      "plaza",      "piazza",       "platz",        "rambla",        "ronda",
      "cami",       "camino",       "carretera",    "travessera",    "poligon",
      "poligono",   "urbanitzacio", "urbanizacion", "departament",   "departamento",
      "department", "servei",       "servicio",     "service",       "oficina",
      "office",     "direccio",     "direccion",    "administracio", "administracion",
      "area",       "unitat",       "unidad",       "grup",          "grupo",
      "equip",      "equipo",       "comunicacio",  "comunicacion",  "factura",
      "polissa",    "poliza",       "sinistre",     "siniestro"};
  return set;
}

struct LangWords {
  std::string_view lang;
  WordList words;
};

const std::vector<LangWords>& LangCommonWords() {
  static const std::vector<LangWords> table = {
      {"ca",
       {"el",
        "la",
        "els",
        "les",
        "un",
        "una",
        "uns",
        "unes",
        "de",
        "del",
        "dels",
        "al",
        "als",
        "amb",
        "per",
        "que",
        "com",
        "des",
        "fins",
        "sobre",
        "sota",
        "entre",
        "cap",
        "vers",
        "no",
        "si",
        "es",
        "ha",
        "han",
        "som",
        "sou",
        "son",
        "molt",
        "tot",
        "tots",
        "tota",
        "totes",
        "aquest",
        "aquesta",
        "gener",
        "febrer",
        "marc",
        "abril",
        "maig",
        "juny",
        "juliol",
        "agost",
        "setembre",
        "octubre",
        "novembre",
        "desembre",
        "dilluns",
        "dimarts",
        "dimecres",
        "dijous",
        "divendres",
        "dissabte",
        "diumenge",
        "senyor",
        "senyora",
        "data",
        "import",
        "compte",
        "vehicle",
        "danys",
        "referencia",
        "indemnitzacio",
        "assegurat",
        "tramitadora",
        "benvolgut",
        "atentament",
        "cordialment",
        "salutacions",
        "dia",
        "dies",
        "bon",
        "bona",
        "gracia",
        "gracies",
        "merci",
        "hola",
        "adeu"}},
      {"es", {"el",           "la",          "los",
              "las",          "un",          "una",
              "unos",         "unas",        "de",
              "del",          "al",          "con",
              "por",          "para",        "que",
              "como",         "desde",       "hasta",
              "sobre",        "entre",       "no",
              "si",           "es",          "son",
              "muy",          "todo",        "todos",
              "toda",         "este",        "esta",
              "senor",        "senora",      "estimado",
              "estimada",     "atentamente", "saludos",
              "cordialmente", "enero",       "febrero",
              "marzo",        "abril",       "mayo",
              "junio",        "julio",       "agosto",
              "septiembre",   "octubre",     "noviembre",
              "diciembre",    "lunes",       "martes",
              "miercoles",    "jueves",      "viernes",
              "sabado",       "domingo",     "fecha",
              "importe",      "cuenta",      "vehiculo",
              "danos",        "referencia",  "indemnizacion",
              "asegurado",    "poliza",      "gracia",
              "gracias",      "hola",        "adios"}},
      {"en", {"the",    "and",     "for",        "with",      "from",     "this",      "that",
              "your",   "our",     "you",        "are",       "was",      "were",      "has",
              "have",   "all",     "any",        "dear",      "regards",  "sincerely", "yours",
              "date",   "amount",  "account",    "vehicle",   "damage",   "reference", "claim",
              "policy", "insured", "department", "january",   "february", "march",     "april",
              "june",   "july",    "august",     "september", "october",  "november",  "december",
              "monday", "tuesday", "wednesday",  "thursday",  "friday",   "saturday",  "sunday"}},
      {"fr",
       {"le",       "la",       "les",      "un",           "une",         "des",      "du",
        "de",       "au",       "aux",      "avec",         "pour",        "que",      "comme",
        "depuis",   "sur",      "entre",    "et",           "ou",          "non",      "oui",
        "est",      "sont",     "tres",     "tout",         "tous",        "cette",    "monsieur",
        "madame",   "cher",     "chere",    "cordialement", "salutations", "janvier",  "fevrier",
        "mars",     "avril",    "mai",      "juin",         "juillet",     "aout",     "septembre",
        "octobre",  "novembre", "decembre", "lundi",        "mardi",       "mercredi", "jeudi",
        "vendredi", "samedi",   "dimanche", "date",         "montant",     "compte",   "vehicule",
        "police"}},
      {"it", {"il",       "lo",       "la",       "gli",     "le",      "un",        "uno",
              "una",      "di",       "del",      "della",   "con",     "per",       "che",
              "come",     "sopra",    "tra",      "fra",     "non",     "si",        "sono",
              "molto",    "tutto",    "tutti",    "questa",  "questo",  "signore",   "signora",
              "caro",     "cara",     "distinti", "saluti",  "gennaio", "febbraio",  "marzo",
              "aprile",   "maggio",   "giugno",   "luglio",  "agosto",  "settembre", "ottobre",
              "novembre", "dicembre", "data",     "importo", "conto",   "veicolo"}},
      {"de",
       {"der",    "die",       "das",     "ein",      "eine",         "und",         "oder",
        "mit",    "fur",       "von",     "zu",       "auf",          "uber",        "zwischen",
        "nicht",  "ist",       "sind",    "sehr",     "alle",         "dieser",      "diese",
        "herr",   "frau",      "geehrte", "geehrter", "freundlichen", "gru\u00dfen", "grussen",
        "januar", "februar",   "marz",    "april",    "mai",          "juni",        "juli",
        "august", "september", "oktober", "november", "dezember",     "datum",       "betrag",
        "konto",  "fahrzeug",  "schaden"}},
      {"pt", {"os",           "as",       "um",        "uma",
              "uns",          "umas",     "de",        "do",
              "da",           "dos",      "das",       "com",
              "por",          "para",     "que",       "como",
              "desde",        "sobre",    "entre",     "ou",
              "nao",          "sim",      "muito",     "todo",
              "todos",        "este",     "esta",      "senhor",
              "senhora",      "prezado",  "prezada",   "atenciosamente",
              "cumprimentos", "janeiro",  "fevereiro", "marco",
              "abril",        "maio",     "junho",     "julho",
              "agosto",       "setembro", "outubro",   "novembro",
              "dezembro",     "data",     "valor",     "conta",
              "veiculo",      "apolice",  "sinistro"}},
  };
  return table;
}

// Whether word, all letters and digits, stands in s as a whole run of them.
bool HasWord(std::string_view s, std::string_view word) {
  for (size_t at = s.find(word); at != std::string_view::npos; at = s.find(word, at + 1)) {
    const size_t end = at + word.size();
    if (at > 0 && IsLetterOrDigit(base::utf8::DecodeLast(s, at).cp)) continue;
    if (end < s.size() && IsLetterOrDigit(base::utf8::Decode(s, end).cp)) continue;
    return true;
  }
  return false;
}

// The byte pairs of a text, hashed into 4096 bits: a term with a pair the
// text lacks does not occur in it.
class PairSet {
 public:
  static uint16_t Hash(unsigned char a, unsigned char b) {
    return static_cast<uint16_t>(((a & 0x3F) << 6) | (b & 0x3F));
  }
  void Fill(std::string_view s) {
    std::memset(bits_, 0, sizeof bits_);
    if (s.empty()) return;
    unsigned char last = static_cast<unsigned char>(s[0]);
    size_t i = 1;
    // Four pairs a turn: the loop's own count and test cost as much as a pair.
    for (; i + 4 <= s.size(); i += 4) {
      const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]),
                 c = static_cast<unsigned char>(s[i + 2]), d = static_cast<unsigned char>(s[i + 3]);
      Add(last, a);
      Add(a, b);
      Add(b, c);
      Add(c, d);
      last = d;
    }
    for (; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      Add(last, c);
      last = c;
    }
  }
  bool Has(uint16_t h) const { return (bits_[h >> 6] >> (h & 63)) & 1; }

 private:
  // The bit of Hash(a, b): word a & 0x3F, bit b & 0x3F.
  void Add(unsigned char a, unsigned char b) { bits_[a & 0x3F] |= uint64_t{1} << (b & 0x3F); }

  uint64_t bits_[64];
};

// Whether a trigger stands in the folded context, whose byte pairs are
// given: a short trigger as a whole word, a longer one anywhere. A trigger
// with a pair the context lacks is not searched for.
bool TriggerHolds(std::string_view folded_context, const PairSet& pairs,
                  const std::vector<std::string>& triggers) {
  for (const std::string& t : triggers) {
    if (t.empty()) continue;
    size_t i = 1;
    while (i < t.size() && pairs.Has(PairSet::Hash(static_cast<unsigned char>(t[i - 1]),
                                                   static_cast<unsigned char>(t[i])))) {
      ++i;
    }
    if (i < t.size()) continue;
    if (shortTrigger(t) ? HasWord(folded_context, t)
                        : folded_context.find(t) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// The room reserved for a window and its fold: most windows are shorter.
constexpr size_t kWindowRoom = 256;

// Findings that start at one position share their context window, and those
// that also share their recognizer's triggers share the answer: the
// candidates are taken in that order.
template <typename WindowFn>
void Boost(std::vector<Finding>& findings, WindowFn window) {
  // Small keys are sorted, not indexes that reach into the findings.
  struct Key {
    int64_t start;
    const std::vector<std::string>* triggers;
    size_t idx;
  };
  std::vector<Key> order;
  order.reserve(findings.size());
  for (size_t i = 0; i < findings.size(); ++i) {
    const Finding& f = findings[i];
    if (f.triggers && !f.triggers->empty() && f.Score < 1.0)
      order.push_back({f.Start, f.triggers.get(), i});
  }
  // Findings that tie share their window and answer, so their order among
  // themselves is free.
  auto before = [](const Key& x, const Key& y) {
    if (x.start != y.start) return x.start < y.start;
    return std::less<>()(x.triggers, y.triggers);
  };
  // One source's list comes in order already or in a few runs of it, one
  // per pattern.
  sortRuns(order, before, 33, 17);
  if (order.empty()) return;
  // Room for most windows, so that the buffers do not grow window by window.
  std::string raw, ctx;
  raw.reserve(kWindowRoom);
  ctx.reserve(kWindowRoom);
  PairSet pairs;
  const Finding* last = nullptr;
  bool holds = false;
  for (const Key& k : order) {
    Finding& f = findings[k.idx];
    const bool sameStart = last != nullptr && last->Start == f.Start;
    if (!sameStart) {
      window(f.Start, raw);
      foldLowerInto(raw, ctx);
      pairs.Fill(ctx);
    }
    if (!sameStart || last->triggers != f.triggers) holds = TriggerHolds(ctx, pairs, *f.triggers);
    if (holds) f.Score = std::min(1.0, std::max(f.Score + 0.35, 0.4));
    last = &f;
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool shortTrigger(std::string_view word) {
  size_t count = 0;
  for (size_t i = 0; i < word.size();) {
    base::utf8::Rune r = base::utf8::Decode(word, i);
    if (!IsLetterOrDigit(r.cp)) return false;
    if (++count >= 4) return false;
    i += r.len;
  }
  return true;
}

void boostByContext(const Scan& scan, std::vector<Finding>& findings) {
  // The findings come in order of Start, so each line start is found
  // looking back to the start before it.
  windowLineStarts lines(scan.text());
  const auto size = static_cast<int64_t>(scan.text().size());
  Boost(findings, [&](int64_t pos, std::string& out) {
    const int64_t p = std::clamp<int64_t>(pos, 0, size);
    contextWindowInto(scan.text(), p, lines.at(static_cast<size_t>(p)), out);
  });
}

void boostByContext(std::string_view text, std::vector<Finding>& findings) {
  Scan scan(text);
  boostByContext(scan, findings);
}

namespace {

// The bit of row i of LangCommonWords in a mask of word lists; bit 0 is
// CommonWords.
uint32_t RowBit(size_t i) {
  assert(i < 31 && "every row of LangCommonWords needs its own bit");
  return 2u << i;
}

// Each common word with the word lists that hold it.
const std::unordered_map<std::string_view, uint32_t>& CommonWordLists() {
  static const auto masks = [] {
    std::unordered_map<std::string_view, uint32_t> m;
    for (std::string_view w : CommonWords()) m[w] |= 1;
    const std::vector<LangWords>& rows = LangCommonWords();
    for (size_t i = 0; i < rows.size(); ++i) {
      for (std::string_view w : rows[i].words) m[w] |= RowBit(i);
    }
    return m;
  }();
  return masks;
}

// A filter of the common words in ASCII: a bit per hash of each, so that
// most ASCII words, whose fold is their lower case, are turned away unfolded.
class AsciiCommonFilter {
 public:
  static uint32_t Hash(std::string_view word) {
    uint32_t h = 2166136261u;
    for (char c : word) h = (h ^ kAsciiLowerBytes[static_cast<unsigned char>(c)]) * 16777619u;
    return h >> 20;
  }
  AsciiCommonFilter() {
    for (const auto& [w, lists] : CommonWordLists()) {
      if (isAscii(w)) bits_.set(Hash(w));
    }
  }
  bool May(std::string_view ascii_word) const { return bits_[Hash(ascii_word)]; }

 private:
  std::bitset<4096> bits_;
};

// The place of a language code of two lower-case ASCII letters in a table
// of all such codes; none for any other code.
std::optional<size_t> TwoLetterCode(std::string_view lang) {
  const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  if (lang.size() != 2 || !letter(lang[0]) || !letter(lang[1])) return std::nullopt;
  return static_cast<size_t>(lang[0] - 'a') * 26 + static_cast<size_t>(lang[1] - 'a');
}

// The lists that count for the locales: CommonWords and those of their
// languages. Every row of LangCommonWords has a two-letter code, so the rows
// are found by table.
uint32_t LocaleLists(const std::vector<std::string>& locales) {
  static const auto byCode = [] {
    std::array<uint32_t, 26 * 26> t{};
    const std::vector<LangWords>& rows = LangCommonWords();
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::optional<size_t> at = TwoLetterCode(rows[i].lang);
      assert(at && "every row of LangCommonWords needs a two-letter code");
      t[*at] |= RowBit(i);
    }
    return t;
  }();
  uint32_t lists = 1;
  for (const std::string& loc : locales) {
    const std::string_view lang = std::string_view(loc).substr(0, loc.find('_'));
    if (const std::optional<size_t> at = TwoLetterCode(lang)) lists |= byCode[*at];
  }
  return lists;
}

// Whether word, without white space around it, is in one of the lists;
// folded is a reused buffer.
bool CommonIn(std::string_view word, uint32_t lists, std::string& folded) {
  static const AsciiCommonFilter filter;
  if (isAscii(word) && !filter.May(word)) return false;
  foldLowerInto(word, folded);
  // A code point takes at most four bytes: five bytes hold two.
  if (folded.size() < 5 && base::utf8::Length(folded) < 2) return false;
  const auto& masks = CommonWordLists();
  auto it = masks.find(folded);
  return it != masks.end() && (it->second & lists) != 0;
}

// Whether s holds a blank, a tab or a line feed, read eight bytes at a time.
bool HasWordBreak(std::string_view s) {
  const auto any = [](uint64_t w) {
    return hasByte(w, ' ') || hasByte(w, '\t') || hasByte(w, '\n');
  };
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    if (any(loadBytes64(s.data() + i))) return true;
  }
  // shortBytes pads with zero bytes, none of which is a break.
  return i < s.size() && any(shortBytes(s.substr(i)));
}

}  // namespace

bool commonWord(std::string_view word, const std::vector<std::string>& locales) {
  std::string folded;
  return CommonIn(TrimSpace(word), LocaleLists(locales), folded);
}

void demoteCommonWords(std::vector<Finding>& findings, const std::vector<std::string>& locales) {
  static const Label kName = "NAME", kOrg = "ORG";
  // Most lists have no candidate: the locales' lists are picked only for one.
  std::optional<uint32_t> lists;
  std::string folded;
  for (Finding& f : findings) {
    if ((f.Type != kName && f.Type != kOrg) || f.Score >= 1.0 || !weakSource(f.Source)) continue;
    std::string_view t = TrimSpace(f.Text);
    if (HasWordBreak(t)) continue;
    if (!lists) lists = LocaleLists(locales);
    if (CommonIn(t, *lists, folded)) f.Score *= 0.45;
  }
}

}  // namespace velisk::lite
