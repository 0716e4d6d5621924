#include "lite/lexicon/publicbody.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/utf8.h"
#include "lite/text/ascii.h"
#include "lite/text/fold.h"
#include "lite/text/runes.h"

namespace velisk::lite {

namespace {

const std::unordered_set<std::string_view> kPublicAcronyms = {
    "AEPD", "AEAT", "CNMV", "CNMC", "CGPJ", "TGSS", "INSS", "SEPE", "BOE", "DGT", "CNIL", "HMRC",
    "NHS", "EDPB", "EDPS", "CNPD", "INPS", "INAIL", "CJEU", "TJUE", "TEDH", "ECHR", "IRS", "FBI",
    "BfDI", "APDCAT", "DVLA", "FEMA", "OSHA", "EPA", "FDA", "CDC", "SSA", "DMV", "ICO", "CQC",
    "HSE", "IMSS", "SAT", "INEGI", "DETRAN", "INE",
};

// Folded words that name a public body when they stand alone.
const std::unordered_set<std::string_view> kHeadWords = {
    "agencia", "autoridad", "tribunal", "juzgado", "ministerio", "ayuntamiento", "gobierno",
    "administracion", "sala", "fiscalia", "agency", "authority", "court", "ministry", "council",
    "government", "autorite", "cour", "ministere", "behorde", "gericht", "ministerium",
    "autorita", "tribunale", "ministero", "autoridade", "myndigheten", "domstolen",
};

// Starts of folded public-body names, by language: Spanish and Catalan,
// English, Mexican Spanish, French, German, Italian, Portuguese, Swedish,
// European and international.
const char* const kNamePieces[] = {

    "agencia (espanola|estatal|tributaria|catalana|vasca|andaluza|valenciana|gallega|de proteccion de datos)",
    "ministerio (de|del)",
    "tribunal (supremo|constitucional|superior|de justicia|de cuentas|general|europeo|administrativo|de primera instancia|provincial|economico|militar)",
    "juzgado (de|del)", "audiencia (nacional|provincial)", "fiscalia",
    "policia (local|nacional|municipal|foral|autonomica|judicial)", "guardia civil",
    "mossos d.esquadra", "ertzaintza", "ayuntamiento", "ajuntament", "concello", "udala",
    "diputacion (de|del|provincial|foral)", "generalitat", "xunta de galicia",
    "junta de (andalucia|castilla|extremadura|galicia|comunidades)",
    "gobierno (de|del|vasco|foral)", "govern (de|d.)", "consejeria (de|del)",
    "conselleria (de|d.)", "administracion (publica|general del estado|de justicia|tributaria)",
    "seguridad social", "tesoreria general", "defensor del pueblo", "sindic de greuges",
    "boletin oficial", "registro (civil|mercantil|de la propiedad)",
    "consejo general del poder judicial", "congreso de los diputados", "senado (de|del)",
    "cortes generales", "comunidad de madrid", "comunidad autonoma", "comision nacional",
    "banco de espana", "jutjat", "departament d", "ministry (of|for)",
    "hm (revenue|courts|treasury|government|land registry)", "information commissioner",
    "national health service", "crown prosecution",
    "court of (justice|appeal|session|auditors|first instance)", "supreme court", "high court",
    "house of (commons|lords|representatives)", "(parliament|government) of",
    "metropolitan police", "environment agency",
    "(financial conduct|competition and markets) authority", "food standards agency",
    "office for national statistics", "internal revenue service", "federal bureau",
    "social security administration", "department (of|for) [a-z]",
    "(state|federal) department of",
    "(driver and vehicle licensing|federal emergency management|environmental protection|food and drug|national security|drug enforcement) (agency|administration)",
    "occupational safety and health administration", "bank of england", "federal reserve",
    "european central bank", "(centers|centres) for disease control", "care quality commission",
    "health and safety executive",
    "(federal|national|state) [a-z ]*(agency|administration|commission|authority|bureau)$",
    "banco (de mexico|central|de portugal|de italia)", "banque (de france|centrale)",
    "banca d.italia", "deutsche bundesbank", "sveriges riksbank", "secretaria (de|del)",
    "procuraduria", "comision federal",
    "instituto (nacional|federal|mexicano|de criminalistica|de medicina legal|de seguridad social)",
    "centro federal", "centro de justicia", "servicio de administracion tributaria",
    "defensoria publica", "ministerio publico", "detran", "ministere (de|du|des)",
    "cour (de cassation|d.appel|des comptes|administrative|supreme|de justice)",
    "conseil (d.etat|constitutionnel|departemental|regional|municipal)", "prefecture",
    "mairie (de|du|d.)", "gendarmerie", "police nationale", "commission nationale",
    "assemblee nationale", "senat", "direction generale", "caisse (primaire|d.allocations)",
    "urssaf", "tribunal (judiciaire|administratif|de commerce|correctionnel|de grande instance)",
    "bundes(ministerium|amt|agentur|gerichtshof|regierung|tag|rat|polizei|beauftragte|kanzleramt|republik|finanzhof|kartellamt|netzagentur|zentralamt|verwaltungsgericht|sozialgericht|arbeitsgericht|verfassungsgericht)",
    "landes(amt|ministerium|regierung|datenschutzbeauftragte|polizei)",
    "(amts|land|verwaltungs|sozial|arbeits|ober|finanz|oberlandes)gericht", "polizei",
    "finanzamt", "standesamt", "jugendamt", "ordnungsamt", "[a-z]*behorden?", "stadtverwaltung",
    "landkreis", "datenschutzbeauftragte", "republik (osterreich|deutschland)",
    "ministero (della|dell|del|degli|delle|per)", "tribunale (di|del|amministrativo|ordinario)",
    "corte (di cassazione|dei conti|costituzionale|suprema|d.appello)", "consiglio di stato",
    "prefettura", "comune di", "regione [a-z-]+$", "provincia (di|autonoma)",
    "polizia (di stato|locale|municipale)", "carabinieri", "guardia di finanza",
    "agenzia delle entrate", "garante per la protezione", "procura (della|di)", "questura",
    "ministerio (da|do|das|dos)", "tribunal (de justica|regional|da relacao|judicial|de contas)",
    "camara municipal", "prefeitura", "policia (federal|civil|militar|judiciaria|de seguranca)",
    "guarda nacional", "governo (de|do|da|federal)", "autoridade tributaria",
    "comissao nacional de protecao", "receita federal", "assembleia da republica",
    "supremo tribunal", "[a-z]*myndighet(en)?", "polisen", "regeringen", "riksdagen",
    "skatteverket", "forsakringskassan", "datainspektionen", "migrationsverket",
    "region [a-z]+$",
    "(union europea|european union|union europeenne|europaische union|unione europea)$",
    "comision europea", "european (commission|parliament|data protection|court)",
    "parlamento europeo", "consejo europeo", "council of europe", "comite europeo de proteccion",
    "naciones unidas", "united nations",
    "republica (de|del|federal|francesa|italiana|portuguesa|dominicana|argentina|checa)",
    "republique (francaise|federale)", "republic of [a-z]+$", "reino de espana",
    "kingdom of (spain|sweden|the netherlands|belgium|denmark|norway)", "estado espanol",
};

// Ends of folded public-body names: local councils, police forces, courts,
// Swedish municipalities and courts.
const char* const kNameEndPieces[] = {
    "(city|county|district|borough|town|parish) council",
    "police( department| service)?",
    "constabulary",
    "(crown|county|magistrates.?|high|supreme) court",
    "[a-z]* kommun",
    "[a-z]* (tingsratt|hovratt|forvaltningsratt)(en)?",
};

// Public web domains, matched at the end of a lower-cased host.
const char* const kPublicDomains[] = {
    R"(gob\.[a-z]{2})",       // Spanish-language governments
    R"(gov(\.[a-z]{2})?)",    // governments
    R"(gov\.scot)",           R"(gov\.wales)",
    R"(gouv\.fr)",            R"(admin\.ch)",        R"(bund\.de)",
    R"(gv\.at)",              R"(gc\.ca)",           R"(govt\.nz)",
    R"(europa\.eu)",
    R"(gencat\.cat)",         R"(euskadi\.eus)",     R"(juntadeandalucia\.es)",
    R"(xunta\.gal)",          R"(gva\.es)",          R"(comunidad\.madrid)",
    R"(sergas\.es)",          R"(osakidetza\.eus)",  // public health services
    R"(xtec\.cat)",                                  // Catalan public education
    R"(seg-social\.es)",      R"(agenciatributaria\.es)",
    R"(ac-[a-z0-9-]+\.fr)",   // French education authorities
    R"(ameli\.fr)",           R"(aphp\.fr)",
    R"(istruzione\.it)",
    R"((asl|ats)-[a-z0-9-]+\.it)",  // Italian regional health agencies
};

std::string Join(const char* const* pieces, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += '|';
    out += pieces[i];
  }
  return out;
}

// Starts of folded public-body names that end inside the next word.
const char* const kNameOpenings[] = {
    "department (?:of|for) [a-z]",
    "govern d.",
    "conselleria d.",
    "mairie d.",
};

// The bytes a match of piece must open with: those before its first
// operator, but one that the operator after it makes optional.
std::string_view LiteralStart(std::string_view piece) {
  size_t i = 0;
  while (i < piece.size() &&
         std::string_view("\\.[](){}|?*+^$").find(piece[i]) == std::string_view::npos) {
    ++i;
  }
  if (i > 0 && i < piece.size() &&
      std::string_view("?*{").find(piece[i]) != std::string_view::npos) {
    --i;
  }
  return piece.substr(0, i);
}

// What a match of a piece opens with, read once from the piece: one of the
// literals, or, anywhere, one of them held; any bytes when it cannot tell.
struct Opening {
  bool any = false;
  bool anywhere = false;  // after "[a-z]*"
  std::vector<std::string_view> literals;
  bool MayOpen(std::string_view folded) const {
    if (any) return true;
    for (std::string_view l : literals) {
      if (anywhere ? folded.find(l) != std::string_view::npos : folded.starts_with(l)) return true;
    }
    return false;
  }
  // The first bytes of a name it may open: every byte but where it opens
  // with literals that each have one.
  std::bitset<256> FirstBytes() const {
    std::bitset<256> out;
    for (std::string_view l : literals) {
      if (l.empty()) return out.set();
      out.set(static_cast<unsigned char>(l[0]));
    }
    return any || anywhere ? out.set() : out;
  }
};

// A piece opens with its literal start, or with one of its opening group's
// alternatives, or holds its literal after "[a-z]*". Groups are found by
// their brackets alone, so a piece with an escape, a class that may hold a
// bracket or a bar, or an alternative outside a group opens with any bytes.
Opening OpeningOf(std::string_view piece) {
  const Opening any{.any = true};
  if (piece.find('\\') != std::string_view::npos) return any;
  int depth = 0;
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == '[') {
      const size_t end = piece.find(']', i + 2);
      if (end == std::string_view::npos ||
          piece.substr(i, end - i).find_first_of("()|") != std::string_view::npos) {
        return any;
      }
      i = end;
      continue;
    }
    depth += piece[i] == '(' ? 1 : piece[i] == ')' ? -1 : 0;
    if (piece[i] == '|' && depth == 0) return any;
  }
  if (piece.starts_with("[a-z]*")) {
    return {.anywhere = true, .literals = {LiteralStart(piece.substr(6))}};
  }
  if (piece.starts_with('[')) return any;
  if (!piece.starts_with('(')) return {.literals = {LiteralStart(piece)}};
  size_t close = 1;
  for (int d = 1; close < piece.size(); ++close) {
    d += piece[close] == '(' ? 1 : piece[close] == ')' ? -1 : 0;
    if (d == 0) break;
  }
  if (close >= piece.size() ||
      (close + 1 < piece.size() &&
       std::string_view("?*{").find(piece[close + 1]) != std::string_view::npos)) {
    return any;
  }
  std::string_view group = piece.substr(1, close - 1);
  if (group.starts_with("?:")) group.remove_prefix(2);
  Opening out;
  int d = 0;
  for (size_t from = 0, i = 0;; ++i) {
    if (i == group.size() || (group[i] == '|' && d == 0)) {
      const Opening alt = OpeningOf(group.substr(from, i - from));
      if (alt.any || alt.anywhere) return any;
      out.literals.insert(out.literals.end(), alt.literals.begin(), alt.literals.end());
      if (i == group.size()) return out;
      from = i + 1;
    } else {
      d += group[i] == '(' ? 1 : group[i] == ')' ? -1 : 0;
    }
  }
}

