#include "lite/recognizers/org.h"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <unordered_map>

#include "base/utf8.h"
#include "lite/core/built_in.h"
#include "lite/core/recognizer.h"
#include "lite/lexicon/langid.h"
#include "lite/lexicon/publicbody.h"
#include "lite/lexicon/tiny.h"
#include "lite/lexicon/tiny_sets.h"
#include "lite/recognizers/ascii_lower.h"
#include "lite/recognizers/key_outline.h"
#include "lite/recognizers/key_set.h"
#include "lite/recognizers/keyword_search.h"
#include "lite/recognizers/recognizers.h"
#include "lite/text/ascii.h"
#include "lite/text/runes.h"
#include "lite/text/trie.h"

namespace velisk::lite {

namespace {

// wordLower for words of up to 16 bytes, as most are here: ASCII lowered
// by lowerAsciiShort, else Latin-1 by lowerLatin1, in room of its own; any
// other word goes through lowerView.
class ShortLower {
 public:
  [[gnu::always_inline]] std::string_view operator()(std::string_view s) {
    if (s.size() <= sizeof(small_) && (lowerAsciiShort(s, small_) || lowerLatin1(s, small_))) {
      return {small_, s.size()};
    }
    return lowerView(s, big_);
  }

 private:
  char small_[16];
  std::string big_;
};

// Legal forms in stored order; case-sensitive regular-expression fragments.
const std::vector<std::string_view> kLegalSuffixes = {
    R"x(S\.\s?A\.\s?U\.)x", R"x(SAU)x", R"x(S\.\s?L\.\s?U\.)x", R"x(SLU)x",
    R"x(S\.\s?L\.\s?L\.)x", R"x(S\.\s?L\.?)x", R"x(SL)x", R"x(S\.\s?A\.?)x", R"x(SA)x",
    R"x(S\.\s?Coop\.?)x", R"x(S\.\s?C\.)x", R"x(S\.\s?A\.\s?(?:de|DE)\s?C\.\s?V\.)x",
    R"x(S\.\s?A\.\s?P\.\s?I\.(?:\s?de\s?C\.\s?V\.)?)x",
    R"x(S\.\s?(?:de|DE)\s?R\.\s?L\.(?:\s?(?:de|DE)\s?C\.\s?V\.)?)x",
    R"x(S\.\s?C\.\s?(?:de|DE)\s?R\.\s?L\.(?:\s?(?:de|DE)\s?C\.\s?V\.)?)x", R"x(S\.\s?C\.\s?P\.)x",
    R"x(Lda\.?)x", R"x(LDA\.?)x", R"x(Ltda\.?)x", R"x(LTDA\.?)x", R"x(S/A)x", R"x(ME)x",
    R"x(EPP)x", R"x(S\.\s?A\.\s?R\.\s?L\.)x", R"x(EIRELI)x", R"x(Unipessoal(?:,?\s?Lda\.?)?)x",
    R"x(SAS)x", R"x(S\.\s?A\.\s?S\.)x", R"x(SASU)x", R"x(SARL)x", R"x(S\.\s?A\.\s?R\.\s?L\.)x",
    R"x(EURL)x", R"x(SNC)x", R"x(SCI)x", R"x(SCP)x", R"x(SELARL)x", R"x(SCOP)x", R"x(SPRL)x",
    R"x(SRL)x", R"x(Sàrl)x", R"x(S\.\s?p\.\s?A\.?)x", R"x(SpA)x",
    R"x(S\.\s?r\.\s?l\.?(?:s\.?)?)x", R"x(Srl)x", R"x(S\.\s?a\.\s?s\.?)x",
    R"x(S\.\s?n\.\s?c\.?)x", R"x(Soc\.\s?Coop\.?)x", R"x(GmbH\s?&\s?Co\.?\s?KG(?:aA)?)x",
    R"x(GmbH)x", R"x(gGmbH)x", R"x(AG)x", R"x(KGaA)x", R"x(KG)x", R"x(OHG)x", R"x(GbR)x",
    R"x(PartG(?:mbB)?)x", R"x(e\.\s?K\.)x", R"x(e\.\s?V\.)x", R"x(eG)x",
    R"x(UG\s?\(haftungsbeschränkt\))x", R"x(UG)x", R"x(SE)x", R"x(AB)x", R"x(HB)x", R"x(KB)x",
    R"x(Aktiebolag)x", R"x(A/S)x", R"x(ApS)x", R"x(ASA)x", R"x(Oyj?)x", R"x(B\.\s?V\.?)x",
    R"x(BV)x", R"x(N\.\s?V\.?)x", R"x(NV)x", R"x(Inc\.?)x", R"x(INC\.?)x", R"x(Corp\.?)x",
    R"x(CORP\.?)x", R"x(Co\.)x", R"x(LLC)x", R"x(L\.\s?L\.\s?C\.)x", R"x(LLP)x", R"x(LP)x",
    R"x(Ltd\.?)x", R"x(LTD\.?)x", R"x(Limited)x", R"x(LIMITED)x", R"x(PLC)x", R"x(plc)x",
    R"x(Pty\.?\s?Ltd\.?)x", R"x(CIC)x",
    R"x((?:\(RF\)\s?)?\((?:Pty|PTY)\.?\)\s?(?:Ltd|LTD|Limited|LIMITED)\.?)x",
    R"x((?:Pty|PTY)\.?\s?(?:Limited|LIMITED|LTD\.?))x", R"x(SOC\s?(?:Ltd|LTD|Limited)\.?)x",
    R"x(\((?:Edms|EDMS)\.?\)\s?(?:Bpk|BPK)\.?)x", R"x((?:Edms|EDMS)\.?\s?(?:Bpk|BPK)\.?)x",
    R"x(Bpk\.?)x", R"x(BPK)x", R"x(BK)x", R"x(CC)x", R"x(NPC)x", R"x(Inc\.?\s?\(SA\))x",
};

// Short legal forms that are also ordinary abbreviations (as written).
const KeySet kAmbiguousSuffixes = {
    "SE", "ME", "SA", "SL",  "UG", "HB", "KB", "LP", "NV",  "AB",
    "BV", "KG", "AG", "EPP", "SC", "Oy", "BK", "CC", "NPC",
};

// South-African close corporations and non-profit companies (as written).
const KeySet kCCSuffixes = {
    "CC",
    "BK",
    "NPC",
};

// Lower-case words that may stand inside a name.
constexpr std::string_view kJoinWordList[] = {
    "de", "del", "la", "las", "los", "el",    "y",   "e",     "i",     "do", "da",   "dos", "das",
    "du", "des", "d",  "l",   "di",  "della", "dei", "delle", "dello", "al", "alla", "und", "für",
    "am", "an",  "im", "der", "zu",  "zum",   "zur", "och",   "för",   "of", "the",  "and", "for",
    "on", "in",  "en", "et",  "sur", "pour",  "per", "van",   "von",   "&",  "+",
};
const KeySet kJoinWords({kJoinWordList});
// Refuses most words of a run's text as written, before they are lowered.
const KeyOutline kJoinOutline({kJoinWordList});

const KeySet kHonorifics = {
    "mr",  "mrs", "ms",  "miss", "dr", "prof", "sir",    "dame",
    "adv", "mnr", "mev", "mej",  "me", "ds",   "regter",
};

// Words that link a person to the organisation after them.
const KeySet kPersonLinks = {
    "of", "van", "for", "in", "at", "by", "from", "vir",
};

// Words that open an organisation name.
constexpr std::string_view kHeadWordList[] = {
    "clínica",
    "clinica",
    "hospital",
    "policlínica",
    "farmacia",
    "farmàcia",
    "banco",
    "caja",
    "gestoría",
    "gestoria",
    "asesoría",
    "asesoria",
    "correduría",
    "correduria",
    "despacho",
    "bufete",
    "notaría",
    "notaria",
    "colegio",
    "escuela",
    "academia",
    "instituto",
    "universidad",
    "universitat",
    "fundación",
    "fundació",
    "asociación",
    "associació",
    "inmobiliaria",
    "construcciones",
    "transportes",
    "talleres",
    "taller",
    "seguros",
    "mutua",
    "residencia",
    "centro",
    "grupo",
    "laboratorio",
    "laboratorios",
    "óptica",
    "ferretería",
    "panadería",
    "librería",
    "hotel",
    "restaurante",
    "cooperativa",
    "consultoría",
    "consultoria",
    "distribuciones",
    "comercial",
    "industrias",
    "consultorio",
    "fincas",
    "administración",
    "esplai",
    "agrupació",
    "escola",
    "llar",
    "botiga",
    "forn",
    "fusteria",
    "gimnasio",
    "peluquería",
    "perruquería",
    "veterinaria",
    "editorial",
    "farmácia",
    "colégio",
    "imobiliária",
    "construções",
    "construtora",
    "transportadora",
    "seguradora",
    "associação",
    "fundação",
    "laboratório",
    "padaria",
    "oficina",
    "distribuidora",
    "comércio",
    "indústria",
    "empresa",
    "drogaria",
    "papelaria",
    "condomínio",
    "condominio",
    "edifício",
    "edificio",
    "mercearia",
    "pastelaria",
    "contabilidade",
    "clinique",
    "pharmacie",
    "cabinet",
    "banque",
    "caisse",
    "mutuelle",
    "école",
    "ecole",
    "lycée",
    "collège",
    "institut",
    "université",
    "association",
    "fondation",
    "agence",
    "société",
    "societe",
    "menuiserie",
    "boulangerie",
    "garage",
    "étude",
    "etude",
    "laboratoire",
    "assurances",
    "transports",
    "gestion",
    "groupe",
    "entreprise",
    "atelier",
    "studio",
    "banca",
    "ospedale",
    "scuola",
    "istituto",
    "università",
    "associazione",
    "fondazione",
    "agenzia",
    "società",
    "assicurazioni",
    "officina",
    "panificio",
    "impresa",
    "gruppo",
    "praxis",
    "gemeinschaftspraxis",
    "kanzlei",
    "apotheke",
    "klinik",
    "klinikum",
    "krankenhaus",
    "schule",
    "gymnasium",
    "hochschule",
    "universität",
    "verein",
    "stiftung",
    "bank",
    "sparkasse",
    "volksbank",
    "raiffeisenbank",
    "versicherung",
    "autohaus",
    "bäckerei",
    "steuerberatung",
    "hausverwaltung",
    "ingenieurbüro",
    "zahnarztpraxis",
    "elektro",
    "praxisklinik",
    "friseursalon",
    "kita",
    "kindergarten",
    "metzgerei",
    "malerbetrieb",
    "advokatbyrå",
    "advokatbyrån",
    "tandläkarpraktik",
    "vårdcentral",
    "vårdcentralen",
    "apotek",
    "apoteket",
    "bokföringsbyrå",
    "fastighetsbyrå",
    "skola",
    "skolan",
    "stiftelsen",
    "föreningen",
    "försäkring",
    "sparbank",
    "banken",
    "brf",
    "bostadsrättsföreningen",
    "fastighets",
    "friends",
    "impianti",
    "immobiliare",
    "costruzioni",
    "logistica",
    "informatica",
    "servizi",
    "tecnologie",
    "tecnologias",
    "engenharia",
    "consultoria",
    "consultores",
    "ingeniería",
    "ingenieria",
    "tecnologías",
    "ingénierie",
};
const KeySet kHeadWords({kHeadWordList});

// Endings of compounds that open a name (Zahnarztpraxis), tried in order.
constexpr std::string_view kHeadEndingList[] = {
    "kanzlei", "klinik", "praxis", "apotheke", "technik", "werkstatt", "handel", "bau",
    "beratung", "firman", "firma", "kontoret", "butiken", "förskolan", "skolan", "byrån",
    "kliniken", "verkstad", "tandvård",
};
const Endings kHeadEndings(kHeadEndingList);

// Legal forms that may be written before the name (as written).
constexpr std::string_view kPrefixFormList[] = {
    "SCP", "SELARL", "SARL", "SAS", "SCI", "EURL", "AB", "HB", "Brf", "BRF", "GmbH",
};
const KeySet kPrefixForms({kPrefixFormList});

// Words that close or carry an organisation name.
constexpr std::string_view kTailWordList[] = {
    "practice",     "surgery",     "clinic",         "hospital",      "pharmacy",
    "chemist",      "school",      "college",        "academy",       "university",
    "institute",    "foundation",  "trust",          "association",   "society",
    "solicitors",   "associates",  "partners",       "bank",          "insurance",
    "consulting",   "consultants", "services",       "group",         "holdings",
    "motors",       "garage",      "builders",       "estates",       "lettings",
    "agency",       "studio",      "centre",         "center",        "laboratories",
    "dental",       "veterinary",  "associati",      "asociados",     "associados",
    "associés",     "partner",     "vårdcentral",    "vårdcentralen", "sparbank",
    "advokatbyrå",  "tandvård",    "fastigheter",    "bygg",          "försäkring",
    "kliniken",     "praxis",      "kanzlei",        "apotheke",      "pta",
    "health",       "wholesale",   "sons",           "söner",         "filhos",
    "hijos",        "fills",       "figli",          "söhne",         "management",
    "elementary",   "nursery",     "properties",     "logistics",     "solutions",
    "technologies", "systems",     "engineering",    "construction",  "plumbing",
    "accountants",  "talleres",    "construcciones", "reformas",      "impianti",
    "logística",    "logistik",    "gebäudetechnik", "maschinenbau",  "installatietechniek",
    "vastgoed",     "advies",      "revision",       "ejendomme",     "rådgivning",
    "malerfirma",   "måleri",      "konsult",        "nederland",     "danmark",
};
const KeySet kTailWords({kTailWordList});

// The words that open or close a run's name, refused as written before
// they are lowered.
const KeyOutline kHeadOutline({kHeadWordList, kPrefixFormList});
const KeyOutline kTailOutline({kTailWordList});

// Department words: a tail word among them makes no organisation.
const KeySet kDeptWords = {
    "team",   "department", "departamento", "departament", "service",   "services",
    "office", "desk",       "unit",         "manager",     "abteilung", "avdelningen",
};

// Trigger words too common to count inside a generic phrase.
const KeySet kWeakWords = {
    "management", "health",     "insurance",   "group",       "trust",       "estates",
    "practice",   "solutions",  "systems",     "properties",  "logistics",   "technologies",
    "services",   "pta",        "asesoría",    "asesoria",    "society",     "association",
    "wholesale",  "consulting", "consultants", "holdings",    "engenharia",  "ingeniería",
    "ingenieria", "ingénierie", "informatica", "consultoria", "tecnologias", "tecnologías",
    "tecnologie",
};

// Words that end a document title.
const KeySet kDocWords = {
    "letter",   "report",    "summary",     "notice",     "note",     "certificate", "agreement",
    "contract", "deed",      "annex",       "appendix",   "schedule", "statement",   "form",
    "results",  "record",    "invoice",     "receipt",    "trust",    "carta",       "informe",
    "contrato", "anexo",     "certificado", "nota",       "resumen",  "acta",        "escritura",
    "lettre",   "rapport",   "attestation", "contrat",    "lettera",  "relazione",   "contratto",
    "verbale",  "brief",     "bericht",     "vertrag",    "anlage",   "brev",        "avtal",
    "bilaga",   "relatório", "relatorio",   "declaração", "laudo",    "fastigheter", "properties",
};

// The fragments ordered longest first, stable: the order the pattern
// tries them in.
std::vector<std::string_view> LongestFirst(const std::vector<std::string_view>& fragments) {
  std::vector<std::string_view> sorted = fragments;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  return sorted;
}

const std::string& SuffixAlternation() {
  static const std::string alt = longestFirst(kLegalSuffixes);
  return alt;
}

// A legal form read into parts, so that forms are matched by a trie of
// their ways rather than by an expression that must first be compiled: a
// literal character, \s (RE2's: tab, line feed, form feed, return, blank) or
// a group of alternatives, each maybe optional. Ways to match are read in
// RE2's order of preference: alternatives in order, an optional part taken
// first.
struct FormPart {
  enum Kind : uint8_t { kLiteral, kSpace, kGroup };
  Kind kind = kLiteral;
  bool optional = false;
  std::string bytes;                        // kLiteral
  std::vector<std::vector<FormPart>> alts;  // kGroup
};
using FormSeq = std::vector<FormPart>;

constexpr std::string_view kReSpace = "\t\n\f\r ";  // RE2's \s

// Reads the parts of f from i up to its end or to a '|' or ')' of the
// group around them; false for any other syntax.
bool ReadForm(std::string_view f, size_t& i, FormSeq& out) {
  while (i < f.size() && f[i] != '|' && f[i] != ')') {
    FormPart p;
    if (f.substr(i, 3) == "(?:") {
      p.kind = FormPart::kGroup;
      for (i += 3;;) {
        p.alts.emplace_back();
        if (!ReadForm(f, i, p.alts.back()) || i >= f.size()) return false;
        if (f[i++] == ')') break;
      }
    } else if (f[i] == '\\') {
      if (i + 1 < f.size() && f[i + 1] == 's') {
        p.kind = FormPart::kSpace;
      } else if (i + 1 < f.size() &&
                 std::string_view(".()&/-").find(f[i + 1]) != std::string_view::npos) {
        p.bytes = f.substr(i + 1, 1);
      } else {
        return false;
      }
      i += 2;
    } else if (static_cast<unsigned char>(f[i]) >= 0x80) {
      const base::utf8::Rune r = base::utf8::Decode(f, i);
      if (r.cp == base::utf8::kReplacement) return false;
      p.bytes = f.substr(i, r.len);
      i += r.len;
    } else if (std::string_view(".[](){}?*+^$").find(f[i]) == std::string_view::npos &&
               kReSpace.find(f[i]) == std::string_view::npos) {
      p.bytes = f.substr(i++, 1);
    } else {
      return false;
    }
    if (i < f.size() && f[i] == '?') {
      p.optional = true;
      ++i;
    }
    if (i < f.size() && std::string_view("?*+{").find(f[i]) != std::string_view::npos) return false;
    out.push_back(std::move(p));
  }
  return true;
}

// A place in a form: part k of seq, then the place after the group seq
// belongs to.
struct FormPlace {
  const FormSeq* seq;
  size_t k;
  const FormPlace* up;
};

// Calls fn(reading, ended) for every way the first limit bytes of a match
// from at may read after read, \s as each byte of spaces, in the order RE2
// prefers them; ended when the form ends before limit.
template <typename Fn>
void EachReading(const FormPlace* at, std::string& read, size_t limit, std::string_view spaces,
                 const Fn& fn) {
  if (read.size() >= limit) return fn(std::string_view(read).substr(0, limit), false);
  while (at != nullptr && at->k == at->seq->size()) at = at->up;
  if (at == nullptr) return fn(std::string_view(read), true);
  const FormPart& p = (*at->seq)[at->k];
  const FormPlace after{at->seq, at->k + 1, at->up};
  const size_t n = read.size();
  if (p.kind == FormPart::kLiteral) {
    read += p.bytes;
    EachReading(&after, read, limit, spaces, fn);
  } else if (p.kind == FormPart::kSpace) {
    for (char c : spaces) {
      read += c;
      EachReading(&after, read, limit, spaces, fn);
      read.resize(n);
    }
  } else {
    for (const FormSeq& alt : p.alts) {
      const FormPlace in{&alt, 0, &after};
      EachReading(&in, read, limit, spaces, fn);
    }
  }
  read.resize(n);
  if (p.optional) EachReading(&after, read, limit, spaces, fn);
}

// How the trie of ways reads each byte: RE2's \s as a blank, which no form
// holds as a literal.
constexpr auto kWayByte = [] {
  std::array<unsigned char, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c);
  for (char c : kReSpace) t[static_cast<unsigned char>(c)] = ' ';
  return t;
}();

// The legal forms in the order the pattern tries them (longest first), and
// a trie of every way to match them, \s read as a blank, in the order RE2
// prefers them: of several ways to one end, the trie reports the first.
struct FormWalk {
  std::vector<FormSeq> forms;
  Trie ways;
};

// Every shipped form is read, or the program stops: a form it cannot walk
// is a fault of the program.
const FormWalk& formWalk() {
  static const FormWalk* walk = [] {
    auto* out = new FormWalk;
    std::vector<std::string> ways;
    for (std::string_view f : LongestFirst(kLegalSuffixes)) {
      size_t i = 0;
      FormSeq seq;
      if (!ReadForm(f, i, seq) || i != f.size()) {
        std::fprintf(stderr, "lite: legal form %.*s cannot be walked\n", static_cast<int>(f.size()),
                     f.data());
        std::abort();
      }
      const FormPlace start{&seq, 0, nullptr};
      std::string read;
      EachReading(&start, read, SIZE_MAX, " ",
                  [&](std::string_view way, bool) { ways.emplace_back(way); });
      out->forms.push_back(std::move(seq));
    }
    out->ways = Trie(ways);
    return out;
  }();
  return *walk;
}

// The state of the trie of ways after c from state, or Trie::kNone.
uint32_t WayStep(const Trie& ways, uint32_t state, unsigned char c) {
  if (state != 0) return ways.Edge(state, kWayByte[c]);
  const uint32_t next = ways.Root(kWayByte[c]);
  return next != 0 ? next : Trie::kNone;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view CutDot(std::string_view s) {
  if (s.ends_with('.')) s.remove_suffix(1);
  return s;
}

bool HasElidedStart(std::string_view lower) {
  return lower.starts_with("d'") || lower.starts_with("l'") || lower.starts_with("d’");
}

constexpr bool AsciiAlnum(char32_t cp) {
  return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
}

// Latin-1's letters, U+00C0 to U+00FF but the signs × and ÷, as most
// characters beyond ASCII here are: letters for ICU too, without asking it.
constexpr bool Latin1Letter(char32_t cp) {
  return cp >= 0xC0 && cp <= 0xFF && cp != 0xD7 && cp != 0xF7;
}

bool WordStart(char32_t cp) {
  if (cp < 0x80) return AsciiAlnum(cp);
  if (Latin1Letter(cp)) return true;
  int8_t t = u_charType(cp);
  return u_isalpha(cp) || t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER ||
         t == U_OTHER_NUMBER;
}

bool WordPart(char32_t cp) {
  if (cp < 0x80) return AsciiAlnum(cp) || cp == '\'' || cp == '-';
  if (Latin1Letter(cp)) return true;
  int8_t t = u_charType(cp);
  return WordStart(cp) || t == U_NON_SPACING_MARK || t == U_ENCLOSING_MARK ||
         t == U_COMBINING_SPACING_MARK || cp == '\'' || cp == U'’' || cp == '-';
}

// Per byte: whether it opens a token (an ASCII letter or digit), whether it
// goes on with one (also an apostrophe or a hyphen), whether it opens one
// in lower case, whether it is a token of its own (&) and whether it lies
// beyond ASCII, where the character is decoded.
constexpr uint8_t kOpens = 1, kGoesOn = 2, kOpensLower = 4, kAmpersand = 8, kBeyond = 16;
constexpr std::array<uint8_t, 256> kTokenByte = [] {
  std::array<uint8_t, 256> t{};
  for (char32_t c = 0; c < 128; ++c) {
    if (AsciiAlnum(c)) t[c] = kOpens | kGoesOn;
    if (c >= 'a' && c <= 'z') t[c] |= kOpensLower;
  }
  t['\''] = t['-'] = kGoesOn;
  t['&'] = kAmpersand;
  for (int c = 128; c < 256; ++c) t[c] = kBeyond;
  return t;
}();

// base::utf8::Decode(text, i), with a well-formed two-byte character, as
// most beyond ASCII are here, read inline.
base::utf8::Rune DecodeAt(std::string_view text, int64_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c >= 0xC2 && c <= 0xDF && i + 1 < static_cast<int64_t>(text.size())) {
    if (const auto d = static_cast<unsigned char>(text[i + 1]); (d & 0xC0) == 0x80) {
      return {static_cast<char32_t>((c & 0x1F) << 6 | (d & 0x3F)), 2};
    }
  }
  return base::utf8::Decode(text, i);
}

// The end of the letters, marks, numbers, apostrophes and hyphens of a
// token from k to at most to.
int64_t LettersEnd(std::string_view text, int64_t k, int64_t to) {
  while (k < to) {
    const uint8_t t = kTokenByte[static_cast<unsigned char>(text[k])];
    if (t & kGoesOn) {
      ++k;
      continue;
    }
    if (!(t & kBeyond)) break;
    const auto r = DecodeAt(text, k);
    if (k + static_cast<int64_t>(r.len) > to || !WordPart(r.cp)) break;
    k += static_cast<int64_t>(r.len);
  }
  return k;
}

// Calls fn(start, end) for every organisation token in text[from, to): a
// letter or number, then letters, marks, numbers, apostrophes and hyphens,
// then an optional full stop; or an ampersand; until fn returns false. A
// token that opens with an ASCII lower-case letter while skipLower() holds
// is passed over unseen.
// Written out by hand because one regular-expression call per word costs
// more than the walk itself; ASCII bytes are classed by table, only the
// others are decoded.
template <typename SkipLower, typename Fn>
void EachToken(std::string_view text, int64_t from, int64_t to, SkipLower skipLower, Fn fn) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  // LettersEnd with its ASCII loop inline: a character beyond ASCII is
  // handed on to it, out of the way of this loop's registers.
  auto letters = [&](int64_t k) {
    while (k < to) {
      const uint8_t t = kTokenByte[b[k]];
      if (!(t & kGoesOn)) return t & kBeyond ? LettersEnd(text, k, to) : k;
      ++k;
    }
    return k;
  };
  int64_t i = from;
  while (i < to) {
    const int64_t s = i;
    bool seen = true;
    if (const uint8_t t = kTokenByte[b[i]]; !(t & kBeyond)) {
      ++i;
      if (!(t & kOpens)) {
        if ((t & kAmpersand) && !fn(s, i)) return;
        continue;
      }
      seen = !(t & kOpensLower) || !skipLower();
    } else {
      const auto r = DecodeAt(text, i);
      i += static_cast<int64_t>(r.len);
      if (!WordStart(r.cp)) continue;
    }
    i = letters(i);
    if (!seen) continue;  // a full stop after it opens nothing
    if (i < to && b[i] == '.') ++i;
    if (!fn(s, i)) return;
  }
}

