#include "lite/recognizers/table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include <unicode/uchar.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/utf8.h"
#include "lite/recognizers/dates.h"
#include "lite/recognizers/recognizers.h"
#include "lite/text/ascii.h"
#include "lite/text/byte_masks.h"
#include "lite/text/fold.h"

namespace velisk::lite {
namespace {

struct KindRow {
  std::string_view kind;
  std::vector<std::string_view> words;
  std::vector<std::string_view> phrases;
  std::vector<std::string_view> wholes;
};

// Tried in order; the first row that matches a header decides. All entries
// are in the normalised header form.
const std::vector<KindRow> kColumnKinds = {
    {"dob",
     {"nacimiento", "dob", "birthdate", "birthday", "geburtsdatum", "geb", "geboren", "nascimento",
      "nascita", "naissance", "fodelsedatum", "fodd", "naixement", "nacemento", "jaiotza",
      "jaiotze"},
     {"date of birth", "birth date", "date birth", "f nac", "fecha nac", "fec nac", "ne e le",
      "ne le", "nee le", "nato il", "nata il", "nacido el", "nacida el"},
     {}},
    {"postcode",
     {"postcode", "zip", "zipcode", "postleitzahl", "postnummer", "postnr", "codpostal"},
     {"codigo postal", "cod postal", "code postal", "codi postal", "postal code", "post code",
      "c p"},
     {"cp", "cap", "cep", "plz"}},
    {"city",
     {"ciudad",   "localidad", "poblacion", "municipio", "city",   "town",     "ort",  "stadt",
      "wohnort",  "cidade",    "citta",     "comune",    "ville",  "commune",  "stad", "postort",
      "poblacio", "localitat", "municipi",  "concello",  "herria", "udalerria"},
     {},
     {}},
    {"address",
     {"direccion", "domicilio", "address", "adresse", "anschrift", "strasse", "street", "endereco",
      "morada", "indirizzo", "adress", "adreca", "calle", "rua", "lieferadresse", "wohnadresse",
      "helbidea", "enderezo", "residencia"},
     {},
     {}},
    {"account",
     {"cuenta", "account", "acct", "conta", "konto", "kontonummer", "kontonr", "conto", "compte",
      "lonekonto", "bankkonto", "clabe", "routing", "ccc", "agencia", "bankgiro", "plusgiro"},
     {"sort code"},
     {}},
    {"id",
     {"dni",
      "nie",
      "nif",
      "ssn",
      "curp",
      "rfc",
      "cpf",
      "kvnr",
      "versichertennummer",
      "personnummer",
      "pnr",
      "nir",
      "niss",
      "nss",
      "afiliacion",
      "nino",
      "nhs",
      "passport",
      "pasaporte",
      "passaporte",
      "passeport",
      "reisepass",
      "steuernummer",
      "steuerid",
      "matricula",
      "plate",
      "kennzeichen",
      "targa",
      "placa",
      "immatriculation",
      "plaque",
      "registreringsnummer",
      "regnr",
      "kundennummer",
      "kundnr",
      "matricule",
      "dui",
      "cuil",
      "cuit",
      "nuss",
      "identiteitsnommer",
      "identiteitsdokument",
      "idnommer",
      "belastingnommer",
      "inkomstebelastingnommer",
      "btwnommer",
      "registrasienommer",
      "paspoort",
      "paspoortnommer"},
     {"codice fiscale",
      "n ss",
      "num ss",
      "numero ss",
      "social security",
      "steuer id",
      "tax id",
      "ni number",
      "reg nr",
      "n empleado",
      "no empleado",
      "num empleado",
      "numero empleado",
      "employee id",
      "employee no",
      "employee number",
      "record id",
      "kd nr",
      "customer id",
      "customer no",
      "customer number",
      "num treballador",
      "n treballador",
      "anst nr",
      "n socio",
      "member id",
      "patient id",
      "n historia",
      "nhc",
      "identity number",
      "id nommer",
      "sa id",
      "rsa id",
      "tax number",
      "tax no",
      "tax nr",
      "tax reference",
      "tax ref",
      "vat number",
      "vat no",
      "vat nr",
      "vat reg",
      "vat registration",
      "btw nommer",
      "belasting nommer",
      "registration number",
      "registration no",
      "reg no",
      "company registration"},
     {"rg", "ss", "id number", "id no", "id nr"}},
    {"phone",
     {"telefono",      "tel",       "phone",          "movil",        "celular",   "telefone",
      "telefon",       "mobil",     "mobile",         "cell",         "cellulare", "portable",
      "handy",         "fax",       "telephone",      "gsm",          "tfno",      "tlf",
      "movel",         "telemovel", "telefonnummer",  "mobiltelefon", "cellphone", "selfoon",
      "selfoonnommer", "telefoon",  "telefoonnommer", "faks"},
     {},
     {"sel"}},
    {"ref",
     {"referencia", "reference", "ref", "riferimento", "referenz", "referens", "referentie",
      "referencias", "references"},
     {},
     {"codice", "codigo", "code", "codi", "kod", "kode"}},
    {"name",
     {"nombre",
      "apellidos",
      "apellido",
      "name",
      "nom",
      "cognoms",
      "nome",
      "cognome",
      "namn",
      "fornamn",
      "efternamn",
      "vorname",
      "nachname",
      "surname",
      "nominativo",
      "titular",
      "conductor",
      "socio",
      "mitglied",
      "adherent",
      "associado",
      "medlem",
      "member",
      "cardholder",
      "holder",
      "beneficiari",
      "beneficiario",
      "beneficiaire",
      "payee",
      "empfanger",
      "betalningsmottagare",
      "driver",
      "fahrer",
      "conducteur",
      "condutor",
      "paciente",
      "patient",
      "empleado",
      "employee",
      "cliente",
      "client",
      "customer",
      "kunde",
      "kund",
      "destinatario",
      "inquilino",
      "tenant",
      "arrendatario",
      "propietario",
      "owner"},
     {"first name", "last name", "given name", "full name"},
     {}},
};

// A header holding one of these is no column of person names.
const std::vector<std::string_view> kNonPersonHeaderWords = {
    "empresa",   "company",  "firma",    "societe", "societa", "foretag",      "producto",
    "product",   "produto",  "prodotto", "produit", "artikel", "departamento", "department",
    "abteilung", "servicio", "service",  "banco",   "bank",    "file",         "archivo",
    "user",      "usuario",  "username", "plan",    "tarifa",  "categoria",    "category",
    "id",        "nr",       "numero",   "number",  "no",      "codigo",       "code",
    "email",     "mail",     "correo"};

const DateRecognizer& tableDateRecognizer() {
  static const auto* r = new DateRecognizer();
  return *r;
}

std::string_view trimBlank(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The words of h between blanks, written into out, whose room is kept.
void splitWordsInto(std::string_view h, std::vector<std::string_view>& out) {
  out.clear();
  for (size_t i = 0; i < h.size();) {
    const size_t sp = h.find(' ', i);
    const size_t end = sp == std::string_view::npos ? h.size() : sp;
    if (end > i) out.push_back(h.substr(i, end - i));
    i = end + 1;
  }
}

bool contains(const std::vector<std::string_view>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool allOf(std::string_view s, std::string_view allowed) {
  return s.find_first_not_of(allowed) == std::string_view::npos;
}

// The code point at s[i], its length, and whether ICU takes it for a digit
// (u_isdigit), a letter (u_isalpha) or white space (u_isUWhiteSpace): a byte
// of ASCII is answered without ICU.
struct CharFacts {
  char32_t cp;
  size_t len;
  bool digit, letter, space;
};
CharFacts FactsAt(std::string_view s, size_t i) {
  if (const auto c = static_cast<unsigned char>(s[i]); c < 0x80) {
    return {c, 1, isDigit(c), isAsciiLetter(c), c == ' ' || (c >= '\t' && c <= '\r')};
  }
  const auto r = base::utf8::Decode(s, i);
  return {r.cp, r.len, u_isdigit(r.cp) != 0, u_isalpha(r.cp) != 0, u_isUWhiteSpace(r.cp) != 0};
}

// Cut at every ',' not directly followed by a blank, ignoring quotes.
std::vector<Cell> splitCellsNoSpace(std::string_view text, size_t start, size_t end) {
  std::vector<Cell> out;
  size_t from = start;
  for (size_t i = start; i < end; ++i) {
    if (text[i] == ',' && (i + 1 >= end || text[i + 1] != ' ')) {
      out.emplace_back(from, i);
      from = i + 1;
    }
  }
  out.emplace_back(from, end);
  return out;
}

}  // namespace

namespace {

// The delimiters of a line counted, each only up to two as that is all
// that matters; then the delimiter, as rowDelimiter tells it.
struct DelimiterCounts {
  int tabs = 0, bars = 0, semicolons = 0, commas = 0;

  void Add(char c) {
    tabs += c == '\t';
    bars += c == '|';
    semicolons += c == ';';
    commas += c == ',';
  }
#ifdef __SSE2__
  // The bytes of block in keep (bit k for byte k): a mask of each
  // delimiter's bytes adds one for a bit and one more for a second. Most
  // blocks hold none of the four and are passed over after one test.
  void Add(__m128i block, unsigned keep) {
    const __m128i t = _mm_cmpeq_epi8(block, _mm_set1_epi8('\t'));
    const __m128i b = _mm_cmpeq_epi8(block, _mm_set1_epi8('|'));
    const __m128i s = _mm_cmpeq_epi8(block, _mm_set1_epi8(';'));
    const __m128i c = _mm_cmpeq_epi8(block, _mm_set1_epi8(','));
    const auto mask = [&](__m128i hits) {
      return static_cast<unsigned>(_mm_movemask_epi8(hits)) & keep;
    };
    if (mask(_mm_or_si128(_mm_or_si128(t, b), _mm_or_si128(s, c))) == 0) return;
    const auto upToTwo = [](unsigned m) { return (m != 0) + ((m & (m - 1)) != 0); };
    tabs += upToTwo(mask(t));
    bars += upToTwo(mask(b));
    semicolons += upToTwo(mask(s));
    commas += upToTwo(mask(c));
  }
#endif
  char Delimiter(size_t line_bytes) const {
    if (line_bytes < 5 || line_bytes > 600) return 0;
    if (tabs >= 2) return '\t';
    if (bars >= 2) return '|';
    if (semicolons >= 2) return ';';
    return commas >= 2 ? ',' : 0;
  }
};

}  // namespace

char rowDelimiter(std::string_view line) {
  if (line.size() < 5 || line.size() > 600) return 0;
  DelimiterCounts counts;
  size_t i = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time; a line of sixteen bytes or more ends with its
  // last sixteen, less the bytes already counted.
  for (; i + 16 <= line.size(); i += 16) counts.Add(load16(line.data() + i), 0xFFFF);
  if (i < line.size() && line.size() >= 16) {
    const size_t last = line.size() - 16;  // bytes [last, i) were counted
    counts.Add(load16(line.data() + last), 0xFFFFu << (i - last) & 0xFFFF);
    i = line.size();
  }
#endif
  for (; i < line.size(); ++i) counts.Add(line[i]);
  return counts.Delimiter(line.size());
}

DelimitedLine delimitedLine(std::string_view text, size_t from) {
  DelimiterCounts counts;
  size_t i = from;
#ifdef __SSE2__
  // Sixteen bytes at a time, each block up to its first line feed.
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i block = load16(text.data() + i);
    const unsigned lf = byteBits(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')));
    if (lf != 0) {
      counts.Add(block, (lf & (0u - lf)) - 1);
      const size_t end = i + static_cast<size_t>(std::countr_zero(lf));
      return {end, counts.Delimiter(end - from)};
    }
    counts.Add(block, 0xFFFF);
  }
#endif
  for (; i < text.size() && text[i] != '\n'; ++i) counts.Add(text[i]);
  return {i, counts.Delimiter(i - from)};
}

namespace {

// The start of the first line at or after from (a line start) that holds
// two bytes that are a tab, '|', ';' or ',', or text.size(). Only the
// delimiter bytes are looked for, and line feeds only between two of them;
// the line's start is found once two share it.
size_t nextTwoDelimiters(std::string_view text, size_t from) {
  const char* s = text.data();
  const size_t n = text.size();
  const auto lineOf = [&](size_t q) -> size_t {
    const void* lf = memrchr(s + from, '\n', q - from);
    return lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - s) + 1 : from;
  };
  bool fed = true;  // a line feed since the last delimiter byte, or none yet
  size_t i = from;
#ifdef __SSE2__
  for (; i + 16 <= n; i += 16) {
    const __m128i v = load16(s + i);
    const auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    unsigned delims =
        byteBits(_mm_or_si128(_mm_or_si128(is('\t'), is('|')), _mm_or_si128(is(';'), is(','))));
    if (delims == 0) {  // as most blocks
      if (!fed) fed = byteBits(is('\n')) != 0;
      continue;
    }
    unsigned lfs = byteBits(is('\n'));
    for (; delims != 0; delims &= delims - 1) {
      const unsigned bit = delims & (0u - delims);
      if (!fed && (lfs & (bit - 1)) == 0)
        return lineOf(i + static_cast<size_t>(std::countr_zero(bit)));
      lfs &= ~(bit - 1);  // the line feeds after this byte are left
      fed = false;
    }
    fed = lfs != 0;
  }
#endif
  for (; i < n; ++i) {
    if (s[i] == '\n') {
      fed = true;
    } else if (s[i] == '\t' || s[i] == '|' || s[i] == ';' || s[i] == ',') {
      if (!fed) return lineOf(i);
      fed = false;
    }
  }
  return n;
}

}  // namespace

DelimitedRow nextDelimitedLine(std::string_view text, size_t from) {
  // A line with fewer than two delimiter bytes has two of no one kind.
  for (size_t p = nextTwoDelimiters(text, from); p < text.size();) {
    const DelimitedLine line = delimitedLine(text, p);
    if (line.delimiter != 0) return {p, line};
    if (line.end >= text.size()) break;
    p = nextTwoDelimiters(text, line.end + 1);
  }
  return {text.size(), {text.size(), 0}};
}

namespace {

// The first byte of text[from, end) that is a or b, or end.
size_t findEither(std::string_view text, size_t from, size_t end, char a, char b) {
#ifdef __SSE2__
  for (; from + 16 <= end; from += 16) {
    const __m128i v = load16(text.data() + from);
    const unsigned hits = byteBits(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)), _mm_cmpeq_epi8(v, _mm_set1_epi8(b))));
    if (hits != 0) return from + static_cast<size_t>(std::countr_zero(hits));
  }
#endif
  while (from < end && text[from] != a && text[from] != b) ++from;
  return from;
}

}  // namespace

