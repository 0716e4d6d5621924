#include "lite/recognizers/names.h"

#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ranges>
#include <string_view>
#include <unordered_set>

#include "base/utf8.h"
#include "lite/recognizers/ascii_lower.h"
#include "lite/recognizers/byte_bits.h"
#include "lite/recognizers/key_set.h"
#include "lite/recognizers/keyword_search.h"
#include "lite/recognizers/recognizers.h"
#include "lite/text/ascii.h"
#include "lite/text/fold.h"
#include "lite/text/runes.h"

namespace velisk::lite {

namespace {

// One to four capitalised words separated by blanks or tabs.
#define NAME_WORD "[A-ZÁÉÍÓÚÑÄÖÜÇ][\\wÁÉÍÓÚÑáéíóúñäöüçàèìòùâêîôû'’\\-]+"
#define NAME_PIECE "(?:" NAME_WORD ")(?:[ \\t]+" NAME_WORD "){0,3}"
// The wider word of the Afrikaans and Dutch patterns (Ê, Ë, Ô, ë, ï).
#define ZA_WORD "[A-ZÁÉÍÓÚÑÄÖÜÇÊËÔ][\\wÁÉÍÓÚÑáéíóúñäöüçàèìòùâêîôûëï'’\\-]+"
#define ZA_PARTICLES "(?:(?:van|der|den|de|du|le|la|von|ten|ter)[ \\t]+){0,3}"

const char* const kHonorific =
    "\\b(?:(?:Mr|Mrs|Ms|Dr|Prof|Sr|Sra|Srta|Dña|Dra|Profa|Eng|Ing|Lic|Mme|Mlle|Dott|Sig)\\.?"
    "|Miss|Sir|Dame|Don|Doña|Herr|Frau)[ \\t]+" NAME_WORD "(?:[ \\t]+" NAME_WORD "){0,2}";
const char* const kHonorificZA =
    "\\b(?:(?:Mnr|Mev|Mej|Adv)\\.?|(?:mnr|mev|mej|adv|dr|prof)\\.)[ \\t]+" ZA_PARTICLES ZA_WORD
    "(?:[ \\t]+" ZA_WORD "){0,2}";
const char* const kHonorificZAName =
    "\\b(?:Ds\\.?|ds\\.|Me\\.|[Rr]egter)[ \\t]+(" ZA_PARTICLES ZA_WORD "(?:[ \\t]+" ZA_WORD
    "){0,2})";

// The titles each honorific expression opens with, as written there. A
// match starts at one of them: at a word start, a title of ASCII letters
// (and ñ), then '.', ' ' or a tab.
class Titles {
 public:
  Titles(std::initializer_list<std::string_view> words) : words_(words) {
    for (std::string_view w : words) first_[static_cast<unsigned char>(w[0])] = true;
  }

  // The first word start in [from, to) of text where a title stands, or
  // to: the start finder of the expression.
  size_t next(std::string_view text, size_t from, size_t to) const {
    const char* s = text.data();
    size_t i = from;
    unsigned before = from > 0 && isReWord(s[from - 1]) ? 1 : 0;  // a word byte before i
#ifdef __SSE2__
    for (; i + 16 <= to; i += 16) {
      const unsigned word = byteBits(inClass16<ByteClass::Word>(load16(s + i)));
      for (unsigned starts = word & ~(word << 1 | before); starts != 0; starts &= starts - 1) {
        const size_t p = i + static_cast<size_t>(std::countr_zero(starts));
        if (at(text, p, to)) return p;
      }
      before = word >> 15 & 1;
    }
#endif
    for (; i < to; ++i) {
      const bool word = isReWord(s[i]);
      if (word && before == 0 && at(text, i, to)) return i;
      before = word ? 1 : 0;
    }
    return to;
  }

 private:
  // Whether a title begins at p and is followed by its '.' or blank before to.
  bool at(std::string_view text, size_t p, size_t to) const {
    if (!first_[static_cast<unsigned char>(text[p])]) return false;
    const size_t end = std::min(to, p + kLongest);
    size_t q = p + 1;
    while (q < end && (isAsciiLetter(text[q]) || static_cast<unsigned char>(text[q]) >= 0x80)) ++q;
    return q < to && (text[q] == '.' || text[q] == ' ' || text[q] == '\t') &&
           words_.contains(text.substr(p, q - p));
  }