template <typename Fn>
void EachToken(std::string_view text, int64_t from, int64_t to, Fn fn) {
  EachToken(text, from, to, [] { return false; }, fn);
}

// Characters a heading line may hold besides its capitalised run.
bool HeadingChar(char32_t cp) {
  return cp == ' ' || cp == '\t' || cp == '.' || cp == ':' || cp == U'—' || cp == '-' ||
         cp == U'–' || cp == 'I' || cp == 'V' || cp == 'X';
}

// Per line: the first and last characters that may not stand on a heading
// line, found once so that many runs on one long line stay linear.
struct HeadingLine {
  int64_t firstBad = -1;
  int64_t lastBad = -1;
};

const HeadingLine& HeadingLineAt(const Scan& scan, int64_t pos,
                                 std::unordered_map<int64_t, HeadingLine>& cache) {
  int64_t start = scan.LineStart(pos);
  auto it = cache.find(start);
  if (it != cache.end()) return it->second;
  std::string_view text = scan.text();
  size_t nl = text.find('\n', start);
  int64_t end = nl == std::string_view::npos ? static_cast<int64_t>(text.size()) : nl;
  if (nl != std::string_view::npos && end > start && text[end - 1] == '\r') --end;  // CRLF
  HeadingLine line;
  for (int64_t i = start; i < end;) {
    auto r = base::utf8::Decode(text, i);
    if (!HeadingChar(r.cp)) {
      if (line.firstBad < 0) line.firstBad = i;
      line.lastBad = i;
    }
    i += r.len;
  }
  return cache.emplace(start, line).first->second;
}

