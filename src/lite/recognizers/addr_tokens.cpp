/*
 * Cuts a stretch of text into word, number and punctuation tokens and reads address parts from the
 * list by index. The cutter fills a reusable list in which each token views its text and its
 * lower-case key. The parsers build on one another: name runs feed towns, towns and postcodes feed
 * the tails and whole postcode lines, and house numbers ask both whether a number is really a
 * postcode. They answer with the index of the last token taken, so a caller goes on from the next
 * one. The walk in address.cpp relies on the same character rules to pass over lines without
 * cutting them.
 */
#include "lite/recognizers/addr_tokens.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "base/utf8.h"
#include "lite/recognizers/ascii_lower.h"
#include "lite/recognizers/key_set.h"
#include "lite/text/runes.h"
#include "lite/text/short_bytes.h"

namespace velisk::lite {

namespace {

// Matched against keys, so entries are in lower case and have no trailing dot. An article joined
// to its name, such as "d'alsace", is one token and is caught by ElidedArticle instead.
const KeySet kConnectors = {
    "de",  "del", "la",  "las",   "los",   "el",    "dels",  "les", "l'",   "d'",   "da",  "do",
    "dos", "das", "di",  "della", "dei",   "degli", "delle", "du",  "des",  "le",   "y",   "i",
    "e",   "der", "den", "dem",   "von",   "zu",    "of",    "the", "sur",  "sous", "lès", "a",
    "am",  "im",  "an",  "san",   "santa", "são",   "st",    "ste", "upon",
};

// "No." and "Nº." need no entries of their own, since the key has lost its trailing dots; the dot
// inside "n.º" stays.
const KeySet kNumberWords = {
    "nº", "n.º", "no", "n", "núm", "num", "número", "numero", "nr", "nro", "n°",
};

// Floor, door, unit and number words.
const KeySet kDetailWords = {
    "izq",      "izquierda", "dcha",        "drcha",
    "derecha",  "bajo",      "bajos",       "baixos",
    "pral",     "principal", "entlo",       "entresuelo",
    "ático",    "atico",     "piso",        "puerta",
    "pta",      "escalera",  "esc",         "portal",
    "bloque",   "bl",        "planta",      "local",
    "apt",      "apto",      "apartamento", "suite",
    "ste",      "unit",      "flat",        "floor",
    "fl",       "bis",       "ter",         "andar",
    "sala",     "lote",      "casa",        "km",
    "s/n",      "sn",        "número",      "numero",
    "núm",      "num",       "nº",          "n.º",
    "no",       "n",         "nr",          "esq",
    "dto",      "dir",       "esquerdo",    "direito",
    "loja",     "cave",      "r/c",         "rc",
    "porta",    "pis",       "1r",          "2n",
    "3r",       "4t",        "int",         "interno",
    "scala",    "sc",        "piano",       "app",
    "étage",    "etage",     "bât",         "bat",
    "bâtiment", "escalier",  "tür",         "whg",
    "og",       "eg",        "vån",         "lgh",
    "tr",       "rear",      "upper",       "lower",
    "ground",   "depto",     "dpto",        "departamento",
    "mz",       "manzana",   "lt",          "edif",
    "edificio", "torre",     "pte",         "ote",
    "nte",      "x",         "fundos",      "bloco",
    "conjunto", "cj",        "sobrado",     "terra",
    "entresòl", "entresol",  "sobreàtic",   "sobreatic",
    "àtic",     "parcela",   "nave",
};

// A match here is not enough: addrNeighborhoodAfter also wants a full stop or a key of more than
// four bytes, so "Col." and "Colonia" count but a bare "col" does not.
const KeySet kNeighborhoodWords = {
    "col",    "colonia", "fracc",       "fraccionamiento", "barrio",
    "bairro", "unidad",  "residencial", "ejido",
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsCap(char c) { return c >= 'A' && c <= 'Z'; }
// Stands in for the word characters of \b, so it covers ASCII alone and includes the underscore.
bool IsAsciiWord(char c) { return IsDigit(c) || IsCap(c) || (c >= 'a' && c <= 'z') || c == '_'; }

// The range test relies on ICU numbering its five letter categories in a row, from upper case to
// other letter.
bool IsLetter(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  const int8_t t = u_charType(static_cast<UChar32>(cp));
  return t >= U_UPPERCASE_LETTER && t <= U_OTHER_LETTER;
}

// Lets a decomposed accent, such as e followed by U+0301, stay inside its word.
bool IsMark(char32_t cp) {
  if (cp < 0x80) return false;
  const int8_t t = u_charType(static_cast<UChar32>(cp));
  return t == U_NON_SPACING_MARK || t == U_ENCLOSING_MARK || t == U_COMBINING_SPACING_MARK;
}

// Past the end the result is code point 0 with length 0: it is no letter, and adding its length
// moves nothing, so callers need no bounds check.
base::utf8::Rune RuneAt(std::string_view s, size_t i) {
  if (i >= s.size()) return {0, 0};
  const auto c = static_cast<unsigned char>(s[i]);
  return c < 0x80 ? base::utf8::Rune{c, 1} : base::utf8::Decode(s, i);
}

// The ASCII bytes that go on a word: letters, apostrophes, hyphens and dots.
const std::array<bool, 128> kAsciiWordPart = [] {
  std::array<bool, 128> t{};
  for (int c = 0; c < 128; ++c) {
    // Must accept the same ASCII characters as addrWordGoesOn; otherwise where a word ends would
    // depend on which of the two tests WordEnd used.
    t[c] = IsLetter(static_cast<char32_t>(c)) || c == '\'' || c == '-' || c == '.';
  }
  return t;
}();

}  // namespace

bool addrWordGoesOn(char32_t cp) {
  return IsLetter(cp) || IsMark(cp) || cp == '\'' || cp == U'’' || cp == U'º' || cp == U'ª' ||
         cp == '-' || cp == '.';
}

// Narrower than addrWordGoesOn: an apostrophe, hyphen, full stop or combining mark may continue a
// word but not start one, so "-Mayor" gives a punctuation token and then a word.
bool addrWordOpens(char32_t cp) { return IsLetter(cp) || cp == U'º' || cp == U'ª'; }

namespace {

// The end of the word that starts at p of s with a character of len bytes.
[[gnu::always_inline]] inline size_t WordEnd(std::string_view s, size_t p, size_t len) {
  // The first character is taken on trust, so the caller must have checked that a word may open at
  // p.
  const size_t n = s.size();
  size_t e = p + len;
  while (e < n) {
    if (const auto b = static_cast<unsigned char>(s[e]); b < 0x80) {
      if (!kAsciiWordPart[b]) break;
      ++e;
      continue;
    }
    const base::utf8::Rune x = base::utf8::Decode(s, e);
    if (!addrWordGoesOn(x.cp)) break;
    e += x.len;
  }
  return e;
}

// The end of the token that starts at p of s, or 0 when none starts there,
// and its kind. Tokens, tried in this order at each position:
//   \b[A-Z]{1,2}\d[A-Z\d]?\b         a UK postcode half (ASCII boundaries): 'w'
//   \d+(?:\.?[ºª°]|\p{L}{1,2})?       a number with its ordinal or letters: 'n'
//   [sS]/[nN]\.?  [cC]/              'w'
//   [\p{L}ºª][\p{L}\p{M}'’ºª\-\.]*    a word: 'w'
//   [,·\-–/()|:;]                    punctuation: 'p'
// Written out by hand: one expression call per token cost more than the walk.
size_t TokenEnd(std::string_view s, size_t p, char& kind) {
  const size_t n = s.size();
  // Reads past the end give a NUL, which is no digit, capital or word character, so the
  // look-aheads below need no checks of their own.
  auto at = [&](size_t i) { return i < n ? s[i] : '\0'; };
  const char c = s[p];
  kind = 'w';
  // Most tokens: a word that opens with a lower-case letter none of the
  // shapes before it starts with (the caller may take these itself).
  if (c >= 'a' && c <= 'z' && c != 's' && c != 'c') return WordEnd(s, p, 1);
  if (IsCap(c) && (p == 0 || !IsAsciiWord(s[p - 1]))) {
    // Two capitals are tried before one. "SW1A" has its digit at d = p + 2 and ends at d + 2; "M1"
    // fails with two and ends at d + 1 with one. "AB123" fits neither, as a digit follows each
    // possible end, and falls through to the word "AB" and the number "123".
    for (size_t caps = 2; caps >= 1; --caps) {
      const size_t d = p + caps;
      if ((caps == 2 && !IsCap(at(p + 1))) || !IsDigit(at(d))) continue;
      const bool more = IsCap(at(d + 1)) || IsDigit(at(d + 1));
      if (more && !IsAsciiWord(at(d + 2))) return d + 2;
      if (!IsAsciiWord(at(d + 1))) return d + 1;
    }
  }
  auto ordinal = [&](size_t i) {  // º, ª or °
    // All three signs are two bytes in UTF-8 and share the lead byte C2, which is why the caller
    // adds 2.
    return at(i) == '\xC2' && (at(i + 1) == '\xBA' || at(i + 1) == '\xAA' || at(i + 1) == '\xB0');
  };
  if (IsDigit(c)) {
    kind = 'n';
    size_t q = p;
    while (IsDigit(at(q))) ++q;
    // The full stop is stepped over only to look for an ordinal: "3.º" is one token, while "12."
    // ends before its dot.
    const size_t o = at(q) == '.' ? q + 1 : q;
    if (ordinal(o)) return o + 2;
    const base::utf8::Rune a = RuneAt(s, q);
    if (!IsLetter(a.cp)) return q;
    const base::utf8::Rune b = RuneAt(s, q + a.len);
    // At most two letters are taken, so "12bis" becomes the number "12bi" and the word "s". The
    // street screen in address.cpp allows for letters lost to a number this way.
    return q + a.len + (IsLetter(b.cp) ? b.len : 0);
  }
  // Has to come before the general word rule, which would stop at the slash and leave "s" by
  // itself. The optional dot is taken too and later cut from the key, so "S/N." also has the key
  // "s/n".
  if ((c == 's' || c == 'S') && at(p + 1) == '/' && (at(p + 2) == 'n' || at(p + 2) == 'N')) {
    return p + (at(p + 3) == '.' ? 4 : 3);
  }
  // The slash stays in the token, and so in the key, because the list of street types holds "c/"
  // with it.
  if ((c == 'c' || c == 'C') && at(p + 1) == '/') return p + 2;
  const base::utf8::Rune r = RuneAt(s, p);
  if (addrWordOpens(r.cp)) return WordEnd(s, p, r.len);
  // Set before the character is known to be punctuation, so kind means nothing when the result is
  // 0.
  kind = 'p';
  switch (r.cp) {
    case ',':
    case U'·':
    case '-':
    case U'–':
    case '/':
    case '(':
    case ')':
    case '|':
    case ':':
    case ';':
      return p + r.len;
    default:
      return 0;
  }
}

// How a token that opens with an ASCII byte is cut: none opens there
// (blanks, full stops, quotes and other symbols), a letter, a single
// punctuation mark, or anything else (digits) by TokenEnd. An ASCII byte
// starts a token or not whatever follows it.
enum class Opens : uint8_t { None, Letter, Mark, Other };
// Filled by asking TokenEnd about each byte alone, so the table follows any change to the token
// shapes.
const std::array<Opens, 128> kAsciiOpens = [] {
  std::array<Opens, 128> t{};
  for (int c = 0; c < 128; ++c) {
    const char ch = static_cast<char>(c);
    char kind;
    const bool none = TokenEnd(std::string_view(&ch, 1), 0, kind) == 0;
    // The test for no token must come first, because TokenEnd leaves kind at 'p' for those bytes
    // as well.
    t[c] = none           ? Opens::None
           : IsLetter(ch) ? Opens::Letter
           : kind == 'p'  ? Opens::Mark
                          : Opens::Other;
  }
  return t;
}();

}  // namespace

bool addrAsciiOpensToken(char c) {
  // The range test guards the look-up, as the table has only 128 entries; a byte beyond ASCII
  // gives false even where a letter starts with it.
  return static_cast<unsigned char>(c) < 0x80 &&
         kAsciiOpens[static_cast<unsigned char>(c)] != Opens::None;
}

namespace {

// The first byte of s at or after i that is not ASCII, or s.size(): eight
// bytes at a time up to the word that holds it.
size_t NextHigh(std::string_view s, size_t i) {
  while (i + 8 <= s.size() && (loadBytes64(s.data() + i) & (kEachByte * 0x80)) == 0) i += 8;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

bool AllDigits(std::string_view s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Signed, so that parsers can step to i - 1 or below and compare without wrapping round.
int Size(const addrToks& t) { return static_cast<int>(t.size()); }

bool IsWord(const addrToks& t, int i) { return addrHas(t, i) && t[i].kind == 'w'; }
bool IsNumber(const addrToks& t, int i) { return addrHas(t, i) && t[i].kind == 'n'; }
bool IsCapital(const addrToks& t, int i) { return addrHas(t, i) && t[i].capital(); }

bool IsConnectorWord(const addrToks& t, int i) {
  return IsWord(t, i) && kConnectors.contains(t[i].key);
}

bool HasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Lowering keeps the apostrophe as written, so both the straight and the curly form are asked for.
bool ElidedArticle(std::string_view key) {
  return HasPrefix(key, "l'") || HasPrefix(key, "d'") || HasPrefix(key, "l’") ||
         HasPrefix(key, "d’");
}

bool HasApostrophe(std::string_view key) {
  return key.find('\'') != std::string_view::npos || key.find("’") != std::string_view::npos;
}

}  // namespace

bool addrFiveDigits(std::string_view s) { return AllDigits(s, 5); }
bool addrFourDigits(std::string_view s) { return AllDigits(s, 4); }

// Case matters, so pass raw and not key. "SW1A" and "M1" fit; "ABC1" does not, since the scan
// stops after two capitals and finds no digit.
bool addrUKOutward(std::string_view s) {
  // [A-Z]{1,2}\d[A-Z\d]?
  size_t i = 0;
  while (i < s.size() && i < 2 && IsCap(s[i])) ++i;
  if (i == 0 || i >= s.size() || !IsDigit(s[i])) return false;
  ++i;
  if (i < s.size() && (IsCap(s[i]) || IsDigit(s[i]))) ++i;
  return i == s.size();
}

// "1AA" reaches this as a number token, because a number takes up to two letters after its digits.
bool addrUKInward(std::string_view s) {
  return s.size() == 3 && IsDigit(s[0]) && IsCap(s[1]) && IsCap(s[2]);
}

bool addrTwoCapitals(std::string_view s) { return s.size() == 2 && IsCap(s[0]) && IsCap(s[1]); }

bool addrIsConnector(std::string_view key) { return kConnectors.contains(key); }
bool addrIsNumberWord(std::string_view key) { return kNumberWords.contains(key); }
// "C.P." is covered by "c.p", as only the trailing dots are cut from a key.
bool addrIsPostcodeWord(std::string_view key) {
  return key == "cep" || key == "c.p" || key == "cp";
}

addrToks addrTokens(std::string_view text, size_t start, size_t end) {
  addrToks out;
  addrTokensInto(text, start, end, out);
  return out;
}

// Ends the use of whatever out held before: its tokens are overwritten, and views of their keys
// may dangle once the key storage grows or the spare strings are cleared.
void addrTokensInto(std::string_view text, size_t start, size_t end, addrToks& out) {
  // Tokens are overwritten in place and the keys' room is kept. A key is
  // written where its token lies in the line, one byte for each; one whose
  // lower case takes other bytes is kept among others, whose strings stay
  // where they are once all are made (a move of the list keeps them too).
  std::vector<addrTok>& toks = out.toks_;
  std::vector<char>& keys = out.keys_;
  size_t n = 0;
  // Reset before the early return, so that an empty range leaves an empty list and not the
  // previous line's tokens.
  out.n_ = 0;
  if (end > text.size()) end = text.size();
  if (start >= end) return;
  // Starts at the beginning of the text and not at start. Positions then need no shifting, and
  // TokenEnd can look at the byte before the first token for its word boundary.
  const std::string_view line = text.substr(0, end);
  addrTok* made = toks.data();
  size_t have = toks.size();
  const size_t room = end - start;
  // Sized before any key is made, since growing it later would move the bytes that earlier keys
  // point to.
  if (keys.size() < room) keys.resize(room);
  const bool ascii = lowerAsciiBytes(line.substr(start), keys.data());
  std::vector<std::string>& others = out.others_;
  others.clear();
  size_t pos = start;
  size_t high = ascii ? end : NextHigh(line, start);  // the first byte not ASCII from pos on
  while (pos < end) {
    const auto c = static_cast<unsigned char>(line[pos]);
    char kind = 'w';
    size_t e;
    if (c < 0x80) {
      // Most tokens are words that open with an ASCII letter followed by a
      // byte none of the other shapes needs there (a capital, a digit or a
      // slash), and single punctuation marks.
      const Opens opens = kAsciiOpens[c];
      if (opens == Opens::None) {
        ++pos;
        continue;
      }
      // "C/", "s/n", "M1" and "SW1A" all differ from a plain word in their second byte, so this
      // one look decides whether TokenEnd has to be asked.
      const char d = pos + 1 < end ? line[pos + 1] : '\0';
      if (opens == Opens::Mark) {
        kind = 'p';
        e = pos + 1;
      } else if (opens == Opens::Letter && !IsCap(d) && !IsDigit(d) && d != '/') {
        e = WordEnd(line, pos, 1);
      } else {
        e = TokenEnd(line, pos, kind);
      }
    } else if (e = TokenEnd(line, pos, kind); e == 0) {
      // Not a token start: skip the character (an invalid byte alone).
      const base::utf8::Rune r = base::utf8::Decode(line, pos);
      pos += r.cp == base::utf8::kReplacement ? 1 : r.len;
      continue;
    }
    if (n == have) {
      // Resizing moves the tokens, so made and have are read again. Keys are not affected, as
      // their bytes live in another buffer.
      toks.resize(std::max<size_t>(16, 2 * have));
      made = toks.data();
      have = toks.size();
    }
    addrTok& tok = made[n++];
    tok.s = static_cast<int>(pos);
    tok.e = static_cast<int>(e);
    tok.raw = std::string_view(line.data() + pos, e - pos);
    tok.kind = kind;
    // A UK postcode half such as "SW1A" is of kind 'w' and therefore counts as a capitalised word;
    // parsers that walk names have to test for it themselves.
    tok.upper = kind == 'w' && (c < 0x80 ? IsCap(tok.raw[0]) : runes::StartsUpper(tok.raw));
    // The key buffer begins at start, so with start 100 a token at 104 has its key at byte 4.
    tok.key = std::string_view(keys.data() + (pos - start), e - pos);
    tok.dot = false;
    // Searched again only once the walk has passed the last find, so the line is scanned for such
    // bytes once and not per token.
    if (high < pos) high = NextHigh(line, pos);
    if (high < e && !lowerLatin1(tok.raw, keys.data() + (pos - start))) {
      tok.key = {};  // none is empty else: set below from others
      // No view is taken yet: a later push_back may move the strings, and the bytes of a short one
      // move with it.
      others.push_back(runes::Lower(tok.raw));
    } else if (kind == 'w' && tok.key.back() == '.') {
      // A word never opens with a dot, so cutting dots cannot empty its key. An empty key
      // therefore marks only the tokens that wait for a string from others.
      tok.dot = true;
      while (tok.key.ends_with('.')) tok.key.remove_suffix(1);
    }
    pos = e;
  }
  out.n_ = n;
  if (others.empty()) return;
  auto other = others.begin();
  for (addrTok& tok : std::span(made, n)) {
    if (!tok.key.empty()) continue;
    // The strings were added in token order, so one iterator pairs each empty key with its own.
    tok.key = *other++;
    if (tok.kind == 'w' && tok.key.ends_with('.')) {
      tok.dot = true;
      while (tok.key.ends_with('.')) tok.key.remove_suffix(1);
    }
  }
}

bool addrAcronym(std::string_view s) {
  size_t n = runes::Count(s);
  if (n < 2 || n > 4) return false;
  // The second test turns away text without case, such as "123", which equals its own upper case.
  return runes::Upper(s) == s && runes::Lower(s) != s;
}

// first may lie past the end, which gives a count of 0, but must not be negative, as the loop
// reads t[j] unchecked. Connectors and inner numbers are walked over without moving end, so "Plaza
// de la" ends after "Plaza".
addrRun addrNameRun(const addrToks& t, int first) {
  addrRun run{first, 0};
  int limit = std::min(first + 7, Size(t));
  for (int j = first; j < limit; ++j) {
    // Needed because the first half, as in "London SW1A 1AA", is a capitalised word and would
    // otherwise be counted into the name.
    if (run.count >= 1 && addrUKOutward(t[j].raw) && addrHas(t, j + 1) &&
        addrUKInward(t[j + 1].raw)) {
      break;  // a UK postcode follows the name
    }
    if (t[j].capital()) {
      ++run.count;
      run.end = j + 1;
      continue;
    }
    // In "Roma y CDMX" the run stops after "Roma"; in "EEUU y CDMX" it goes on, as the word before
    // the connector is an acronym too.
    if (IsConnectorWord(t, j) && run.count >= 1 && addrHas(t, j + 1) && addrAcronym(t[j + 1].raw) &&
        !(addrHas(t, j - 1) && addrAcronym(t[j - 1].raw))) {
      break;
    }
    if (IsWord(t, j) && (kConnectors.contains(t[j].key) || ElidedArticle(t[j].key))) {
      // Counts a name glued to its article even in lower case, while a bare "d'" of two bytes is
      // passed like any connector.
      if (HasApostrophe(t[j].key) && t[j].key.size() >= 3) {  // d'Alsace
        ++run.count;
        run.end = j + 1;
      }
      continue;
    }
    // With nothing counted yet, a capital must follow the connector, so "5 de Mayo" goes on but "5
    // de mayo" stops the run at the number.
    if (IsNumber(t, j) && IsConnectorWord(t, j + 1) && (run.count >= 1 || IsCapital(t, j + 2))) {
      continue;  // Calle 5 de Mayo
    }
    break;
  }
  return run;
}

std::optional<int> addrNumberAt(const addrToks& t, int i) {
  if (addrIs(t, i, ",")) ++i;
  if (IsWord(t, i) && kNumberWords.contains(t[i].key)) ++i;
  if (IsNumber(t, i) && t[i].raw.size() < 7) {
    auto p = addrPostcodeAt(t, i);
    // In "Calle Mayor, 28001 Madrid" the number reads as a postcode with a town behind it, so the
    // street has no house number. Without a town, or with three characters or fewer, it is still
    // taken as one.
    if (p && t[i].raw.size() > 3 && addrTownAt(t, *p + 1)) return std::nullopt;
    return i;
  }
  if (addrHas(t, i) && (t[i].key == "s/n" || t[i].key == "sn")) return i;
  return std::nullopt;
}

std::optional<int> addrPostcodeAt(const addrToks& t, int i) {
  if (!addrHas(t, i)) return std::nullopt;
  const std::string_view k = t[i].key;
  if (addrIsPostcodeWord(k) && addrHas(t, i + 1)) {
    // Steps over a label, as in "CP: 28001". Both steps are checked to stay inside the list, so
    // t[i] below is valid.
    i += (addrIs(t, i + 1, ":") && addrHas(t, i + 2)) ? 2 : 1;
  }
  const addrTok& tok = t[i];
  if (tok.kind == 'n' && (addrFiveDigits(tok.raw) || addrFourDigits(tok.raw))) {
    // The hyphen must touch the first number, which keeps "1000 - 001" from being read as one
    // postcode; the first number then stands alone.
    if (addrHas(t, i + 2) && t[i + 1].raw == "-" && t[i + 1].s == tok.e && IsNumber(t, i + 2) &&
        t[i + 2].raw.size() == 3) {
      return i + 2;  // 1000-001, 01310-100
    }
    return i;
  }
  // Takes a postcode written in two groups, such as "114 55", which the tokenizer cuts into two
  // numbers.
  if (AllDigits(tok.raw, 3) && addrHas(t, i + 1) && AllDigits(t[i + 1].raw, 2)) return i + 1;
  if (addrUKOutward(tok.raw) && addrHas(t, i + 1) && addrUKInward(t[i + 1].raw)) return i + 1;
  return std::nullopt;
}

std::optional<int> addrTownAt(const addrToks& t, int i) {
  addrRun run = addrNameRun(t, i);
  if (run.count == 0) return std::nullopt;
  int k = run.end;
  if (addrHas(t, k + 2) && t[k].raw == "(" && t[k + 1].capital() && t[k + 2].raw == ")") {
    return k + 2;  // Sevilla (Sevilla)
  }
  if (addrHas(t, k + 1) && (t[k].raw == "-" || t[k].raw == "–") && addrTwoCapitals(t[k + 1].raw)) {
    return k + 1;  // Lyon - FR
  }
  if (addrHas(t, k + 1) && t[k].raw == "," && t[k + 1].capital() && t[k + 1].dot &&
      runes::Count(t[k + 1].key) <= 5) {
    // "Monterrey, N. L." has a one-letter abbreviation with the next capital one byte after it, so
    // both are taken. "Guadalajara, Jal." stops at k + 1.
    if (runes::Count(t[k + 1].key) == 1 && IsCapital(t, k + 2) && t[k + 2].s == t[k + 1].e + 1 &&
        runes::Count(t[k + 2].key) <= 4) {
      return k + 2;
    }
    return k + 1;
  }
  return k - 1;
}

// An i of -1 asks about the whole line. The capitalised word must be the very last token:
// punctuation after it makes the answer false.
bool addrLineEnds(const addrToks& t, int i) {
  int n = Size(t);
  for (int j = std::max(i + 1, 0); j < n; ++j) {
    if (t[j].kind == 'p') continue;
    if (j == n - 1 && t[j].capital()) continue;  // a country after the town
    return false;
  }
  return true;
}

int addrDetailsAfter(const addrToks& t, int last) {
  int result = last;
  int items = 0;
  for (int j = last + 1; addrHas(t, j) && items < 8; ++j) {
    const addrTok& tok = t[j];
    // Passed without moving result, so a comma that no detail follows stays outside the address.
    if (tok.raw == "," || tok.raw == "/") continue;
    if (tok.raw == "-" || (tok.kind == 'w' && tok.key == "y")) {
      // The joined part must follow within one byte and be short. Only the joiner is taken here;
      // the next turn of the loop judges the part itself.
      if (addrHas(t, j + 1) && t[j + 1].s <= tok.e + 1 &&
          ((IsNumber(t, j + 1) && t[j + 1].raw.size() <= 4) ||
           (t[j + 1].capital() && runes::Count(t[j + 1].key) == 1))) {
        result = j;  // 5-7, 3 y B
        ++items;
        continue;
      }
    }
    // The postcode test keeps four plain digits, or the first group of "114 55", out of the
    // details, so they are left for addrPostcodeTownAfter.
    bool detail = (tok.kind == 'n' && tok.raw.size() < 5 && !addrPostcodeAt(t, j)) ||
                  (tok.kind == 'w' && kDetailWords.contains(tok.key)) ||
                  (tok.capital() && runes::Count(tok.key) == 1);
    if (!detail) break;
    result = j;
    ++items;
  }
  return result;
}

int addrNeighborhoodAfter(const addrToks& t, int last) {
  int j = addrIs(t, last + 1, ",") ? last + 2 : last + 1;
  if (IsWord(t, j) && kNeighborhoodWords.contains(t[j].key) && (t[j].dot || t[j].key.size() > 4)) {
    addrRun run = addrNameRun(t, j + 1);
    if (run.count >= 1) return run.end - 1;  // Col. Roma
  }
  if (addrIs(t, last + 1, "-") || addrIs(t, last + 1, "–")) {
    addrRun run = addrNameRun(t, last + 2);
    // After a dash only a name of one to three counted words with a comma behind it is taken;
    // otherwise last is returned and the name is left to the caller's next step.
    if (run.count >= 1 && run.count <= 3 && addrIs(t, run.end, ",")) return run.end - 1;
  }
  return last;
}

std::optional<int> addrPostcodeTownAfter(const addrToks& t, int i) {
  auto separator = [](std::string_view raw) {
    return raw.find_first_of(",-|") != std::string_view::npos ||
           raw.find("·") != std::string_view::npos || raw.find("–") != std::string_view::npos;
  };
  while (addrHas(t, i) && t[i].kind == 'p' && separator(t[i].raw)) ++i;
  if (auto p = addrPostcodeAt(t, i)) {
    if (auto town = addrTownAt(t, *p + 1)) return town;
    if (addrIs(t, *p + 1, ",")) {
      if (auto town = addrTownAt(t, *p + 2)) return town;
    }
    // Without a town, a postcode stands alone only if it has five digits or spans several tokens,
    // a label included. Four digits alone give nothing.
    if (*p > i || addrFiveDigits(t[i].raw)) return p;
    return std::nullopt;
  }
  addrRun run = addrNameRun(t, i);
  if (run.count == 0) return std::nullopt;
  int c = run.end;
  // addrTownAt reaches run.end or beyond only when it took a tail such as "(Sevilla)" or ", Jal.",
  // and the postcode is then looked for after that tail.
  if (auto town = addrTownAt(t, i); town && *town >= run.end) c = *town + 1;
  int j = addrIs(t, c, ",") ? c + 1 : c;
  if (addrHas(t, j) && addrTwoCapitals(t[j].raw)) ++j;  // a state code
  if (auto p = addrPostcodeAt(t, j)) {
    // "Madrid 2024" is refused, as nothing but a name comes before the four digits; a comma or a
    // state code in between lets them pass.
    if (j == c && *p == j && addrFourDigits(t[j].raw)) return std::nullopt;
    return p;
  }
  return std::nullopt;
}

// MayBePostcodeLineOpening in address.cpp turns lines away by these same needs, the limit of nine
// tokens among them. Loosen a rule here and the screen there must follow, or such lines may never
// be cut.
std::optional<addrSpan> addrPostcodeLine(const addrToks& t) {
  int n = Size(t);
  if (n < 2 || n > 9) return std::nullopt;
  if (auto p = addrPostcodeAt(t, 0)) {
    if (*p == 0 && addrFourDigits(t[0].raw)) return std::nullopt;
    int at = (addrHas(t, *p + 1) && t[*p + 1].raw == ",") ? *p + 2 : *p + 1;
    if (auto town = addrTownAt(t, at); town && addrLineEnds(t, *town)) {
      return addrSpan{t[0].s, t[*town].e};
    }
  }
  if (t[0].capital()) {
    if (auto p = addrPostcodeTownAfter(t, 0); p && addrLineEnds(t, *p)) {
      for (int j = 0; j <= *p; ++j) {
        // A line that opens with the town needs this stronger sign: "Springfield, IL 62704" passes
        // by its state code, while "Madrid 28001" does not.
        if (addrTwoCapitals(t[j].raw) || addrUKInward(t[j].raw)) return addrSpan{t[0].s, t[*p].e};
      }
    }
  }
  return std::nullopt;
}

// Looser than addrPostcodeLine, as text may follow the town and a postcode may stand alone.
// BlockOf uses it for lines below a street already found.
bool addrStartsWithPostcode(const addrToks& t) {
  if (addrPostcodeLine(t)) return true;
  auto p = addrPostcodeAt(t, 0);
  return p && (addrTownAt(t, *p + 1) || addrLineEnds(t, *p));
}

}  // namespace velisk::lite