  // More bytes than the longest title has.
  static constexpr size_t kLongest = 8;
  KeySet words_;
  std::array<bool, 256> first_{};
};

const Titles kHonorificTitles = {
    "Mr",   "Mrs",   "Ms",   "Dr",  "Prof", "Sr",   "Sra",  "Srta", "Dña",
    "Dra",  "Profa", "Eng",  "Ing", "Lic",  "Mme",  "Mlle", "Dott", "Sig",
    "Miss", "Sir",   "Dame", "Don", "Doña", "Herr", "Frau",
};
const Titles kHonorificZATitles = {"Mnr", "Mev", "Mej", "Adv", "mnr",
                                   "mev", "mej", "adv", "dr",  "prof"};
const Titles kHonorificZANameTitles = {"Ds", "ds", "Me", "Regter", "regter"};

// A start finder of the titles T, as a pattern takes it.
template <const Titles& T>
size_t nextTitle(std::string_view text, size_t from, size_t to) {
  return T.next(text, from, to);
}

// The keywords that open the anchored expressions: each match of one starts
// where its keywords match.
#define GREETING_WORDS                                                                     \
  "\\b(?i:dear|estimad[oa]s?|apreciad[oa]s?|cher|chère|caro|cara|prezad[oa]s?|benvolgut|" \
  "benvolguda|benvolguts|benvolgudes|apreciat|apreciada|distingit|distingida|sehr "        \
  "geehrte[rn]?)"
#define LABEL_WORDS "\\b(?i:name|nombre|nome|nom|apellidos?|surname|last name|cognome|nachname)"
#define SIGNATURE_WORDS                                                                 \
  "(?i:sincerely|regards|atentamente|atentament|saludos|cordialmente|cordialment|ben "  \
  "cordialment|salutacions cordials|cumprimentos|atenciosamente|cordialement|distinti " \
  "saluti|mit freundlichen grüßen)"

const char* const kGreeting = GREETING_WORDS
    "\\s+"
    "(?i:(?:sr|sra|srta|senyor|senyora|don|do(?:ñ|n)a|mr|mrs|ms|dr|dra|herrn?|frau|fru|mme|mlle|"
    "monsieur|madame|signora?|sig\\.ra|senhora?)\\.?\\s+)?(" NAME_PIECE ")";
const char* const kLabelled = LABEL_WORDS "\\s*[:\\-]\\s*(" NAME_PIECE ")";
const char* const kSignature = SIGNATURE_WORDS "\\s*,?\\s*\\n+\\s*(" NAME_PIECE ")";
const char* const kAfMe =
    "(?:^|[^\\p{L}])me\\.[ \\t]+((?:(?:van|der|den|de|du|le|la)[ \\t]+){0,3}" NAME_PIECE ")";

const KeySet kTitleAbbreviations = {
    "dr", "dra", "prof", "profa", "dott", "ing", "lic", "mag", "dipl", "med", "phd", "sr", "sra",
};

const KeySet kDepartmentWords = {
    "departament",   "departamento",   "department", "servei",    "serveis",
    "servicio",      "service",        "equip",      "equipo",    "team",
    "oficina",       "office",         "direccio",   "direccion", "direction",
    "administracio", "administracion", "secretaria", "atencio",   "atencion",
    "area",          "unitat",         "unidad",     "grup",      "grupo",
};

const std::vector<std::string_view> kGreetingStems = {
    "dear", "estimad", "apreciad", "cher",     "chère",    "caro",
    "cara", "prezad",  "benvolgu", "apreciat", "distingi", "geehrte",
};
const std::vector<std::string_view> kLabelStems = {
    "name", "nombre", "nome", "nom", "apellido", "surname", "cognome", "nachname",
};
const std::vector<std::string_view> kSignatureStems = {
    "sincerely",   "regards",      "atentament",     "saludos", "cordial",
    "salutacions", "cumprimentos", "atenciosamente", "saluti",  "grüßen",
};

// The word without "." and "," at either end, lower-cased.
std::string stripKey(std::string_view w) {
  while (!w.empty() && (w.front() == '.' || w.front() == ',')) w.remove_prefix(1);
  while (!w.empty() && (w.back() == '.' || w.back() == ',')) w.remove_suffix(1);
  return runes::Lower(w);
}

// The check of validateHonorificName on the words of value, the first of
// which is the title when titled; else value holds only the words after one.
ValidationResult validateNameWords(std::string_view value, bool titled,
                                   const nameModelView* model) {
  size_t words = 0, names = 0;
  std::string nameKey;
  std::string_view nameWord;
  runes::EachField(value, [&](std::string_view w) {
    if (words++ == 0 && titled) return;
    std::string key = stripKey(w);
    if (kTitleAbbreviations.contains(key)) return;
    ++names;
    nameKey = std::move(key);
    nameWord = w;
  });
  if (words < (titled ? 2u : 1u) || names == 0) return ValidationResult::Invalid;
  if (model == nullptr || names != 1) return ValidationResult::Neutral;
  const nameWordCounts c = model->counts(nameKey, nameWord);
  if (c.given + c.family == 0 && c.text > 10) return ValidationResult::Invalid;
  return ValidationResult::Neutral;
}

// The anchored expressions.
struct Anchored {
  RE2 greeting{kGreeting}, labelled{kLabelled}, signature{kSignature};
};

const Anchored& anchored() {
  static const Anchored a;
  return a;
}

// The characters beyond ASCII that "(?i:...)" reads as an ASCII letter.
constexpr std::pair<char32_t, char> kWideFolds[] = {{U'\u017F', 's'}, {U'\u212A', 'k'}};

// RE2's word bytes, which "\b" parts.
bool reWordByte(unsigned char c) {
  return isAsciiLetter(static_cast<char>(c)) || (c >= '0' && c <= '9') || c == '_';
}

// The keywords of the anchored expressions, found by the keyword search
// (eachKeywordHit) over the text's bytes as List() reads them: each word as
// the byte strings "(?i:...)" matches, an ASCII letter also as a wide
// character of kWideFolds. A character beyond ASCII in a word stands for any
// byte beyond ASCII there, and ends it: there the expression itself tells.
class KeywordScan {
 public:
  KeywordScan() {
    const char* const groups[] = {GREETING_WORDS, LABEL_WORDS, SIGNATURE_WORDS};
    std::vector<Word> words;
    for (uint8_t e = 0; e < std::size(groups); ++e)
      if (!expandGroup(groups[e], e, words)) std::abort();  // the groups are fixed
    // The scan reads ASCII capitals lowered, and a byte beyond ASCII as
    // itself only where a wide character of kWideFolds holds it.
    std::string wideBytes(1, static_cast<char>(kOtherWide));
    for (const auto& [wide, letter] : kWideFolds) wideBytes += base::utf8::Encode(wide);
    std::array<unsigned char, 256>& scanBytes = list_.read;
    for (size_t c = 0; c < 256; ++c)
      scanBytes[c] =
          static_cast<unsigned char>(c < 0x80 ? asciiLower(static_cast<char>(c)) : kOtherWide);
    for (char b : wideBytes)
      scanBytes[static_cast<unsigned char>(b)] = static_cast<unsigned char>(b);
    std::vector<std::string>& terms = list_.terms;
    std::map<std::string, size_t> index;
    for (const Word& w : words) {
      std::vector<std::string> forms = {""};
      bool cut = false;  // at a character beyond ASCII
      for (size_t i = 0; i < w.word.size() && !cut;) {
        const auto c = static_cast<unsigned char>(w.word[i]);
        std::vector<std::string> alts;
        if (c >= 0x80) {
          cut = true;
          for (char b : wideBytes) alts.emplace_back(1, b);
        } else {
          alts.emplace_back(1, static_cast<char>(c));
          for (const auto& [wide, letter] : kWideFolds)
            if (letter == static_cast<char>(c)) alts.push_back(base::utf8::Encode(wide));
        }
        i += base::utf8::Decode(w.word, i).len;
        std::vector<std::string> next;
        for (const std::string& f : forms)
          for (const std::string& x : alts) next.push_back(f + x);
        forms = std::move(next);
      }
      for (std::string& f : forms) {
        const auto [it, added] = index.try_emplace(f, terms.size());
        if (added) {
          terms.push_back(std::move(f));
          bits_.push_back(0);
        }
        bits_[it->second] |= static_cast<uint8_t>(1u << (w.expr + 3 * w.boundary));
      }
    }
  }