// s is its own upper case; in ASCII, when it holds no small letter.
bool InCapitals(std::string_view s) {
  if (isAscii(s))
    return std::none_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return runes::Upper(s) == s;
}

bool CapsLineWith(const Scan& scan, const std::vector<orgWord>& run,
                  std::unordered_map<int64_t, HeadingLine>& cache) {
  std::string_view text = scan.text();
  int64_t s = run.front().s, e = run.back().e;
  std::string_view span = text.substr(s, e - s);
  if (!InCapitals(span)) return false;
  const HeadingLine& line = HeadingLineAt(scan, s, cache);
  return line.firstBad < 0 || (line.firstBad >= s && line.lastBad < e);
}

// The labels of the findings, each looked up once.
struct Labels {
  Label org = "ORG", legalForm = "regex:legal_suffix", head = "org:head", tail = "org:tail";
};
const Labels& labels() {
  static const Labels l;
  return l;
}

// Adds the finding of text[start, end) to out, made in place.
void Add(std::vector<Finding>& out, std::string_view text, int64_t start, int64_t end, double score,
         const Label& source) {
  Finding& f = out.emplace_back();
  f.Type = labels().org;
  f.Start = start;
  f.End = end;
  f.Text = std::string(text.substr(start, end - start));
  f.Score = score;
  f.Source = source;
}

