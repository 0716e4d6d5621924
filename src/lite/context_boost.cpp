#include "lite/context_boost.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cassert>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "base/utf8.h"
#include "lite/core/sort_runs.h"
#include "lite/ensemble.h"
#include "lite/text/aho_corasick.h"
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

// Trigger lists a thread keeps matchers for before it drops those of dead lists.
constexpr size_t kKnownLists = 256;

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

// The triggers of one list in one automaton, with whether each is short.
class TriggerMatcher {
 public:
  explicit TriggerMatcher(const std::vector<std::string>& triggers)
      : ac_(triggers), short_(triggers.size()) {
    for (size_t i = 0; i < triggers.size(); ++i) short_[i] = shortTrigger(triggers[i]);
    const AhoCorasick::MappedBytes blanked = ac_.Mapped(
        [](unsigned char c) { return isSpace(static_cast<char>(c)) ? ' ' : kAsciiLowerBytes[c]; });
    blanked_ = blanked.klass;
  }

  // Whether a trigger stands in the folded context: a short one as a whole
  // word, a longer one anywhere.
  bool Holds(std::string_view folded_context) const {
    bool holds = false;
    // The context holds no capitals, so lowering them costs nothing and
    // takes the automaton's quicker walk.
    ac_.ForEachAsciiLowered(folded_context, [&](size_t end, uint32_t len, uint32_t term) {
      if (!holds && (!short_[term] || WholeWord(folded_context, end - len, end))) holds = true;
    });
    return holds;
  }

  // Holds(foldLower(window)) for the window of text in pieces, read where it
  // lies and folded by table as it is read; none when that cannot tell: a
  // character of it has no entry in the fold table, or a short trigger
  // stands in it (whole or not).
  std::optional<bool> HoldsIn(std::string_view text, const windowPieces& window) const {
    if (!ac_.HasTable()) return std::nullopt;
    Walk walk{*this, text};
    if (!FoldedWalk(walk, window.head.start, window.head.end, ac_.LoweredClasses()))
      return std::nullopt;
    walk.Step(ac_.Classes(), ' ');
    const windowWords& words = window.words;
    if ((words.blank & (words.blank << 1)) == 0) {
      // Each run of white space is one byte, read as a blank.
      if (!FoldedWalk(walk, words.from, words.to, blanked_.data())) return std::nullopt;
    } else {
      const size_t size = words.to - words.from;
      for (size_t at = 0; at < size;) {
        const uint64_t rest = words.blank >> at;
        const size_t end = rest == 0 ? size : at + static_cast<size_t>(std::countr_zero(rest));
        if (!FoldedWalk(walk, words.from + at, words.from + end, ac_.LoweredClasses()))
          return std::nullopt;
        if (end == size) break;
        walk.Step(ac_.Classes(), ' ');
        at = end + static_cast<size_t>(std::countr_one(words.blank >> end));
      }
    }
    if (walk.found) return true;
    if (walk.unsure) return std::nullopt;
    return false;
  }

 private:
  // Whether s[at, end), all letters and digits, is a whole run of them.
  static bool WholeWord(std::string_view s, size_t at, size_t end) {
    if (at > 0 && IsLetterOrDigit(base::utf8::DecodeLast(s, at).cp)) return false;
    return end == s.size() || !IsLetterOrDigit(base::utf8::Decode(s, end).cp);
  }

  // The automaton's walk over a window read where it lies, and what it met:
  // a trigger that holds wherever it stands, or a short one.
  struct Walk {
    const TriggerMatcher& m;
    std::string_view text;
    const int32_t* rows = m.ac_.Rows();
    ptrdiff_t row = 0;
    bool found = false, unsure = false;

    [[gnu::always_inline]] void Step(const unsigned char* klass, unsigned char c) {
      row = rows[row + klass[c]];
      if (row < 0) [[unlikely]]
        Met();
    }
    void Met() {
      m.ac_.ReportRow(row, 0, [&](size_t, uint32_t, uint32_t term) {
        (m.short_[term] ? unsure : found) = true;
      });
    }
  };