  const KeywordList& List() const { return list_; }

  // Calls f(p, exprs) at each place p, in order, where a keyword of some
  // expression may match; bit e of exprs is set for expression e. An
  // expression's keyword matches at p only where its bit is set.
  template <typename F>
  void each(const Scan& scan, F&& f) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(scan.text().data());
    // Finds by where they start.
    std::vector<std::pair<size_t, uint8_t>> starts;
    eachKeywordHit(scan, [&](const KeywordHit& hit) {
      const auto [end, term, len, list] = hit;
      if (list != kAnchoredKeywords) return;
      const size_t p = end - len;
      // RE2's "\b" parts its word bytes from the rest.
      const bool boundary = (p > 0 && reWordByte(bytes[p - 1])) != reWordByte(bytes[p]);
      const uint8_t b = bits_[term] | (boundary ? bits_[term] >> 3 : 0);
      if ((b & 7) != 0) starts.emplace_back(p, b & 7);
    });
    std::ranges::sort(starts);
    for (size_t k = 0; k < starts.size();) {
      const size_t p = starts[k].first;
      uint8_t exprs = 0;
      for (; k < starts.size() && starts[k].first == p; ++k) exprs |= starts[k].second;
      f(p, exprs);
    }
  }

 private:
  struct Word {
    std::string word;  // lower-case, as the group writes it
    uint8_t expr;
    bool boundary;  // "\b" comes first
  };