// A legal form the pattern found at [d, c): a finding when a name stands
// before it.
void LegalFormFound(std::string_view text, int64_t d, int64_t c, std::vector<Finding>& out) {
  int64_t e = orgNameBefore(text, d);
  if (e < 0) return;
  std::string_view form = text.substr(d, c - d);
  std::string_view name = text.substr(e, d - e);
  if (kAmbiguousSuffixes.contains(form)) {
    if (InCapitals(name)) return;  // ACME SA
    int64_t k = d;
    while (k > 0 && IsBlank(text[k - 1])) --k;
    if (k > 0 && text[k - 1] >= '0' && text[k - 1] <= '9') return;  // Lote 5 SA
  }
  if (kCCSuffixes.contains(form)) {
    size_t fields = 0;
    bool in = false;
    for (char ch : name) {
      bool space = std::isspace(static_cast<unsigned char>(ch));
      if (!space && !in) ++fields;
      in = !space;
    }
    if (fields < 2) return;
    int64_t k = c;
    while (k < static_cast<int64_t>(text.size()) && IsBlank(text[k])) ++k;
    if (k < static_cast<int64_t>(text.size()) && text[k] == ':') return;
  }
  Add(out, text, orgAfterPerson(text, e, c), c, 0.75, labels().legalForm);
}