  // Walks over text[from, to) as foldLowerByTable folds it, its ASCII bytes
  // read through klass; false at a character without an entry or past to.
  bool FoldedWalk(Walk& walk, size_t from, size_t to, const unsigned char* klass) const {
    const auto* p = reinterpret_cast<const unsigned char*>(walk.text.data()) + from;
    const auto* const end = p + (to - from);
    const int32_t* const rows = walk.rows;
    while (p < end) {
      // Eight bytes of ASCII at a time while they end no trigger; those that
      // do, or hold other bytes, go one character at a time.
      while (end - p >= 8 &&
             (loadBytes64(reinterpret_cast<const char*>(p)) & (kEachByte * 0x80)) == 0) {
        ptrdiff_t row = walk.row, any = 0;
#pragma GCC unroll 8
        for (size_t k = 0; k < 8; ++k) {
          row = rows[row + klass[p[k]]];
          any |= row;
        }
        if (any < 0) break;
        walk.row = row;
        p += 8;
      }
      for (const auto* const stop = end - p > 8 ? p + 8 : end; p < stop;) {
        if (*p < 0x80) {
          walk.Step(klass, *p++);
          continue;
        }
        const size_t len = *p < 0xE0 ? 2 : 3;
        const size_t at = static_cast<size_t>(reinterpret_cast<const char*>(p) - walk.text.data());
        const foldedChar* f =
            len <= static_cast<size_t>(end - p) ? foldedAt(walk.text, at, len) : nullptr;
        if (f == nullptr) return false;
        for (size_t k = 0; k < f->len; ++k)
          walk.Step(ac_.Classes(), static_cast<unsigned char>(f->fold[k]));
        p += len;
      }
    }
    return true;
  }

  AhoCorasick ac_;
  std::vector<bool> short_;  // per trigger
  // The classes of the window's words: capitals lowered, white space a blank.
  std::array<unsigned char, 256> blanked_;
};

// The matchers of the trigger lists a thread has met, each made on a list's
// first use. A list is known by its address while it lives; one that died
// leaves its entry to the next list at that address.
const TriggerMatcher& MatcherOf(const std::shared_ptr<const std::vector<std::string>>& triggers) {
  struct Entry {
    std::weak_ptr<const std::vector<std::string>> list;
    std::unique_ptr<const TriggerMatcher> matcher;
  };
  thread_local std::unordered_map<const void*, Entry> known;
  Entry& e = known[triggers.get()];
  if (!e.matcher || e.list.expired()) {
    // Lists of engines gone keep no entries beyond a bound.
    if (known.size() > kKnownLists)
      std::erase_if(known, [](const auto& kv) { return kv.second.list.expired(); });
    Entry& fresh = known[triggers.get()];
    fresh.list = triggers;
    fresh.matcher = std::make_unique<const TriggerMatcher>(*triggers);
    return *fresh.matcher;
  }
  return *e.matcher;
}

// The room reserved for a window and its fold: most windows are shorter.
constexpr size_t kWindowRoom = 256;

// Findings that start at one position share their context window, and those
// that also share their recognizer's triggers share the answer: the
// candidates are taken in that order.
void Boost(std::string_view text, std::vector<Finding>& findings) {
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
  // The findings come in order of Start, so each line start is found
  // looking back to the start before it.
  windowLineStarts lines(text);
  // Room for most windows, so that the buffers do not grow window by window.
  std::string raw, ctx;
  raw.reserve(kWindowRoom);
  ctx.reserve(kWindowRoom);
  const Finding* last = nullptr;
  const TriggerMatcher* matcher = nullptr;
  std::optional<windowPieces> pieces;
  size_t line = 0;
  bool folded = false;  // ctx holds the window at last->Start
  bool holds = false;
  for (const Key& k : order) {
    Finding& f = findings[k.idx];
    const bool sameStart = last != nullptr && last->Start == f.Start;
    const int64_t p = std::clamp<int64_t>(f.Start, 0, static_cast<int64_t>(text.size()));
    if (!sameStart) {
      line = lines.at(static_cast<size_t>(p));
      pieces = windowPiecesAt(text, p, line);
      folded = false;
    }
    const bool sameList = last != nullptr && last->triggers == f.triggers;
    if (!sameList) matcher = &MatcherOf(f.triggers);
    if (!sameStart || !sameList) {
      // Most windows are read where they lie; the rest are made and folded.
      std::optional<bool> in = pieces ? matcher->HoldsIn(text, *pieces) : std::nullopt;
      if (!in && !folded) {
        contextWindowInto(text, p, line, raw);
        foldLowerInto(raw, ctx);
        folded = true;
      }
      holds = in ? *in : matcher->Holds(ctx);
    }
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
  Boost(scan.text(), findings);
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