  // What a byte beyond ASCII that no wide character of kWideFolds holds
  // reads as; no byte of UTF-8.
  static constexpr unsigned char kOtherWide = 0xFF;

  // Writes out one keyword group ("\b(?i:a|b[xy]c?)", the "\b" optional)
  // for expression e: literals, classes of literals and "?" after either;
  // false on any other syntax. A word that starts with another of the
  // group is left out: only where matches start counts.
  static bool expandGroup(std::string_view g, uint8_t e, std::vector<Word>& out) {
    const bool boundary = g.starts_with("\\b");
    if (boundary) g.remove_prefix(2);
    if (!g.starts_with("(?i:") || !g.ends_with(')')) return false;
    g = g.substr(4, g.size() - 5);
    std::vector<std::string> all;
    for (const auto alt : std::views::split(g, '|')) {
      std::vector<std::string> forms = {""};
      const std::string_view a(alt.begin(), alt.end());
      for (size_t i = 0; i < a.size();) {
        std::vector<std::string> atom;
        if (a[i] == '[') {
          const size_t close = a.find(']', i);
          if (close == std::string_view::npos) return false;
          for (size_t j = i + 1; j < close;) {
            const size_t len = base::utf8::Decode(a, j).len;
            atom.emplace_back(a.substr(j, len));
            j += len;
          }
          i = close + 1;
        } else {
          const size_t len = base::utf8::Decode(a, i).len;
          atom.emplace_back(a.substr(i, len));
          i += len;
        }
        for (const std::string& x : atom)
          if (x.empty() ||
              std::string_view("\\.()[]{}*+?^$-|").find(x[0]) != std::string_view::npos)
            return false;
        if (i < a.size() && a[i] == '?') {
          atom.emplace_back();
          ++i;
        }
        std::vector<std::string> next;
        for (const std::string& f : forms)
          for (const std::string& x : atom) next.push_back(f + x);
        forms = std::move(next);
      }
      for (std::string& f : forms) {
        if (f.empty()) return false;
        for (char& c : f) c = asciiLower(c);
        all.push_back(std::move(f));
      }
    }
    for (const std::string& w : all) {
      const bool covered = std::ranges::any_of(
          all, [&](const std::string& v) { return v != w && w.starts_with(v); });
      if (!covered) out.push_back({w, e, boundary});
    }
    return true;
  }