// Inlined where it is asked, as every run asks it of its first word.
[[gnu::always_inline]] inline bool HeadWord(std::string_view f, std::string_view asWritten) {
  if (kHeadWords.contains(f) || kPrefixForms.contains(asWritten)) return true;
  const std::string_view ending = kHeadEndings.first(f);
  return !ending.empty() && runes::Count(f) >= runes::Count(ending) + 3;
}

// Whether the word, as written, may pass HeadWord: false only when its
// lower case is no head word, prefix form or compound with a head ending.
bool MayOpen(std::string_view w) {
  return kHeadOutline.mayHold(w) || kHeadEndings.mayEndAsWritten(w);
}

// Only a run with a word the rules look for can yield a name: a head word
// that opens it, a tail word that closes it, or either inside it.
bool MayYield(const std::vector<orgWord>& run) {
  if (MayOpen(run.front().w) || kTailOutline.mayHold(run.back().w)) return true;
  for (size_t k = 1; k + 1 < run.size(); ++k) {
    const std::string_view w = run[k].w;
    if (startsUpperRune(w) && (MayOpen(w) || kTailOutline.mayHold(w))) return true;
  }
  return false;
}

void RunPass(const Scan& scan, const orgWordStats* stats, orgRunLines walked,
             const std::vector<std::pair<size_t, size_t>>& searched, std::vector<Finding>& out) {
  std::string_view text = scan.text();
  // The languages of the locales, found when a run first asks for them.
  std::optional<std::vector<std::string>> langs;
  auto languages = [&]() -> const std::vector<std::string>& {
    if (!langs) langs = localeLangs3({scan.locales().begin(), scan.locales().end()});
    return *langs;
  };
  std::unordered_map<int64_t, HeadingLine> lines;
  ShortLower fLower, lLower, mLower;  // kept across runs with their room
  // Each run opens and closes with a capitalised word, so it holds two.
  const CapitalRunFn onRun = [&](const std::vector<orgWord>& run) {
    if (!MayYield(run)) return;
    const orgWord& F = run.front();
    const orgWord& L = run.back();
    const std::string_view f = fLower(F.w), l = lLower(L.w);
    // A generic phrase yields nothing when its trigger is a weak word, or
    // when it is a heading that ends in a document word. The word
    // statistics are asked only for runs that have a trigger.
    auto guarded = [&](std::string_view trigger) {
      if (!kWeakWords.contains(trigger) && !kDocWords.contains(l)) return false;
      bool generic = genericPhrase(run, languages(), stats) &&
                     !IsPublicBody(text.substr(F.s, L.e - F.s));
      return generic && (kWeakWords.contains(trigger) || CapsLineWith(scan, run, lines));
    };
    auto emit = [&](double score, const Label& source) {
      Add(out, text, orgAfterPerson(text, F.s, L.e), L.e, score, source);
    };
    if (HeadWord(f, F.w)) {
      if (!guarded(f)) emit(0.65, labels().head);
      return;
    }
    const bool dept = kDeptWords.contains(l);
    if (kTailWords.contains(l) && !dept) {
      if (!guarded(l)) emit(0.6, labels().tail);
      return;
    }
    if (dept) return;
    // The first tail word inside the run, else the first head word, which
    // opens the name ("Risposta di Immobiliare Pietro"). One walk over the
    // words inside, which lowers only those that start upper-case, once.
    size_t head = 0;
    for (size_t k = 1; k + 1 < run.size(); ++k) {
      if (!startsUpperRune(run[k].w)) continue;
      const std::string_view m = mLower(run[k].w);
      if (kTailWords.contains(m) && !kDeptWords.contains(m)) {
        if (!guarded(m)) emit(0.6, labels().tail);
        return;
      }
      if (head == 0 && HeadWord(m, run[k].w)) head = k;
    }
    if (head != 0 && !guarded(mLower(run[head].w))) {
      Add(out, text, run[head].s, L.e, 0.65, labels().head);
    }
  };
  // A run never crosses a line, so each line is walked alone.
  if (walked == orgRunLines::kEvery) {
    eachCapitalRun(text, onRun);
    return;
  }
  for (const auto& [from, to] : searched) eachCapitalRun(text, from, to, onRun);
}

}  // namespace

const std::vector<std::string_view>& orgLegalForms() { return kLegalSuffixes; }

const re2::RE2& orgLegalFormPattern() {
  static const RE2& re =
      builtIn(*new RE2("(?:^|[\\s,])(" + SuffixAlternation() + ")(?:$|[^\\p{L}\\p{N}])"));
  return re;
}