namespace {

// splitCells written into out, whose room is kept.
void CellsInto(std::string_view text, size_t start, size_t end, char delimiter,
               std::vector<Cell>& out) {
  out.clear();
  // Without quoting only delimiters are looked for.
  const char quote = delimiter == ',' || delimiter == ';' ? '"' : delimiter;
  size_t from = start;
  // Whether the cell is blank up to blankTo; once not, it stays so.
  bool blank = true;
  size_t blankTo = start;
  for (size_t i = findEither(text, start, end, delimiter, quote); i < end;
       i = findEither(text, i, end, delimiter, quote)) {
    if (text[i] == delimiter) {
      out.emplace_back(from, i);
      from = blankTo = ++i;
      blank = true;
      continue;
    }
    if (blank) blank = std::all_of(text.begin() + blankTo, text.begin() + i, isSpace);
    blankTo = i;
    if (!blank) {
      ++i;
      continue;
    }
    // A quoted part: "" stands for one quote, a single " closes it.
    for (i = findEither(text, i + 1, end, '"', '"'); i + 1 < end && text[i + 1] == '"';
         i = findEither(text, i + 2, end, '"', '"')) {
    }
    blank = false;
    i = std::min(i + 1, end);
  }
  out.emplace_back(from, end);
}

}  // namespace