  KeywordList list_;
  // By term: bit e for expression e, e + 3 where "\b" must come before it.
  std::vector<uint8_t> bits_;
};

const KeywordScan& keywordScan() {
  static const KeywordScan scan;
  return scan;
}

// kLabelled's and kSignature's places among the anchored expressions.
constexpr size_t kLabelledExpression = 1;
constexpr size_t kSignatureExpression = 2;

// Where the name group of a match of expression i starts, read from the
// match: after a label's separator, its first ':' or '-' as the keywords hold
// neither, or after a closing formula's last line feed, as a name holds none;
// then past white space, as a name opens with a capital. npos for the
// greeting, whose optional title only RE2 reads.
size_t groupStart(size_t i, std::string_view match) {
  size_t p = i == kLabelledExpression    ? match.find_first_of(":-")
             : i == kSignatureExpression ? match.rfind('\n')
                                         : std::string_view::npos;
  if (p == std::string_view::npos) return p;
  for (++p; p < match.size() && isReSpace(match[p]);) ++p;
  return p;
}

// The most bytes a label keyword matches: its longest alternative, each
// byte of it read as a wide character of kWideFolds (three bytes at most).
constexpr size_t kLabelWordBytes = [] {
  std::string_view words = LABEL_WORDS;  // "\b(?i:a|b|...)"
  words = words.substr(words.find(':') + 1);
  words.remove_suffix(1);
  size_t longest = 0;
  for (size_t from = 0; from <= words.size();) {
    const size_t bar = std::min(words.find('|', from), words.size());
    longest = std::max(longest, bar - from);
    from = bar + 1;
  }
  return 3 * longest;
}();

// Whether kLabelled may match at start, where a keyword of it may: the
// keyword (letters, blanks and bytes beyond ASCII, no more than
// kLabelWordBytes of them) and white space must lead to ':' or '-'. Past
// the keyword's reach only white space may come before that byte.
bool labelSeparatorMayFollow(std::string_view text, size_t start) {
  const size_t reach = std::min(text.size(), start + kLabelWordBytes);
  size_t p = start;
  while (p < reach &&
         (isAsciiLetter(text[p]) || text[p] == ' ' || static_cast<unsigned char>(text[p]) >= 0x80))
    ++p;
  while (p < text.size() && isSpace(text[p])) ++p;
  return p < text.size() && (text[p] == ':' || text[p] == '-');
}

class AnchoredNameRecognizer final : public Recognizer {
 public:
  explicit AnchoredNameRecognizer(const nameModelView* model) : model_(model), afMe_(kAfMe) {}

  const std::vector<std::string>& Locales() const override { return locales_; }
  std::string_view Name() const override { return "anchored_name"; }
  std::vector<std::string> Types() const override { return {"NAME"}; }

  std::vector<Finding> Recognize(const Scan& scan) const override {
    std::string_view text = scan.text();
    constexpr double kScores[] = {0.7, 0.8, 0.7};
    const std::vector<std::string_view>* const stems[] = {&kGreetingStems, &kLabelStems,
                                                          &kSignatureStems};
    // Each expression's findings in the order of its matches, then the next.
    // An expression counts only in a text whose lower case holds one of its
    // stems: a stem in a match is one in the text, and the whole text is
    // searched only for a match without one.
    std::vector<Finding> found[3];
    uint32_t seen = 0;  // the expressions with a stem in a match
    std::optional<uint32_t> hit;
    forEachAnchoredMatch(scan, {true, true, true}, [&](size_t i, const re2::StringPiece* sub) {
      if (!(seen >> i & 1) && !hit) {
        const std::vector<std::string_view>* const own[] = {stems[i]};
        if (anyStemOf(std::string_view(sub[0].data(), sub[0].size()), own) != 0) {
          seen |= 1u << i;
        } else {
          // Never freed: threads may outlive exit.
          static const StemLists& lists = *new StemLists(stems);
          hit = lists.In(text);
        }
      }
      if ((seen | hit.value_or(0)) >> i & 1) Keep(sub, text, kScores[i], i == 2, found[i]);
    });
    std::vector<Finding> out;
    out.reserve(found[0].size() + found[1].size() + found[2].size());
    for (auto& f : found) std::move(f.begin(), f.end(), std::back_inserter(out));
    if (text.find("me. ") != std::string_view::npos && namedeps::afrikaans(text)) {
      re2::StringPiece sub[2];
      const re2::StringPiece input(text.data(), text.size());
      size_t pos = 0;
      while (pos <= text.size() && afMe_.Match(input, pos, text.size(), RE2::UNANCHORED, sub, 2)) {
        const size_t matchEnd = static_cast<size_t>(sub[0].data() - text.data()) + sub[0].size();
        pos = sub[0].empty() ? matchEnd + 1 : matchEnd;
        Keep(sub, text, 0.6, false, out);
      }
    }
    return out;
  }

