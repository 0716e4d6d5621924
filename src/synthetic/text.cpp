/*
 * Normalizes name words and locale tags for comparison and lookup, and fits replacement text to
 * the line breaks of its original. Folding lower-cases first, then decomposes, drops marks and
 * applies a small spelling table. For line breaks, preserveNewlines decides whether anything is to
 * be done and leaves the distribution of words to SpreadOverLines.
 */
#include "synthetic/text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <map>

#include "base/utf8.h"
#include "lite/text/runes.h"
#include "synthetic/chars.h"

namespace velisk::synthetic {

namespace {

struct Spelling {
  char32_t letter;
  std::string_view as;
};

// Letters that decomposition does not reduce to plain ones, and curly apostrophes. Lower-case
// forms suffice because the word is lower-cased before the lookup.
constexpr std::array<Spelling, 11> kFoldSpellings = {{
    {U'ß', "ss"},
    {U'ø', "o"},
    {U'ł', "l"},
    {U'đ', "d"},
    {U'æ', "ae"},
    {U'œ', "oe"},
    {U'ı', "i"},
    {U'þ', "th"},
    {U'ð', "d"},
    {U'’', "'"},
    {U'‘', "'"},
}};

// If ICU reports an error the text comes back unchanged, and folding goes on with undecomposed
// letters.
std::string NFKD(const std::string& s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  if (U_FAILURE(status)) return s;
  icu::UnicodeString out = nfkd->normalize(icu::UnicodeString::fromUTF8(s), status);
  if (U_FAILURE(status)) return s;
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

// Lower-cased tag -> package form; tags not listed stay as they are.
const std::map<std::string, std::string, std::less<>>& LocaleTable() {
  // Built on first use and never deleted, so it remains usable while other statics are destroyed
  // at exit.
  static const auto* table = [] {
    auto* t = new std::map<std::string, std::string, std::less<>>();
    const std::pair<std::string_view, std::vector<std::string_view>> rows[] = {
        {"en", {"en", "en_us", "en_au", "en_ca"}},
        {"en_GB", {"en_gb", "en_uk"}},
        {"en_ZA",
         {"en_za", "zu", "zu_za", "xh", "xh_za", "tn", "tn_za", "st", "st_za", "nso", "nso_za"}},
        {"af_ZA", {"af", "af_za", "af_na"}},
        {"es", {"es", "es_es"}},
        {"es_MX", {"es_mx"}},
        {"es_AR", {"es_ar"}},
        {"pt_PT", {"pt", "pt_pt"}},
        {"pt_BR", {"pt_br"}},
        {"fr", {"fr", "fr_fr"}},
        {"it", {"it", "it_it"}},
        {"de", {"de", "de_de", "de_at", "de_ch"}},
        {"da", {"da", "da_dk"}},
        {"sv", {"sv", "sv_se"}},
    };
    for (const auto& [to, from] : rows) {
      for (std::string_view f : from) t->emplace(std::string(f), std::string(to));
    }
    return t;
  }();
  return *table;
}

}  // namespace

// Gives spellings of one name the same key: "Åsa" becomes "asa" and "Strauß" becomes "strauss".
std::string foldNameToken(std::string_view word) {
  std::string folded = NFKD(lite::runes::Lower(word));
  std::string out;
  out.reserve(folded.size());
  for (size_t i = 0; i < folded.size();) {
    base::utf8::Rune r = base::utf8::Decode(folded, i);
    i += r.len;
    if (IsMark(r.cp)) continue;
    auto sp = std::find_if(kFoldSpellings.begin(), kFoldSpellings.end(),
                           [&](const Spelling& s) { return s.letter == r.cp; });
    if (sp != kFoldSpellings.end()) {
      out += sp->as;
    } else {
      base::utf8::Append(out, r.cp);
    }
  }
  return out;
}

// " pt-BR " is looked up as "pt_br" and gives "pt_BR"; an unlisted "nl-NL" stays "nl_nl" in lower
// case, and a blank tag gives "en".
std::string normalizeLocaleGo(std::string_view locale) {
  std::string l = lite::runes::Lower(ReplaceAll(lite::runes::TrimSpace(locale), "-", "_"));
  if (l.empty()) return "en";
  auto it = LocaleTable().find(l);
  return it == LocaleTable().end() ? l : it->second;
}

std::string preserveNewlines(std::string_view original, std::string_view replacement) {
  size_t want = static_cast<size_t>(std::count(original.begin(), original.end(), '\n'));
  if (want == 0) return std::string(replacement);
  size_t have = static_cast<size_t>(std::count(replacement.begin(), replacement.end(), '\n'));
  // Surplus breaks are left alone. If there are some but too few, the missing ones go at the end;
  // only text without any break is spread over the lines.
  if (have >= want) return std::string(replacement);
  if (have > 0) return std::string(replacement) + std::string(want - have, '\n');
  std::vector<std::string> pieces;
  for (std::string_view p : SplitAll(original, "\n")) pieces.emplace_back(p);
  return SpreadOverLines(replacement, pieces);
}

// Shares out the words in proportion to the lengths of the original lines. For "12 Main St" and
// "Springfield", "4 Oak Avenue Riverton" has the same total of 21, so the first line may hold 10
// bytes: it takes "4 Oak", and "Avenue Riverton" follows. Repeated white space in the replacement
// collapses to single blanks.
std::string SpreadOverLines(std::string_view replacement, const std::vector<std::string>& pieces) {
  std::vector<std::string_view> words = lite::runes::Fields(replacement);
  size_t total = 0;
  for (const auto& p : pieces) total += p.size();
  double ratio =
      total == 0 ? 1.0 : static_cast<double>(replacement.size()) / static_cast<double>(total);
  std::string out;
  size_t next = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0) out += '\n';
    std::string line;
    // The last line takes all remaining words, whatever its length, so none is lost.
    if (k + 1 == pieces.size()) {
      for (; next < words.size(); ++next) {
        if (!line.empty()) line += ' ';
        line += words[next];
      }
    } else {
      double capacity = static_cast<double>(pieces[k].size()) * ratio;
      size_t after = pieces.size() - k - 1;
      // The first word is taken even if it exceeds the capacity, so an empty original line gets
      // one too. When words run out, the remaining lines stay empty but their breaks are still
      // written.
      if (next < words.size()) line = words[next++];
      // Further words must fit and must leave at least one word for each later line.
      while (next < words.size() &&
             static_cast<double>(line.size() + 1 + words[next].size()) <= capacity &&
             words.size() - next > after) {
        line += ' ';
        line += words[next++];
      }
    }
    out += line;
  }
  return out;
}

}  // namespace velisk::synthetic