std::vector<Cell> splitCells(std::string_view text, size_t start, size_t end, char delimiter) {
  std::vector<Cell> out;
  CellsInto(text, start, end, delimiter, out);
  return out;
}

bool mayBeHeader(std::string_view text, size_t start, size_t end, char delimiter) {
  // Piece by piece, each found with memchr and read only at its two ends.
  const std::string_view line = text.substr(start, end - start);
  if (line.find('@') != std::string_view::npos) return false;
  size_t pieces = 0;
  for (size_t from = 0;; ++pieces) {
    const size_t cut = line.find(delimiter, from);
    const size_t to = cut == std::string_view::npos ? line.size() : cut;
    size_t first = from, last = to;
    while (first < last && isSpace(line[first])) ++first;
    while (last > first && isSpace(line[last - 1])) --last;
    if (last > first && last - 1 - first >= 40) return false;
    if (cut == std::string_view::npos) return pieces + 1 >= 3;
    from = cut + 1;
  }
}

bool headerRow(std::string_view text, const std::vector<Cell>& cells) {
  if (cells.size() < 3) return false;
  int withDigit = 0, withLetter = 0;
  for (const auto& [s, e] : cells) {
    const std::string_view cell = trimBlank(text.substr(s, e - s));
    if (cell.size() > 40 || cell.find('@') != std::string_view::npos) return false;
    if (const size_t colon = cell.find(':');
        colon != std::string_view::npos && !trimBlank(cell.substr(colon + 1)).empty()) {
      return false;
    }
    bool digit = false, letter = false;
    for (size_t i = 0; i < cell.size() && !(digit && letter);) {
      if (const char c = cell[i]; static_cast<unsigned char>(c) < 0x80) {
        digit = digit || isDigit(c);
        letter = letter || isAsciiLetter(c);
        ++i;
        continue;
      }
      const CharFacts f = FactsAt(cell, i);
      digit = digit || f.digit;
      letter = letter || f.letter;
      i += f.len;
    }
    withDigit += digit;
    withLetter += letter;
  }
  return withDigit <= 1 && withLetter >= 2;
}