 private:
  // The match's name (its group, else the whole match) as a finding, unless
  // it is a department or, alone, a word the model rejects.
  void Keep(const re2::StringPiece* sub, std::string_view text, double score, bool signature,
            std::vector<Finding>& out) const {
    const re2::StringPiece piece = sub[1].data() != nullptr ? sub[1] : sub[0];
    std::string_view name(piece.data(), piece.size());
    if (name.empty() || isGenericNameHead(name)) return;
    if (name.find_first_of(" \t") == std::string_view::npos) {
      if (validateNameWords(name, false, model_) == ValidationResult::Invalid) {
        return;
      }
      if (signature && lowercaseWord(name, model_)) return;
    }
    Finding f;
    f.Type = "NAME";
    f.Start = piece.data() - text.data();
    f.End = f.Start + static_cast<int64_t>(piece.size());
    f.Text.assign(name);
    f.Score = score;
    f.Source = "regex:anchored_name";
    out.push_back(std::move(f));
  }

  const nameModelView* model_;
  std::vector<std::string> locales_;
  RE2 afMe_;
};

}  // namespace

std::array<const RE2*, 3> anchoredExpressions() {
  const Anchored& a = anchored();
  return {&a.greeting, &a.labelled, &a.signature};
}

KeywordList anchoredKeywords() { return keywordScan().List(); }

void forEachAnchoredMatch(const Scan& scan, std::array<bool, 3> active,
                          const std::function<void(size_t, const re2::StringPiece*)>& f) {
  const std::string_view text = scan.text();
  const std::array<const RE2*, 3> res = anchoredExpressions();
  const re2::StringPiece input(text.data(), text.size());
  // Where each expression's whole-text search would go on from. Its next
  // match starts at the first of its keywords at or after that, where it
  // matches.
  std::array<size_t, 3> from{};
  re2::StringPiece sub[2];
  static const KeywordScan& keywords = keywordScan();
  keywords.each(scan, [&](size_t start, uint8_t exprs) {
    for (size_t i = 0; i < res.size(); ++i) {
      // The automaton alone tells whether a match starts here and where it
      // ends; the group is then read within that match only.
      // A label is asked of RE2 only where its separator may follow.
      if (!(exprs >> i & 1) || !active[i] || start < from[i] ||
          (i == kLabelledExpression && !labelSeparatorMayFollow(text, start)) ||
          !res[i]->Match(input, start, text.size(), RE2::ANCHOR_START, sub, 1)) {
        continue;
      }
      from[i] = start + sub[0].size();  // never empty: the keywords come first
      if (const size_t g = groupStart(i, std::string_view(sub[0].data(), sub[0].size()));
          g != std::string_view::npos) {
        sub[1] = re2::StringPiece(sub[0].data() + g, sub[0].size() - g);
        f(i, sub);
      } else if (res[i]->Match(input, start, from[i], RE2::ANCHOR_BOTH, sub, 2)) {
        f(i, sub);
      }
    }
  });
}

ValidationResult validateHonorificName(std::string_view value, const nameModelView* model) {
  return validateNameWords(value, true, model);
}