// The pieces and openings, each with what a match of it opens with, and
// per first byte of a name (256 for the empty name) those that may open
// with it, found when a name first opens with the byte.
class StartPieces {
 public:
  StartPieces() {
    for (const char* p : kNamePieces) pieces_.emplace_back(p);
    for (const char* p : kNameOpenings) openings_.emplace_back(p);
  }

  // The expression of the pieces and openings that may open folded; null
  // when none may. Each is compiled when a name first asks for it.
  const RE2* For(std::string_view folded) const {
    const size_t b = folded.empty() ? 256 : static_cast<unsigned char>(folded[0]);
    Byte& byte = bytes_[b];
    std::call_once(byte.once, [&] {
      for (uint16_t i = 0; i < pieces_.size(); ++i) {
        if (b == 256 || pieces_[i].first.test(b)) byte.pieces.push_back(i);
      }
      for (uint16_t i = 0; i < openings_.size(); ++i) {
        if (b == 256 || openings_[i].first.test(b)) byte.openings.push_back(i);
      }
    });
    // The chosen pieces, then a mark, then the chosen openings, by index.
    std::u16string key;
    for (uint16_t i : byte.pieces) {
      if (pieces_[i].opening.MayOpen(folded)) key += static_cast<char16_t>(i);
    }
    const size_t mark = key.size();
    key += u'\xFFFF';
    for (uint16_t i : byte.openings) {
      if (openings_[i].opening.MayOpen(folded)) key += static_cast<char16_t>(i);
    }
    if (key.size() == 1) return nullptr;
    const std::lock_guard<std::mutex> lock(mu_);
    std::unique_ptr<const RE2>& re = compiled_[key];
    if (re == nullptr) {
      auto join = [](const std::vector<Piece>& all, std::u16string_view chosen) {
        std::string out;
        for (char16_t i : chosen) out += (out.empty() ? "" : "|") + std::string(all[i].text);
        return out;
      };
      const std::string pieces = join(pieces_, std::u16string_view(key).substr(0, mark));
      const std::string openings = join(openings_, std::u16string_view(key).substr(mark + 1));
      std::string alt = pieces.empty() ? "" : "(?:" + pieces + ")(?:[^a-z]|$)";
      if (!openings.empty()) alt += (alt.empty() ? "" : "|") + openings;
      re = std::make_unique<const RE2>("^(?:" + alt + ")");
    }
    return re.get();
  }

