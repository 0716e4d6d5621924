/*
 * Decides whether a cell merely says that a value is absent, in the wordings of several languages.
 * IsPlaceholder first settles the cases that need no word list, then reduces the cell with
 * foldPlaceholder and compares the result with the short codes and the word table. Codes that
 * could be ordinary abbreviations need a slash in the original text, so both the raw and the
 * folded forms are kept to the end. A final check gives way to real names that happen to be
 * spelled like a listed word.
 */
#include "tabular/placeholder.h"

#include <array>
#include <set>
#include <vector>

#include <unicode/uchar.h>

#include "base/utf8.h"
#include "lite/lexicon/name_stats.h"
#include "tabular/header.h"
#include "tabular/text.h"

namespace velisk::tabular {

namespace {

// Entries are compared with the output of foldPlaceholder and must have its shape: lower case,
// accents folded, punctuation gone and one space between words, as in "entfallt" and "neant". A
// phrase made up of single letters would have to be entered without spaces, because folding joins
// them.
const std::set<std::string, std::less<>>& PlaceholderWords() {
  static const std::set<std::string, std::less<>> words = {"tbd",
                                                           "tba",
                                                           "x",
                                                           "xx",
                                                           "xxx",
                                                           "nil",
                                                           "null",
                                                           "none",
                                                           "void",
                                                           "not applicable",
                                                           "not available",
                                                           "unknown",
                                                           "no data",
                                                           "none given",
                                                           "not known",
                                                           "not provided",
                                                           "no name",
                                                           "pending",
                                                           "blank",
                                                           "empty",
                                                           "missing",
                                                           "no aplica",
                                                           "no procede",
                                                           "no consta",
                                                           "no disponible",
                                                           "sin datos",
                                                           "sin dato",
                                                           "sin nombre",
                                                           "sin informacion",
                                                           "ninguno",
                                                           "ninguna",
                                                           "nadie",
                                                           "desconocido",
                                                           "desconocida",
                                                           "no tiene",
                                                           "no hay",
                                                           "pendiente",
                                                           "vacio",
                                                           "no",
                                                           "nada",
                                                           "sin especificar",
                                                           "no especificado",
                                                           "no informado",
                                                           "no aplicable",
                                                           "sense dades",
                                                           "cap",
                                                           "desconegut",
                                                           "desconeguda",
                                                           "no en te",
                                                           "pendent",
                                                           "sense nom",
                                                           "nao aplicavel",
                                                           "nao se aplica",
                                                           "nenhum",
                                                           "nenhuma",
                                                           "desconhecido",
                                                           "sem dados",
                                                           "non applicable",
                                                           "sans objet",
                                                           "neant",
                                                           "aucun",
                                                           "aucune",
                                                           "inconnu",
                                                           "inconnue",
                                                           "non renseigne",
                                                           "non renseignee",
                                                           "non communique",
                                                           "non communiquee",
                                                           "non disponibile",
                                                           "nessuno",
                                                           "nessuna",
                                                           "sconosciuto",
                                                           "non applicabile",
                                                           "keine angabe",
                                                           "keine angaben",
                                                           "entfallt",
                                                           "unbekannt",
                                                           "kein",
                                                           "keine",
                                                           "nicht zutreffend",
                                                           "non pervenuto",
                                                           "non indicato",
                                                           "ukendt",
                                                           "ingen",
                                                           "ikke oplyst",
                                                           "ikke relevant",
                                                           "mangler",
                                                           "ikke angivet"};
  return words;
}

// "na" and "nd" count however written; the others only with a slash.
constexpr std::array<std::string_view, 7> kShortCodes = {"na", "nd", "nc", "sd", "nr", "nk", "sn"};
// These must also appear in kShortCodes, since this list is consulted only after a match there.
// "NA", "n.a." and "N/A" all fold to "na" and pass, whereas "s/d" passes as "sd" but a plain "SD"
// does not.
constexpr std::array<std::string_view, 2> kAnySpelling = {"na", "nd"};

// What "^k\. ?A\.?$" matches.
constexpr std::array<std::string_view, 4> kKeineAngabe = {"k.A", "k.A.", "k. A", "k. A."};

bool Contains(auto& list, std::string_view s) {
  for (std::string_view x : list) {
    if (x == s) return true;
  }
  return false;
}

bool HasLetterOrDigit(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    base::utf8::Rune r = base::utf8::Decode(s, i);
    // Replacement characters are skipped, so a cell of undecodable bytes and punctuation counts as
    // having no content.
    if (r.cp != base::utf8::kReplacement && isLetterOrDigit(r.cp)) return true;
    i += r.len;
  }
  return false;
}

}  // namespace