namespace {

// The pairs of bytes a legal form may open with, one bit each, and for
// each pair the bytes that may follow it.
struct FormOpenings {
  std::array<uint64_t, 1024> bits{};
  std::array<uint16_t, 65536> slot{};  // 1 + index into thirds, 0 for none
  std::vector<std::bitset<256>> thirds;
  static size_t Index(unsigned char a, unsigned char b) { return size_t{a} << 8 | b; }
  bool Has(unsigned char a, unsigned char b) const {
    const size_t i = Index(a, b);
    return (bits[i >> 6] >> (i & 63) & 1) != 0;
  }
  // p[0], p[1] open a form and p[2], when there are three bytes, may follow.
  bool MayOpen(const unsigned char* p, size_t bytes) const {
    if (bytes < 2 || !Has(p[0], p[1])) return false;
    return bytes == 2 || thirds[slot[Index(p[0], p[1])] - 1].test(p[2]);
  }
  void Add(unsigned char a, unsigned char b, const std::bitset<256>& next) {
    const size_t i = Index(a, b);
    bits[i >> 6] |= uint64_t{1} << (i & 63);
    if (slot[i] == 0) {
      thirds.emplace_back();
      slot[i] = static_cast<uint16_t>(thirds.size());
    }
    thirds[slot[i] - 1] |= next;
  }
};

// Every form adds the pairs its matches may open with and the bytes after
// them. A form that ends sooner is followed by a closer, whose first byte
// is no ASCII letter or digit, and then by any byte.
const FormOpenings& formOpenings() {
  static const FormOpenings* openings = [] {
    auto* out = new FormOpenings;
    std::bitset<256> any, closer;
    any.set();
    closer.set();
    for (int c = 0; c < 128; ++c) {
      if (isAsciiLetter(static_cast<char>(c)) || isDigit(static_cast<char>(c))) closer.reset(c);
    }
    const FormWalk& walk = formWalk();
    for (const FormSeq& form : walk.forms) {
      const FormPlace start{&form, 0, nullptr};
      std::string read;
      EachReading(&start, read, 3, kReSpace, [&](std::string_view r, bool ended) {
        auto byte = [&](size_t i) { return static_cast<unsigned char>(r[i]); };
        if (!ended) {
          std::bitset<256> third;
          third.set(byte(2));
          out->Add(byte(0), byte(1), third);
        } else if (r.size() == 2) {
          out->Add(byte(0), byte(1), closer);
        } else {
          // One byte, then a closer; or none, and a closer then any byte.
          for (int a = 0; a < 256; ++a) {
            for (int b = 0; b < 256; ++b) {
              if (r.empty() ? closer.test(a) : a == byte(0) && closer.test(b)) {
                out->Add(static_cast<unsigned char>(a), static_cast<unsigned char>(b), any);
              }
            }
          }
        }
      });
    }
    return out;
  }();
  return *openings;
}

// The form the legal-form pattern matches after the opener at s, as
// orgLegalFormPattern would: the form's span and the match's end.
struct FormAt {
  enum Kind { kNone, kFound, kAsk } kind = kNone;  // kAsk: a closer outside ASCII
  size_t start = 0, end = 0, matchEnd = 0;
};

FormAt WalkFormAt(std::string_view text, size_t s) {
  const Trie& ways = formWalk().ways;
  FormAt out;
  auto from = [&](size_t g) {
    // Of the ways the text reads from g, the first that a closer ends:
    // (?:$|[^\p{L}\p{N}]), known here for the end and for ASCII.
    uint32_t first = Trie::kNone;
    uint32_t state = 0;
    for (size_t k = g; k < text.size();) {
      state = WayStep(ways, state, static_cast<unsigned char>(text[k++]));
      if (state == Trie::kNone) break;
      const uint32_t way = ways.TermAt(state);
      if (way >= first) continue;
      if (k < text.size() && static_cast<unsigned char>(text[k]) >= 0x80) {
        first = way;
        out.kind = FormAt::kAsk;
      } else if (k == text.size() || !(isAsciiLetter(text[k]) || isDigit(text[k]))) {
        first = way;
        out = {FormAt::kFound, g, k, k < text.size() ? k + 1 : k};
      }
    }
    return first != Trie::kNone;
  };
  // (?:^|[\s,]): the text's start, then one opening byte.
  if (s == 0 && from(0)) return out;
  if (text[s] == ',' || kReSpace.find(text[s]) != std::string_view::npos) from(s + 1);
  return out;
}

// The places of a text the two passes start from, found by the keyword
// search (eachKeywordHit). The legal-form pattern may match only at the
// text's start and after a blank or comma followed by two bytes a form may
// open with (or by the text's last byte). A run yields a name only on a
// line with a word whose lower case is a head or tail word or ends in a
// head ending, or with a prefix form as written, and only where that word
// does not open with a lower-case ASCII letter. Lowering keeps an
// ASCII letter ASCII and any other character beyond ASCII, but for İ and
// the Kelvin sign, which lower to "i" and "k"; so such a word leaves in the
// text, in either case, its longest stretch of ASCII: after the last byte
// of a character beyond ASCII where the word has one before it, else where
// a word starts (an ending excepted); before the first byte of one where it
// has one after it, else where a word ends. The search reads ASCII letters
// in lower case, so it finds every place a form may open and some more,
// which the pairs of formOpenings then sift.
class OrgSearch {
 public:
  OrgSearch() {
    std::vector<std::string>& terms = list_.terms;
    std::unordered_map<std::string, size_t> index;
    auto add = [&](std::string term, const Check& check) {
      const auto [it, added] = index.try_emplace(term, terms.size());
      if (added) {
        terms.push_back(std::move(term));
        checks_.emplace_back();
      }
      checks_[it->second].push_back(check);
    };
    // The symbols the scan reads a byte beyond ASCII as: the last byte of a
    // character is a continuation byte, the first a leading byte.
    constexpr unsigned char kLast[] = {kOther, 0x84, 0xB0};
    constexpr unsigned char kFirst[] = {kOther, 0xC4, 0xE2};
    auto word = [&](std::string_view w, bool ending, bool asWritten) {
      size_t from = 0, size = 0;  // the longest stretch of ASCII
      for (size_t i = 0; i < w.size();) {
        size_t j = i;
        while (j < w.size() && static_cast<unsigned char>(w[j]) < 0x80) ++j;
        if (j - i > size) from = i, size = j - i;
        while (j < w.size() && static_cast<unsigned char>(w[j]) >= 0x80) ++j;
        i = j;
      }
      if (size == 0) std::abort();  // every listed word holds an ASCII letter
      std::string core(w.substr(from, size));
      for (char& c : core) c = asciiLower(c);
      const bool before = from > 0, after = from + size < w.size();
      const Check check{!before && !ending, !after, asWritten ? w : std::string_view()};
      for (size_t a = 0; a < (before ? std::size(kLast) : 1); ++a) {
        for (size_t b = 0; b < (after ? std::size(kFirst) : 1); ++b) {
          std::string term = before ? std::string(1, static_cast<char>(kLast[a])) : "";
          term += core;
          if (after) term += static_cast<char>(kFirst[b]);
          add(std::move(term), check);
        }
      }
    };
    for (std::string_view w : kHeadWordList) word(w, false, false);
    for (std::string_view w : kTailWordList) word(w, false, false);
    for (std::string_view w : kHeadEndingList) word(w, true, false);
    for (std::string_view w : kPrefixFormList) word(w, false, true);
    // İ and the Kelvin sign, the latter by its first two bytes.
    add("\xC4\xB0", Check{false, false, "\xC4\xB0"});
    add("\xE2\x84", Check{false, false, "\xE2\x84\xAA"});
    forms_ = terms.size();  // the terms from here on open legal forms
    std::set<std::string> pairs;
    const FormOpenings& openings = formOpenings();
    for (size_t w = 0; w < openings.bits.size(); ++w) {
      for (uint64_t bits = openings.bits[w]; bits != 0; bits &= bits - 1) {
        const size_t i = w * 64 + static_cast<size_t>(std::countr_zero(bits));
        pairs.insert({static_cast<char>(Read(static_cast<unsigned char>(i >> 8))),
                      static_cast<char>(Read(static_cast<unsigned char>(i & 255)))});
      }
    }
    for (char opener : kOpeners) {
      for (const std::string& pair : pairs) terms.push_back(opener + pair);
    }
    for (unsigned c = 0; c < 256; ++c) list_.read[c] = Read(static_cast<unsigned char>(c));
  }

  const KeywordList& List() const { return list_; }

  // form(s) for each place s, in order, where the legal-form pattern may
  // match, and line(start, end) for each line, in order, that may hold a
  // run the rules yield a name for: its start and its line feed (or the
  // text's end).
  template <typename Form, typename Line>
  void Each(const Scan& scan, Form form, Line line) const {
    const std::string_view text = scan.text();
    const size_t n = text.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const FormOpenings& openings = formOpenings();
    if (n > 0) form(0);  // where ^ may stand for the opener
    size_t past = 0;     // just past the last line found
    eachKeywordHit(scan, [&](const KeywordHit& hit) {
      const auto [end, term, len, list] = hit;
      if (list != kOrgKeywords) return;
      const size_t start = end - len;
      if (term >= forms_) {
        if (start > 0 && openings.MayOpen(bytes + start + 1, std::min<size_t>(3, n - start - 1))) {
          form(start);
        }
        return;
      }
      if (start < past || !Found(text, start, end, checks_[term])) return;
      const void* lf = memrchr(text.data() + past, '\n', start - past);
      const size_t from = lf != nullptr
                              ? static_cast<size_t>(static_cast<const char*>(lf) - text.data()) + 1
                              : past;
      const size_t to = std::min(text.find('\n', end), n);
      line(from, to);
      past = to + 1;
    });
    // An opener before the text's last byte, which the pairs cannot tell.
    if (n > 2 && kOpeners.find(text[n - 2]) != std::string_view::npos) form(n - 2);
  }

 private:
  static constexpr unsigned char kOther = 0x80;  // any other byte beyond ASCII
  // RE2's \s, and the comma: the bytes a legal form's match opens with.
  static constexpr std::string_view kOpeners = "\t\n\f\r ,";

  // How the automaton reads a byte.
  static unsigned char Read(unsigned char c) {
    if (c < 0x80) return static_cast<unsigned char>(asciiLower(static_cast<char>(c)));
    return c == 0x84 || c == 0xB0 || c == 0xC4 || c == 0xE2 ? c : kOther;
  }
  // What a stretch needs around it: a word's start before it, a word's end
  // after it, and the text's bytes from its start when exact is not empty.
  struct Check {
    bool start, end;
    std::string_view exact;
  };