 private:
  struct Piece {
    explicit Piece(std::string_view p)
        : text(p), opening(OpeningOf(p)), first(opening.FirstBytes()) {}
    std::string_view text;
    Opening opening;
    std::bitset<256> first;
  };
  struct Byte {
    std::once_flag once;
    std::vector<uint16_t> pieces, openings;
  };
  std::vector<Piece> pieces_, openings_;
  mutable std::array<Byte, 257> bytes_;
  mutable std::mutex mu_;
  mutable std::unordered_map<std::u16string, std::unique_ptr<const RE2>> compiled_;
};

// A piece must be followed by the end of the name or by a character other
// than a to z, except where an opening already ends inside the next word.
// Matches start at the name's start, so only the pieces and openings that
// may open it are joined.
const RE2* NameStartRe(std::string_view folded) {
  static const StartPieces* all = new StartPieces;
  return all->For(folded);
}

const RE2& NameEndRe() {
  static const RE2 re("(?:^|[^a-z])(?:" + Join(kNameEndPieces, std::size(kNameEndPieces)) + ")$");
  return re;
}

// Words of private-sector names, folded.
const char* const kPrivateWords[] = {
    "care home",  "residencia",   "clinic",     "clinica",     "clinique",   "klinik",
    "hospital",   "pharmacy",     "farmacia",   "pharmacie",   "apotheke",   "dental",
    "dentist",    "church",       "iglesia",    "eglise",      "kirche",     "chiesa",
    "ministries", "evangelico",   "cafe",       "caffe",       "restaurant", "restaurante",
    "ristorante", "pizzeria",     "bar",        "hotel",       "hostal",     "shop",
    "tienda",     "therapy",      "terapia",    "practice",    "consulting", "consultores",
    "abogados",   "lawyers",      "asociacion", "association", "club",       "fundacion",
    "foundation", "propietarios", "arbitral",   "agriturismo",
};