bool separatorRow(std::string_view line) {
  const std::string_view t = trimBlank(line);
  return t.size() >= 3 && allOf(t, "|-: \t+=") && t.find('-') != std::string_view::npos;
}

Cell trimCell(std::string_view text, size_t start, size_t end) {
  auto strip = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (start < end && strip(text[start])) ++start;
  while (end > start && strip(text[end - 1])) --end;
  if (end - start > 1 && text[start] == '"' && text[end - 1] == '"') ++start, --end;
  return {start, end};
}

namespace {

// normHeader written into out, folded kept as the folded header; the room
// of both is kept.
void NormHeaderInto(std::string_view header, std::string& folded, std::string& out) {
  foldLowerInto(header, folded);
  for (size_t at = folded.find("ß"); at != std::string::npos; at = folded.find("ß", at)) {
    folded.replace(at, 2, "ss");
  }
  out.clear();
  out.reserve(folded.size());
  bool gap = false;
  for (size_t i = 0; i < folded.size();) {
    size_t len = 1;
    bool keep;
    if (const char c = folded[i]; static_cast<unsigned char>(c) < 0x80) {
      keep = isDigit(c) || isAsciiLetter(c);
    } else {
      const CharFacts f = FactsAt(folded, i);
      keep = (f.letter || f.digit) && f.cp != U'º' && f.cp != U'ª';
      len = f.len;
    }
    if (keep) {
      if (gap && !out.empty()) out += ' ';
      out.append(folded, i, len);
      gap = false;
    } else {
      gap = true;
    }
    i += len;
  }
}

}  // namespace