bool isGenericNameHead(std::string_view value) {
  std::string_view first;  // words are never empty
  runes::EachField(value, [&](std::string_view w) {
    if (first.empty()) first = w;
  });
  return !first.empty() && kDepartmentWords.contains(foldLower(first));
}

bool lowercaseWord(std::string_view word, const nameModelView* model) {
  if (model == nullptr) return false;
  const nameWordCounts c = model->counts(stripKey(word), word);
  return c.lowerShare >= 0.8 && c.given + c.family < 500;
}

namespace {

// What runes::Lower writes for the code point at i of s: its bytes go to
// out; returns the code point's length in s.
size_t lowerRuneAt(std::string_view s, size_t i, std::string& out) {
  out.clear();
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : s[i]);
    return 1;
  }
  const auto r = base::utf8::Decode(s, i);
  if (r.cp == base::utf8::kReplacement && r.len == 1) {
    out.push_back(s[i]);  // a stray byte stays as it is
  } else {
    base::utf8::Append(out, static_cast<char32_t>(u_tolower(r.cp)));
  }
  return r.len;
}

// Whether the lower case of text from i on starts with stem.
bool lowerStartsWith(std::string_view text, size_t i, std::string_view stem, std::string& buf) {
  for (size_t k = 0; k < stem.size();) {
    if (i >= text.size()) return false;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      if (asciiLower(text[i]) != stem[k]) return false;
      ++i, ++k;
      continue;
    }
    i += lowerRuneAt(text, i, buf);
    const size_t n = std::min(buf.size(), stem.size() - k);
    if (std::memcmp(buf.data(), stem.data() + k, n) != 0) return false;
    k += n;
  }
  return true;
}

}  // namespace

uint32_t anyStemOf(std::string_view text,
                   std::span<const std::vector<std::string_view>* const> lists) {
  // A stem can only start where the lower case of a code point starts with
  // its first byte: those are the only places compared.
  std::array<uint32_t, 256> first{};
  uint32_t found = 0;
  const uint32_t all = lists.size() >= 32 ? ~0u : (1u << lists.size()) - 1;
  for (size_t l = 0; l < lists.size() && l < 32; ++l) {
    for (std::string_view s : *lists[l]) {
      if (s.empty()) {
        found |= 1u << l;
      } else {
        first[static_cast<unsigned char>(s[0])] |= 1u << l;
      }
    }
  }
  std::string lowered, buf;
  for (size_t i = 0; i < text.size() && found != all;) {
    size_t len = 1;
    auto lead = static_cast<unsigned char>(asciiLower(text[i]));
    if (lead >= 0x80) {
      len = lowerRuneAt(text, i, lowered);
      lead = static_cast<unsigned char>(lowered[0]);
    }
    if (const uint32_t wanted = first[lead] & ~found; wanted != 0) {
      for (size_t l = 0; l < lists.size() && l < 32; ++l) {
        if ((wanted >> l & 1) == 0) continue;
        for (std::string_view s : *lists[l]) {
          if (static_cast<unsigned char>(s[0]) == lead && lowerStartsWith(text, i, s, buf)) {
            found |= 1u << l;
            break;
          }
        }
      }
    }
    i += len;
  }
  return found;
}