// A private word between a character other than a to z (or the start) and
// another (or the end), as "(?:^|[^a-z])(?:words)(?:[^a-z]|$)" reads it.
// Beside a byte outside ASCII the expression is asked, as only it knows
// which such bytes make a character.
bool HasPrivateWord(std::string_view folded) {
  auto az = [](char c) { return c >= 'a' && c <= 'z'; };
  auto high = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  bool ask = false;
  for (std::string_view word : kPrivateWords) {
    for (size_t at = folded.find(word); at != std::string_view::npos;
         at = folded.find(word, at + 1)) {
      const size_t end = at + word.size();
      const bool before = at == 0 || !az(folded[at - 1]);
      const bool after = end == folded.size() || !az(folded[end]);
      if (!before || !after) continue;
      if ((at > 0 && high(folded[at - 1])) || (end < folded.size() && high(folded[end]))) {
        ask = true;
        continue;
      }
      return true;
    }
  }
  if (!ask) return false;
  static const RE2 re("(?:^|[^a-z])(?:" + Join(kPrivateWords, std::size(kPrivateWords)) +
                      ")(?:[^a-z]|$)");
  return RE2::PartialMatch(folded, re);
}

// Company forms that end a folded name, one letter at a time: "?" makes the
// letter before it optional and "_" stands for a blank (RE2's \s).
constexpr std::string_view kCompanyForms[] = {
    "s.?_?l.?", "s.?_?l.?u.?", "s.?_?a.?", "ltd.?", "limited", "plc", "llc",       "inc.?",
    "corp.?",   "gmbh",        "ag",       "kg",    "sarl",    "sas", "s.?p.?a.?", "s.?r.?l.?",
    "lda.?",    "ltda.?",      "ab",       "oy",    "bv",      "nv",
};

