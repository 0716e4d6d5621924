/*
 * Turns recorded pairs around so that the fake becomes the text to find and the original the text
 * to write. invertMappings is strict about a fake with two originals and sorts its result, whereas
 * dictionaryPairs lets the first pair win and keeps the given order, leaving the sorting to its
 * caller. normalizeForMatch supplies the folded form for loose comparison, and FillsDictionary
 * decides on pairs in their recorded direction.
 */
#include "restore/pairs.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "anonymize/typographic.h"
#include "anonymize/unicode.h"
#include "base/utf8.h"

namespace velisk::restore {

const base::Error ErrNoPairs = base::Error::Fixed("deanonymize_no_pairs");
const base::Error ErrAmbiguous = base::Error::Fixed("deanonymize_ambiguous");
const base::Error ErrNotReversibleRedaction =
    base::Error::Fixed("deanonymize_not_reversible_redaction");

namespace {

// Kept pairs, pairs without a fake and identities restore nothing; nor do a
// table's column rules ("column:" pairs name a column and describe its
// method — its cells come as pairs of their own).
bool unusable(const anonymize::Mapping& m) {
  return m.Kept || m.Replacement.empty() || m.Replacement == m.Original ||
         m.Generator.starts_with("column:");
}

// The two texts swap places and the type stays; the pair's own generator gives way to the one
// passed in.
anonymize::Mapping restoring(const anonymize::Mapping& m, const std::string& generator) {
  return {
      .Type = m.Type, .Original = m.Replacement, .Replacement = m.Original, .Generator = generator};
}

bool punctuationOrSymbol(char32_t c) {
  const uint32_t mask = U_GC_P_MASK | U_GC_S_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0;
}

}  // namespace

base::Result<std::vector<anonymize::Mapping>> invertMappings(
    const std::vector<anonymize::Mapping>& pairs, const std::string& generator) {
  std::vector<anonymize::Mapping> out;
  // The views point into the caller's pairs, which stay unchanged during the loop, so no text is
  // copied.
  std::map<std::string_view, std::string_view> seen;  // fake → first original
  for (const anonymize::Mapping& m : pairs) {
    if (unusable(m)) continue;
    auto [it, fresh] = seen.emplace(m.Replacement, m.Original);
    if (!fresh) {
      if (anonymize::sameSpelling(it->second, m.Original)) continue;
      return base::Fail(base::Extend(
          ErrAmbiguous, fmt::format("{:?} maps back to both {:?} and {:?}", m.Replacement,
                                    std::string(it->second), m.Original)));
    }
    out.push_back(restoring(m, generator));
  }
  if (out.empty()) return base::Fail(ErrNoPairs);
  sortLongestFirst(out);
  return out;
}

base::Result<std::vector<anonymize::Mapping>> dictionaryPairs(
    const std::vector<anonymize::Mapping>& pairs, const std::string& generator) {
  std::vector<anonymize::Mapping> out;
  std::set<std::string_view> taken;
  for (const anonymize::Mapping& m : pairs) {
    // The order of the two tests matters: an unusable pair must not claim its fake, or a later
    // usable pair with the same fake would be dropped.
    if (unusable(m) || !taken.insert(m.Replacement).second) continue;
    out.push_back(restoring(m, generator));
  }
  if (out.empty()) return base::Fail(ErrNoPairs);
  return out;
}

std::string normalizeForMatch(std::string_view text) {
  std::string folded(text);
  bool ok = true;
  std::string decomposed = anonymize::nfkd(text, &ok);
  // When decomposing or composing fails, folded keeps the text as given, and lower-casing and
  // trimming still apply.
  if (ok) {
    std::string bare;
    bare.reserve(decomposed.size());
    for (size_t i = 0; i < decomposed.size();) {
      base::utf8::Rune r = base::utf8::Decode(decomposed, i);
      // Composed letters carry no separate mark, so the marks can only be dropped after
      // decomposition: "é" becomes "e" plus an accent, and the accent is skipped here.
      if (!anonymize::isNonspacingMark(r.cp)) bare.append(decomposed, i, r.len);
      i += r.len;
    }
    std::string composed = anonymize::nfc(bare, &ok);
    if (ok) folded = std::move(composed);
  }
  std::string words = anonymize::normWS(anonymize::lowerSimple(folded));

  std::string_view s = words;
  while (!s.empty()) {
    base::utf8::Rune r = base::utf8::Decode(s, 0);
    if (!punctuationOrSymbol(r.cp)) break;
    s.remove_prefix(r.len);
  }
  while (!s.empty()) {
    base::utf8::Rune r = base::utf8::DecodeLast(s, s.size());
    if (!punctuationOrSymbol(r.cp)) break;
    s.remove_suffix(r.len);
  }
  // Removing punctuation can bare a blank: "- Lena" is " lena" after the loops and "lena" after
  // this trim. Text made of punctuation alone ends up empty.
  return std::string(anonymize::trimSpace(s));
}

bool FillsDictionary(const anonymize::Mapping& m) {
  if (m.Kept || m.Original.empty() || m.Replacement.empty()) return false;
  // Pairs that differ only in case are refused, as in "Berg" and "BERG".
  if (anonymize::lowerSimple(m.Original) == anonymize::lowerSimple(m.Replacement)) return false;
  for (std::string_view prefix : {"dictionary:", "profile:", "column:"}) {
    if (m.Generator.starts_with(prefix)) return false;
  }
  return true;
}

void sortLongestFirst(std::vector<anonymize::Mapping>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    return a.Original.size() > b.Original.size();
  });
}

}  // namespace velisk::restore