  static bool Found(std::string_view text, size_t s, size_t e, const std::vector<Check>& checks) {
    for (const Check& c : checks) {
      if (c.start && s > 0 && (isAsciiLetter(text[s - 1]) || isDigit(text[s - 1]))) continue;
      // Where the word opens a token, one in lower case neither opens nor
      // closes a run and is passed over inside one; where a token opens
      // before it, that token is some other word.
      if (c.start && text[s] >= 'a' && text[s] <= 'z') continue;
      if (c.end && e < text.size() && kTokenByte[static_cast<unsigned char>(text[e])] & kGoesOn) {
        continue;
      }
      if (!c.exact.empty() && text.substr(s, c.exact.size()) != c.exact) continue;
      return true;
    }
    return false;
  }

  KeywordList list_;
  std::vector<std::vector<Check>> checks_;  // per term below forms_
  size_t forms_ = 0;
};

}  // namespace

namespace {

const OrgSearch& orgSearch() {
  static const OrgSearch* search = new OrgSearch;  // never freed: threads may outlive exit
  return *search;
}

// The matches of the legal-form pattern as a loop of unanchored matches
// from the end of the last finds them, for places offered in order, each
// one where a match may start: fn(start, end) of each form. The forms are
// walked by hand; where a character outside ASCII closes one, the pattern
// is asked.
class LegalForms {
 public:
  LegalForms(std::string_view text, const std::function<void(int64_t, int64_t)>& fn)
      : text_(text), fn_(fn) {}

  void At(size_t s) {
    if (s < pos_ || pos_ >= text_.size()) return;  // a match has passed it
    const FormAt at = WalkFormAt(text_, s);
    if (at.kind == FormAt::kFound) {
      pos_ = std::max<size_t>(at.matchEnd, pos_ + 1);
      fn_(static_cast<int64_t>(at.start), static_cast<int64_t>(at.end));
      return;
    }
    if (at.kind == FormAt::kNone) return;
    const auto n = static_cast<int64_t>(text_.size());
    const re2::StringPiece input(text_.data(), text_.size());
    re2::StringPiece m, g[2];
    const RE2& re = orgLegalFormPattern();
    if (!re.Match(input, s, text_.size(), RE2::ANCHOR_START, &m, 1)) return;
    const int64_t b = m.data() - text_.data();
    const int64_t e = b + static_cast<int64_t>(m.size());
    pos_ = std::max<size_t>(e, pos_ + 1);
    // Inside the text the form has one opening byte before it ([\s,]) and
    // one closing character after it, here ASCII, so the whole match gives
    // it without RE2's search for groups. At either end of the text, where
    // ^ or $ may stand for them, and before any other closer, RE2 is asked.
    if (b > 0 && e < n && static_cast<unsigned char>(text_[e - 1]) < 0x80) {
      fn_(b + 1, e - 1);
    } else if (re.Match(input, b, e, RE2::ANCHOR_BOTH, g, 2)) {
      const int64_t d = g[1].data() - text_.data();
      fn_(d, d + static_cast<int64_t>(g[1].size()));
    }
  }

 private:
  std::string_view text_;
  const std::function<void(int64_t, int64_t)>& fn_;
  size_t pos_ = 0;  // where the last match ended
};

}  // namespace

void eachLegalForm(std::string_view text, const std::function<void(int64_t, int64_t)>& fn) {
  LegalForms forms(text, fn);
  const Scan scan(text);
  orgSearch().Each(
      scan, [&](size_t s) { forms.At(s); }, [](size_t, size_t) {});
}

KeywordList orgKeywords() { return orgSearch().List(); }

bool orgLegalFormWord(std::string_view word) {
  const Trie& ways = formWalk().ways;
  // Some way to match a form reads the whole of it.
  auto whole = [&](std::string_view form) {
    uint32_t state = 0;
    for (char c : form) {
      state = WayStep(ways, state, static_cast<unsigned char>(c));
      if (state == Trie::kNone) return false;
    }
    return state != 0 && ways.TermAt(state) != Trie::kNone;
  };
  return whole(word) || (word.ends_with(',') && whole(word.substr(0, word.size() - 1)));
}

std::string longestFirst(const std::vector<std::string_view>& fragments) {
  const std::vector<std::string_view> sorted = LongestFirst(fragments);
  std::string out;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) out += '|';
    out += sorted[i];
  }
  return out;
}

bool orgAbbrev(std::string_view word) {
  std::string_view core = CutDot(word);
  return runes::Count(core) <= 4 && runes::StartsUpper(core);
}

bool startsUpperNonAscii(std::string_view word) {
  char32_t cp = base::utf8::Decode(word, 0).cp;
  return runes::IsUpper(cp) || u_isdigit(cp);
}

// The ASCII characters that end a word walked backwards: white space as
// runes::IsSpace reads it, brackets, separators and the double quote.
constexpr auto kWordStop = [] {
  std::array<bool, 128> t{};
  for (unsigned char c :
       {'\t', '\n', '\v', '\f', '\r', ' ', '(', ')', '[', ']', ',', ':', ';', '"'}) {
    t[c] = true;
  }
  return t;
}();

namespace {

// The word that ends at i, found walking back as orgWordsBefore does, and
// moves i to its start; false where the walk stops.
bool WordBefore(std::string_view text, int64_t& i, orgWord& out) {
  while (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == ',')) --i;
  if (i == 0) return false;
  char before = text[i - 1];
  if (before == '\n' || before == '(' || before == ':' || before == ';') return false;
  int64_t j = i;
  while (j > 0) {
    if (const auto c = static_cast<unsigned char>(text[j - 1]); c < 0x80) {
      if (kWordStop[c]) break;
      --j;
      continue;
    }
    auto r = base::utf8::DecodeLast(text, j);
    if (runes::IsSpace(r.cp) || r.cp == U'«' || r.cp == U'“') break;
    j -= static_cast<int64_t>(r.len);
  }
  if (j == i) return false;
  std::string_view w = text.substr(j, i - j);
  if (w.ends_with('.') && !orgAbbrev(w)) return false;  // a sentence end
  out = {j, i, w};
  i = j;
  return true;
}

}  // namespace

std::vector<orgWord> orgWordsBefore(std::string_view text, int64_t pos, int count) {
  std::vector<orgWord> out;
  out.reserve(static_cast<size_t>(std::max(count, 0)));  // one allocation, not one per doubling
  orgWord w;
  for (int64_t i = pos; static_cast<int>(out.size()) < count && WordBefore(text, i, w);) {
    out.push_back(w);
  }
  return out;
}

int64_t orgNameBefore(std::string_view text, int64_t pos) {
  // The words of orgWordsBefore(text, pos, 8), read only as far as needed.
  int64_t start = -1;
  orgWord w;
  for (int64_t i = pos, n = 0; n < 8 && WordBefore(text, i, w); ++n) {
    if (start >= 0 && w.w != "Co." && !kAmbiguousSuffixes.contains(w.w) && orgLegalFormWord(w.w)) {
      break;  // the legal form of an organisation before this one
    }
    if (startsUpperRune(w.w)) {
      start = w.s;
      continue;
    }
    ShortLower low;
    const std::string_view lower = low(w.w);
    if (kJoinWords.contains(lower) || HasElidedStart(lower)) continue;
    break;
  }
  return start;
}