std::string normHeader(std::string_view header) {
  std::string folded, out;
  NormHeaderInto(header, folded, out);
  return out;
}

namespace {

// Whether phrase occurs in h as whole words: " phrase " in " h ".
bool hasPhrase(std::string_view h, std::string_view phrase) {
  for (size_t at = h.find(phrase); at != std::string_view::npos; at = h.find(phrase, at + 1)) {
    const size_t end = at + phrase.size();
    if ((at == 0 || h[at - 1] == ' ') && (end == h.size() || h[end] == ' ')) return true;
  }
  return false;
}

// Rows of kColumnKinds by word or phrase, one bit per row: those that list
// the word, those with a phrase that begins with it, and those that take it
// for a whole header.
struct KindRows {
  uint32_t listing = 0, phrasing = 0, whole = 0;
};
const std::unordered_map<std::string_view, KindRows>& kindRowsOf() {
  static const auto* rows = [] {
    auto* out = new std::unordered_map<std::string_view, KindRows>();
    for (size_t r = 0; r < kColumnKinds.size(); ++r) {
      const uint32_t bit = uint32_t{1} << r;
      for (std::string_view w : kColumnKinds[r].words) (*out)[w].listing |= bit;
      for (std::string_view p : kColumnKinds[r].phrases)
        (*out)[p.substr(0, p.find(' '))].phrasing |= bit;
      for (std::string_view w : kColumnKinds[r].wholes) (*out)[w].whole |= bit;
    }
    return out;
  }();
  return *rows;
}

// columnKind of a header already normalised; words is room for its words.
std::string_view kindOfNormHeader(std::string_view h, std::vector<std::string_view>& words) {
  if (h.empty()) return {};
  splitWordsInto(h, words);
  // The rows that list a word of h, those with a phrase that begins with
  // one (a phrase occurs in h as whole words only then), and those that take
  // h whole: h of one word is that word.
  const auto& rows = kindRowsOf();
  uint32_t word_rows = 0, phrase_rows = 0, whole_rows = 0;
  for (std::string_view w : words) {
    if (auto it = rows.find(w); it != rows.end()) {
      word_rows |= it->second.listing;
      phrase_rows |= it->second.phrasing;
      if (words.size() == 1) whole_rows = it->second.whole;
    }
  }
  if (auto it = words.size() > 1 ? rows.find(h) : rows.end(); it != rows.end())
    whole_rows = it->second.whole;
  for (size_t r = 0; r < kColumnKinds.size(); ++r) {
    const KindRow& row = kColumnKinds[r];
    bool match = ((word_rows | whole_rows) >> r & 1) != 0;
    for (size_t i = 0; !match && (phrase_rows >> r & 1) && i < row.phrases.size(); ++i) {
      match = hasPhrase(h, row.phrases[i]);
    }
    for (size_t i = 0; !match && row.kind == "address" && i < words.size(); ++i) {
      match = words[i].ends_with("adresse") || words[i].ends_with("strasse");
    }
    if (!match) continue;
    if (row.kind == "name" && std::any_of(words.begin(), words.end(), [](std::string_view w) {
          return contains(kNonPersonHeaderWords, w);
        })) {
      return {};
    }
    return row.kind;
  }
  return {};
}

}  // namespace