// The most bytes a company form takes.
constexpr size_t kLongestForm = [] {
  size_t most = 0;
  for (std::string_view form : kCompanyForms) {
    most = std::max(most,
                    form.size() - static_cast<size_t>(std::count(form.begin(), form.end(), '?')));
  }
  return most;
}();

// Whether form[i...] takes all of s[j...].
bool FormTakes(std::string_view form, size_t i, std::string_view s, size_t j) {
  if (i == form.size()) return j == s.size();
  const char f = form[i];
  const bool optional = i + 1 < form.size() && form[i + 1] == '?';
  const bool one = j < s.size() && (f == '_' ? isReSpace(s[j]) : s[j] == f);
  if (optional) return (one && FormTakes(form, i + 2, s, j + 1)) || FormTakes(form, i + 2, s, j);
  return one && FormTakes(form, i + 1, s, j + 1);
}

// A company form ends the name after its start, a blank or a comma, as
// "(?:^|[\s,])(?:forms)$" reads it.
bool EndsWithCompanyForm(std::string_view folded) {
  for (size_t at = 0; at < folded.size(); ++at) {
    if (at > 0 && !isReSpace(folded[at - 1]) && folded[at - 1] != ',') continue;
    if (folded.size() - at > kLongestForm) continue;
    for (std::string_view form : kCompanyForms) {
      if (FormTakes(form, 0, folded, at)) return true;
    }
  }
  return false;
}

const RE2& AcronymRe() {
  static const RE2 re(R"(\s\(([A-ZÀ-Þ][A-Za-zÀ-Þ]{1,9})\))");
  return re;
}

const RE2& PublicDomainRe() {
  static const RE2 re("(?:^|\\.)(?:" + Join(kPublicDomains, std::size(kPublicDomains)) + ")$");
  return re;
}

std::string_view Trim(std::string_view s, std::string_view chars) {
  size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

// The white-space separated fields of s.
std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, start = 0;
  bool in = false;
  while (i < s.size()) {
    auto r = base::utf8::Decode(s, i);
    bool space = runes::IsSpace(r.cp);
    if (space && in) out.push_back(s.substr(start, i - start));
    if (!space && !in) start = i;
    in = !space;
    i += r.len;
  }
  if (in) out.push_back(s.substr(start));
  return out;
}

std::string Collapse(std::string_view s) {
  std::string out;
  for (auto f : Fields(s)) {
    if (!out.empty()) out += ' ';
    out += f;
  }
  return out;
}