int64_t orgAfterPerson(std::string_view text, int64_t start, int64_t end) {
  // One walk without a list of tokens: a token after the honorific is
  // weighed when the next one arrives, as the last is never a link.
  ShortLower low;
  int64_t seenTokens = 0, after = -1;
  bool seen = false;
  std::string_view prev;
  EachToken(text, start, end, [&](int64_t s, int64_t e) {
    const std::string_view w = text.substr(s, e - s);
    // Without an honorific first, the span is kept as it is.
    if (seenTokens++ == 0) return kHonorifics.contains(low(CutDot(w)));
    if (seenTokens > 2) {  // prev is followed by w
      if (startsUpperRune(prev)) {
        seen = true;
      } else if (seen && kPersonLinks.contains(low(prev))) {
        after = s;
        return false;
      }
    }
    prev = w;
    return true;
  });
  return after >= 0 ? after : start;
}

namespace {

// The capitalised runs of a text as its words arrive in order: the run so
// far, and how many of its words reach its last capitalised one, since the
// joining words after that one are no part of it.
class RunBuilder {
 public:
  RunBuilder(std::string_view text, const CapitalRunFn& fn) : text_(text), fn_(fn) {}

  bool empty() const { return cur_.empty(); }

  // Most words are capitalised ASCII without a full stop and open a run or
  // go on with one after a single space; the rest are read out of line.
  void Word(int64_t s, int64_t e) {
    const auto c = static_cast<unsigned char>(text_[s]);
    if (c >= 'A' && c <= 'Z' && text_[e - 1] != '.' && (cur_.empty() || Follows(s))) {
      cur_.push_back({s, e, {text_.data() + s, static_cast<size_t>(e - s)}});
      ups_ = cur_.size();
      return;
    }
    AnyWord(s, e);
  }

  // A run opens and closes with a capitalised word, so one of a single word
  // has one capital: no caller wants it.
  void Close() {
    if (ups_ >= 2) Emit();
    cur_.clear();
    ups_ = 0;
  }

 private:
  [[gnu::noinline]] void AnyWord(int64_t s, int64_t e) {
    std::string_view w(text_.data() + s, static_cast<size_t>(e - s));
    const auto c = static_cast<unsigned char>(w[0]);
    const bool up = w.back() != '.' && c < 0x80 ? IsCapitalOrDigit(c) : CutStop(w, e);
    if (!cur_.empty()) {
      // A lower-case word goes on with the run only as a joining word; a
      // number after a joining word opens a run of its own.
      if (!Follows(s) || (up ? c >= '0' && c <= '9' && Joins(cur_.back().w) : !Joins(w))) {
        Close();
      }
    }
    if (up || !cur_.empty()) {
      cur_.push_back({s, e, w});
      if (up) ups_ = cur_.size();
    }
  }

  // The word at s follows the run's last word after a single space.
  bool Follows(int64_t s) const {
    const int64_t e = cur_.back().e;
    return s == e + 1 && text_[e] == ' ';
  }

  static bool IsCapitalOrDigit(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }

  // Whether the word w, which ends at e, starts upper-case, once a full stop
  // after it is cut off unless it closes a short capitalised word.
  [[gnu::noinline]] static bool CutStop(std::string_view& w, int64_t& e) {
    if (w.back() == '.') {
      const std::string_view core = CutDot(w);
      // Up to three characters, counted only for a capitalised core of 4 to
      // 12 bytes beyond ASCII: a code point has at most four bytes.
      auto short3 = [&] {
        return core.size() <= 3 || (core.size() <= 12 && !isAscii(core) && runes::Count(core) <= 3);
      };
      if (!(startsUpperRune(core) && short3())) {
        w = core;  // Limited. and etc. lose the dot; Co. and Dr. keep it
        --e;
      }
    }
    return startsUpperRune(w);
  }

  [[gnu::noinline]] bool Joins(std::string_view w) {
    return kJoinOutline.mayHold(w) && kJoinWords.contains(low_(w));
  }

  [[gnu::noinline]] void Emit() {
    cur_.resize(ups_);
    fn_(cur_);
  }

  std::string_view text_;
  const CapitalRunFn& fn_;
  std::vector<orgWord> cur_;  // the one run held at a time; keeps its room
  size_t ups_ = 0;
  ShortLower low_;
};

}  // namespace

void eachCapitalRun(std::string_view text, const CapitalRunFn& fn) {
  eachCapitalRun(text, 0, text.size(), fn);
}

void eachCapitalRun(std::string_view text, size_t from, size_t to, const CapitalRunFn& fn) {
  RunBuilder runs(text, fn);
  // Without a run, a word that opens in lower case neither opens one nor
  // closes one: most words of prose are passed over in the walk.
  EachToken(
      text, static_cast<int64_t>(from), static_cast<int64_t>(to), [&] { return runs.empty(); },
      [&](int64_t s, int64_t e) {
        runs.Word(s, e);
        return true;
      });
  runs.Close();
}

bool genericPhrase(const std::vector<orgWord>& run, const std::vector<std::string>& langs,
                   const orgWordStats* stats) {
  if (stats == nullptr) return false;
  std::vector<std::string> all;
  const std::vector<std::string>& use = langs.empty() ? (all = stats->languages()) : langs;
  for (const auto& w : run) {
    // ASCII is its own normal form.
    const std::string_view core = CutDot(w.w);
    std::string key = runes::Lower(isAscii(core) ? core : runes::NFC(core));
    if (kJoinWords.contains(key) || stats->closedWord(key)) continue;
    std::string_view rest = key;
    while (true) {
      size_t dash = rest.find('-');
      std::string_view part = rest.substr(0, dash);
      if (!part.empty() && !stats->lowerIn(part, use)) return false;
      if (dash == std::string_view::npos) break;
      rest.remove_prefix(dash + 1);
    }
  }
  return true;
}

bool capsLine(const Scan& scan, const std::vector<orgWord>& run) {
  std::unordered_map<int64_t, HeadingLine> cache;
  return CapsLineWith(scan, run, cache);
}

std::vector<Finding> orgFindings(const Scan& scan, const orgWordStats* stats, orgRunLines walked) {
  const std::string_view text = scan.text();
  std::vector<Finding> out;
  // The legal-form pass takes each place as the search finds it, the run
  // pass the lines after it.
  const std::function<void(int64_t, int64_t)> found = [&](int64_t d, int64_t c) {
    LegalFormFound(text, d, c, out);
  };
  LegalForms forms(text, found);
  std::vector<std::pair<size_t, size_t>> lines;
  orgSearch().Each(
      scan, [&](size_t s) { forms.At(s); },
      [&](size_t from, size_t to) { lines.emplace_back(from, to); });
  RunPass(scan, stats, walked, lines, out);
  return out;
}

namespace {

// The name model's word tables seen through orgWordStats.
class TinyStats final : public orgWordStats {
 public:
  explicit TinyStats(const tinyModel* model) : model_(model) {}
  std::vector<std::string> languages() const override {
    std::vector<std::string> out;
    for (const auto& [lang, table] : model_->words) out.push_back(lang);
    return out;
  }
  bool lowerIn(std::string_view word, const std::vector<std::string>& langs) const override {
    return model_->lowerIn(word, langs);
  }
  bool closedWord(std::string_view word) const override { return tinyClosedWords.contains(word); }

 private:
  const tinyModel* model_;
};

}  // namespace

const orgWordStats* orgStats() {
  static const TinyStats* stats = [] {
    const tinyModel* model = loadTinyModel();
    return model ? new TinyStats(model) : nullptr;
  }();
  return stats;
}

namespace {

class OrgRecognizer final : public Recognizer {
 public:
  const std::vector<std::string>& Locales() const override {
    static const std::vector<std::string> any;
    return any;
  }
  std::string_view Name() const override { return "org"; }
  std::vector<Finding> Recognize(const Scan& scan) const override {
    return orgFindings(scan, orgStats());
  }
  std::vector<std::string> Types() const override { return {"ORG"}; }
};

}  // namespace

RecognizerPtr newOrgRecognizer() { return std::make_unique<OrgRecognizer>(); }

}  // namespace velisk::lite