std::string_view columnKind(std::string_view header) {
  std::vector<std::string_view> words;
  return kindOfNormHeader(normHeader(header), words);
}

std::optional<CellMatch> cellFinding(std::string_view kind, std::string_view cell) {
  if (cell.empty() || cell.size() > 150 || cell == "-" || cell == "—") return std::nullopt;
  int digits = 0, letters = 0, fields = 0;
  bool inField = false;
  for (size_t i = 0; i < cell.size();) {
    const CharFacts f = FactsAt(cell, i);
    digits += f.digit ? 1 : 0;
    letters += f.letter ? 1 : 0;
    if (!f.space && !inField) ++fields;
    inField = !f.space;
    i += f.len;
  }
  const size_t len = cell.size();
  const bool at = cell.find('@') != std::string_view::npos;
  if (kind == "id") {
    if (digits >= 1 && len >= 4 && len <= 24 && fields <= 4 && !at) return CellMatch{"ID", 0.6};
  } else if (kind == "dob") {
    if (tableDateRecognizer().wholeDate(cell)) return CellMatch{"DOB", 0.85};
  } else if (kind == "ref") {
    if (digits >= 3 && len >= 4 && len <= 24 && fields <= 3 && !at) return CellMatch{"ID", 0.5};
  } else if (kind == "city") {
    const char32_t first = base::utf8::Decode(cell, 0).cp;
    const bool capital = (first >= 'A' && first <= 'Z') || (first >= 0xC0 && first <= 0xDE);
    if (digits == 0 && letters >= 2 && len <= 40 && fields <= 5 && capital && !at) {
      return CellMatch{"ADDRESS", 0.6};
    }
  } else if (kind == "name") {
    if (digits == 0 && letters >= 2 && len <= 60 && fields <= 6 && !at &&
        cell.find('/') == std::string_view::npos) {
      return CellMatch{"NAME", 0.6};
    }
  } else if (kind == "phone") {
    if (digits >= 7 && len <= 22 && allOf(cell, "0123456789 +()-./"))
      return CellMatch{"PHONE", 0.6};
  } else if (kind == "account") {
    if (digits >= 3 && len <= 34 && letters <= 1 && allOf(cell, "0123456789 -./xX")) {
      return CellMatch{"ACCOUNT", 0.6};
    }
  } else if (kind == "address") {
    if (letters >= 3 && len >= 5 && (digits >= 1 || fields >= 2) && !at)
      return CellMatch{"ADDRESS", 0.6};
  } else if (kind == "postcode") {
    if (digits >= 3 && len <= 10 && allOf(cell, "0123456789 -ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
      return CellMatch{"ADDRESS", 0.6};
    }
  }
  return std::nullopt;
}

std::vector<Finding> TableRecognizer::Recognize(const Scan& scan) const {
  const std::string_view text = scan.text();
  std::vector<Finding> out;
  const size_t n = text.size();
  // Room kept from row to row: the header's and a row's cells, and a header
  // cell's folded, normalised and split forms.
  std::vector<Cell> header, cells;
  std::string folded, h;
  std::vector<std::string_view> words;
  std::vector<std::string_view> kinds;
  std::vector<Label> sources;  // per column with a kind, its findings' source
  size_t p = 0;
  while (p < n) {
    const DelimitedRow row = nextDelimitedLine(text, p);
    if (row.start >= n) break;
    p = row.start;
    const auto [le, d] = row.line;
    const size_t next = le + 1;
    if (next >= n || !mayBeHeader(text, p, le, d)) {
      p = next;
      continue;
    }
    CellsInto(text, p, le, d, header);
    if (!headerRow(text, header)) {
      p = next;
      continue;
    }
    if (d == ',') {
      CellsInto(text, next, lineEnd(text, next), d, cells);
      if (const size_t nextCells = cells.size(); nextCells != header.size()) {
        std::vector<Cell> cut = splitCellsNoSpace(text, p, le);
        if (cut.size() == nextCells && cut.size() > 2) header = std::move(cut);
      }
    }
    kinds.clear();
    bool anyKind = false, beyondRef = false;
    for (const auto& [s, e] : header) {
      NormHeaderInto(text.substr(s, e - s), folded, h);
      kinds.push_back(kindOfNormHeader(h, words));
      anyKind = anyKind || !kinds.back().empty();
      beyondRef = beyondRef || (!kinds.back().empty() && kinds.back() != "ref") || h == "iban";
    }
    if (!anyKind || !beyondRef) {
      p = next;
      continue;
    }
    sources.clear();
    for (std::string_view kind : kinds) {
      sources.push_back(kind.empty() ? Label() : Label("table:" + std::string(kind)));
    }
    size_t q = next;
    while (q < n) {
      const size_t qe = lineEnd(text, q);
      if (separatorRow(text.substr(q, qe - q))) {
        q = qe + 1;
        continue;
      }
      CellsInto(text, q, qe, d, cells);
      if (cells.size() == header.size()) {
        for (size_t c = 0; c < cells.size(); ++c) {
          if (kinds[c].empty()) continue;
          const auto [s, e] = trimCell(text, cells[c].first, cells[c].second);
          const std::string_view value = text.substr(s, e - s);
          const auto match = cellFinding(kinds[c], value);
          if (!match) continue;
          Finding& f = out.emplace_back();
          f.Type = match->type;
          f.Start = static_cast<int64_t>(s);
          f.End = static_cast<int64_t>(e);
          f.Text = std::string(value);
          f.Score = match->score;
          f.Source = sources[c];
        }
        q = qe + 1;
        continue;
      }
      if (qe < n) {
        CellsInto(text, qe + 1, lineEnd(text, qe + 1), d, cells);
        if (cells.size() == header.size()) {
          q = qe + 1;
          continue;
        }
      }
      break;  // the table ends; this line may start the next one
    }
    p = q;
  }
  return out;
}

RecognizerPtr newTableRecognizer() { return std::make_unique<TableRecognizer>(); }

}  // namespace velisk::lite