bool HostChar(unsigned char c) {
  if (c >= 0x80 || std::isalnum(c)) return true;
  return std::string_view("-._~!$&'()*+,;=:[]<>\"").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ValidPort(std::string_view p) {  // ":" then digits, or empty
  if (p.empty()) return true;
  if (p[0] != ':') return false;
  for (char c : p.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The host of an absolute URL without port or brackets; none on any parse
// error, the strict reading of a URL with an authority.
std::optional<std::string> URLHost(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  s = s.substr(0, s.find('#'));
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view scheme = s.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (unsigned char c : scheme) {
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::string_view rest = s.substr(colon + 1);
  rest = rest.substr(0, rest.find('?'));
  if (!rest.starts_with("//")) return std::nullopt;  // opaque: no host
  rest.remove_prefix(2);
  std::string_view auth = rest.substr(0, rest.find('/'));
  if (auth.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host;
  if (auth.starts_with('[')) {
    size_t close = auth.find(']');
    if (close == std::string_view::npos || !ValidPort(auth.substr(close + 1))) {
      return std::nullopt;
    }
    host = auth.substr(1, close - 1);
  } else {
    size_t c = auth.rfind(':');
    if (c != std::string_view::npos) {
      if (!ValidPort(auth.substr(c))) return std::nullopt;
      host = auth.substr(0, c);
    } else {
      host = auth;
    }
  }
  std::string out;
  for (size_t i = 0; i < host.size(); ++i) {
    unsigned char c = host[i];
    if (c == '%') {
      if (i + 2 >= host.size() || Unhex(host[i + 1]) < 0 || Unhex(host[i + 2]) < 0) {
        return std::nullopt;
      }
      int v = Unhex(host[i + 1]) * 16 + Unhex(host[i + 2]);
      if (v < 0x80 && host.substr(i, 3) != "%25") return std::nullopt;
      out.push_back(static_cast<char>(v));
      i += 2;
      continue;
    }
    if (!HostChar(c)) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

std::string PublicNameStartPattern() {
  return "^(?:(?:" + Join(kNamePieces, std::size(kNamePieces)) + ")(?:[^a-z]|$)|" +
         Join(kNameOpenings, std::size(kNameOpenings)) + ")";
}

bool PublicNameStart(std::string_view folded) {
  const RE2* start = NameStartRe(folded);
  return start != nullptr && RE2::PartialMatch(folded, *start);
}

bool IsPublicBody(std::string_view name) {
  std::string_view trimmed = runes::TrimSpace(Trim(runes::TrimSpace(name), "*"));
  if (kPublicAcronyms.contains(Trim(trimmed, "()"))) return true;
  std::string folded = Collapse(foldLower(trimmed));
  if (kHeadWords.contains(folded)) return true;
  if (!PublicNameStart(folded) && !RE2::PartialMatch(folded, NameEndRe())) {
    return false;
  }
  return !EndsWithCompanyForm(folded) && !HasPrivateWord(folded);
}

std::set<std::string> PublicAcronymsIn(std::string_view text) {
  std::set<std::string> out;
  std::string collapsed = Collapse(text);
  re2::StringPiece input(collapsed), m[2];
  size_t pos = 0;
  while (pos < collapsed.size() &&
         AcronymRe().Match(input, pos, collapsed.size(), RE2::UNANCHORED, m, 2)) {
    size_t start = m[0].data() - collapsed.data();
    pos = start + m[0].size();
    std::string_view acr(m[1].data(), m[1].size());
    size_t n = runes::Count(acr);
    // Walk the words before the match backwards, counting capitalised ones
    // and passing over short lower-case words (de, of, la).
    std::string_view before(collapsed.data(), start);
    size_t counted = 0, leftmost = std::string_view::npos;
    size_t end = before.size();
    while (counted < n && end > 0) {
      size_t sp = before.rfind(' ', end - 1);
      size_t b = (sp == std::string_view::npos) ? 0 : sp + 1;
      std::string_view word = before.substr(b, end - b);
      end = (sp == std::string_view::npos) ? 0 : sp;
      if (word.empty()) continue;
      std::string_view stripped = Trim(word, ",;:");
      if (runes::StartsUpper(stripped)) {
        ++counted;
        leftmost = b;
      } else if (runes::Count(stripped) > 3) {
        break;
      }
    }
    if (counted != n || leftmost == std::string_view::npos) continue;
    std::string_view candidate = before.substr(leftmost);
    std::string initials;
    for (auto w : Fields(candidate)) {
      if (runes::StartsUpper(w)) initials += w.substr(0, base::utf8::Decode(w, 0).len);
    }
    if (foldLower(initials) == foldLower(acr) && IsPublicBody(candidate)) out.emplace(acr);
  }
  return out;
}

bool IsPublicURL(std::string_view url, const std::set<std::string>& acronyms) {
  std::string_view s = runes::TrimSpace(url);
  if (s.find('@') != std::string_view::npos) return false;
  std::string full = s.find("://") == std::string_view::npos ? "http://" + std::string(s)
                                                              : std::string(s);
  auto host = URLHost(full);
  if (!host || host->empty()) return false;
  std::string lower = runes::Lower(*host);
  if (RE2::PartialMatch(lower, PublicDomainRe())) return true;
  size_t last = lower.rfind('.');
  if (last == std::string::npos || last == 0) return false;  // fewer than two labels
  size_t prev = lower.rfind('.', last - 1);
  size_t b = prev == std::string::npos ? 0 : prev + 1;
  std::string label = runes::Upper(std::string_view(lower).substr(b, last - b));
  return acronyms.contains(label) || kPublicAcronyms.contains(label);
}

}  // namespace velisk::lite