bool isLetterOrDigit(char32_t c) {
  return u_isalpha(static_cast<UChar32>(c)) || u_isdigit(static_cast<UChar32>(c));
}

// Splits the folded text at everything that is not a letter or digit, then joins the words with
// single spaces, or with nothing when each is one character long. "N/A" becomes "na" and "X X X"
// becomes "xxx", while "Not  available!" becomes "not available". Text without letters or digits
// gives "".
std::string foldPlaceholder(std::string_view s) {
  std::string folded = accentFold(LowerText(s));
  // The last element is the word being built, so the list starts with one empty word. A separator
  // opens a new word only if the current one has content, which makes a run of separators count
  // once; at most one empty word is left at the end, and it is removed after the loop.
  std::vector<std::string> words(1);
  bool all_short = true;
  for (size_t i = 0; i < folded.size();) {
    base::utf8::Rune r = base::utf8::Decode(folded, i);
    if (r.cp != base::utf8::kReplacement && isLetterOrDigit(r.cp)) {
      words.back().append(folded, i, r.len);
    } else if (!words.back().empty()) {
      words.emplace_back();
    }
    i += r.len;
  }
  if (words.back().empty()) words.pop_back();
  for (const std::string& w : words) {
    if (base::utf8::Length(w) > 1) all_short = false;
  }
  std::string out;
  for (const std::string& w : words) {
    if (!all_short && !out.empty()) out.push_back(' ');
    out += w;
  }
  return out;
}

// True for a single word of at least two letters with a capital first and no capital after it:
// "Cap" qualifies, but "CAP", "cap", "X" and "No Name" do not. A space, digit or punctuation mark
// fails the letter test.
bool titleWord(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    base::utf8::Rune r = base::utf8::Decode(s, i);
    auto c = static_cast<UChar32>(r.cp);
    if (r.cp == base::utf8::kReplacement || !u_isalpha(c)) return false;
    // Both sides must agree: the first letter has to be upper case and each later one must not be.
    if ((n == 0) != static_cast<bool>(u_isupper(c))) return false;
    i += r.len;
  }
  return n > 1;
}

bool IsPlaceholder(std::string_view v) {
  std::string_view s = TrimSpace(v);
  // Empty cells are not placeholders here, so callers that want to skip them have to test for that
  // separately, as tableNames does.
  if (s.empty()) return false;
  // This precedes the length limit, so a long row of dashes still counts. A lone "0" does not stop
  // here, because it contains a digit, and it later fails the word lookup.
  if (!HasLetterOrDigit(s)) return true;
  // The limit is in bytes, so accented text reaches it with fewer than 40 characters. It also
  // spares long free text the folding.
  if (s.size() > 40) return false;
  // Compared before folding and with exact case, because folding would turn "k.A." into "ka",
  // which is in neither list.
  if (Contains(kKeineAngabe, s)) return true;
  std::string f = foldPlaceholder(s);
  if (Contains(kShortCodes, f)) {
    // The slash is looked for in the cell itself, since folding has already removed it from f.
    if (!Contains(kAnySpelling, f) && s.find('/') == std::string_view::npos) return false;
  } else if (!PlaceholderWords().contains(f)) {
    return false;
  }
  // Some listed words are also names, so a title-case word that the name statistics know is kept
  // as a value. If "Cap" is such a name, "Cap" is not a placeholder, while "cap" and "CAP" still
  // are.
  return !(titleWord(s) && lite::KnownNameWord(s));
}

}  // namespace velisk::tabular