StemLists::StemLists(std::span<const std::vector<std::string_view>* const> lists)
    : lists_(lists.begin(), lists.end()) {
  // The code points of the stems, then every code point lowering to one.
  std::map<char32_t, std::vector<char32_t>> upper;
  for (const auto* list : lists_) {
    for (std::string_view s : *list) {
      for (size_t i = 0; i < s.size();) {
        const auto r = base::utf8::Decode(s, i);
        upper[r.cp];
        i += r.len;
      }
    }
  }
  for (auto& [cp, from] : upper) {
    if (u_tolower(static_cast<UChar32>(cp)) == static_cast<UChar32>(cp)) from.push_back(cp);
  }
  // A code point whose lower case is another one changes when lower-cased
  // (in full or after decomposing): only those are looked at.
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeSet changing(UNICODE_STRING_SIMPLE("[:Changes_When_Lowercased:]"), status);
  if (U_FAILURE(status)) std::abort();
  for (int32_t r = 0; r < changing.getRangeCount(); ++r) {
    for (UChar32 c = changing.getRangeStart(r); c <= changing.getRangeEnd(r); ++c) {
      const UChar32 lower = u_tolower(c);
      if (lower == c) continue;
      if (auto it = upper.find(static_cast<char32_t>(lower)); it != upper.end()) {
        it->second.push_back(static_cast<char32_t>(c));
      }
    }
  }
  RE2::Options options;
  options.set_never_capture(true);
  set_ = std::make_unique<RE2::Set>(options, RE2::UNANCHORED);
  for (size_t l = 0; l < lists_.size() && l < 32; ++l) {
    std::string alternation;
    for (std::string_view s : *lists_[l]) {
      if (s.empty()) always_ |= 1u << l;
      std::string stem;
      size_t bytes = 0;
      bool possible = !s.empty();
      for (size_t i = 0; i < s.size() && possible;) {
        const auto r = base::utf8::Decode(s, i);
        i += r.len;
        const std::vector<char32_t>& from = upper[r.cp];
        possible = !from.empty();  // else nothing lowers to it
        stem += '[';
        size_t widest = 0;
        for (char32_t c : from) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\x{%X}", static_cast<unsigned>(c));
          stem += hex;
          widest = std::max(widest, base::utf8::Encode(c).size());
        }
        stem += ']';
        bytes += widest;
      }
      if (!possible) continue;
      overlap_ = std::max(overlap_, bytes - 1);
      alternation += (alternation.empty() ? "" : "|") + stem;
    }
    if (alternation.empty()) continue;
    if (set_->Add(alternation, nullptr) < 0) std::abort();  // built from code points only
    bitOf_.push_back(1u << l);
  }
  if (!set_->Compile()) std::abort();
}

uint32_t StemLists::In(std::string_view text) const {
  constexpr size_t kPiece = 4096;
  const uint32_t all = lists_.size() >= 32 ? ~0u : (1u << lists_.size()) - 1;
  uint32_t found = always_;
  std::vector<int> hits;
  for (size_t at = 0; at < text.size() && found != all; at += kPiece) {
    const std::string_view piece = text.substr(at, kPiece + overlap_);
    RE2::Set::ErrorInfo error{};
    hits.clear();
    if (!set_->Match(re2::StringPiece(piece.data(), piece.size()), &hits, &error)) {
      if (error.kind != RE2::Set::kNoError) return anyStemOf(text, lists_);
      continue;
    }
    for (int h : hits) found |= bitOf_[static_cast<size_t>(h)];
  }
  return found;
}

bool anyStem(std::string_view text, const std::vector<std::string_view>& stems) {
  const std::vector<std::string_view>* const one[] = {&stems};
  return anyStemOf(text, one) != 0;
}

RecognizerPtr newAnchoredNameRecognizer(const nameModelView* model) {
  return std::make_unique<AnchoredNameRecognizer>(model);
}

std::vector<RecognizerPtr> nameRecognizersWith(const nameModelView* model) {
  std::vector<RecognizerPtr> out;
  auto validate = [model](std::string_view v) { return validateHonorificName(v, model); };
  out.push_back(std::make_unique<PatternRecognizer>(PatternDef{
      .RName = "honorific_name",
      .Type = "NAME",
      .Patterns =
          {Pattern("honorific", kHonorific, 0.6).BeginningAt(nextTitle<kHonorificTitles>),
           Pattern("honorific_za", kHonorificZA, 0.6).BeginningAt(nextTitle<kHonorificZATitles>)},
      .Validate = validate}));
  out.push_back(std::make_unique<PatternRecognizer>(PatternDef{
      .RName = "honorific_za_name",
      .Type = "NAME",
      .Patterns = {Pattern("honorific_za_name", kHonorificZAName, 0.6, 1)
                       .BeginningAt(nextTitle<kHonorificZANameTitles>)},
      .Validate = [model](std::string_view v) { return validateNameWords(v, false, model); }}));
  out.push_back(newAnchoredNameRecognizer(model));
  return out;
}

std::vector<RecognizerPtr> nameRecognizers() { return nameRecognizersWith(nameModel()); }

}  // namespace velisk::lite
