// Name, locale and line helpers shared by the whole package (and, for
// SpreadOverLines, by document rewriting). Pure functions, no state.
//
//   foldNameToken("MÜLLER")          -> "muller"
//   normalizeLocaleGo(" PT-br ")     -> "pt_BR"
//   preserveNewlines("Jane\nDoe", "Mary Ann Smith") -> "Mary Ann\nSmith"
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velisk::synthetic {

// The comparison key of a name word: lower case, compatibility decomposition
// (NFKD) without nonspacing marks, then ß→ss, ø→o, ł→l, đ→d, æ→ae, œ→oe,
// ı→i, þ→th, ð→d and both single quotation marks → "'".
std::string foldNameToken(std::string_view word);

// The locale form the package uses: trimmed, "-" read as "_", lower case,
// then the common tags mapped ("en_us" → "en", "pt" → "pt_PT", "zu" →
// "en_ZA", ...); an empty tag gives "en", an unknown one stays lower case.
std::string normalizeLocaleGo(std::string_view locale);

// replacement with as many line breaks as original: unchanged when original
// has none or replacement has enough, missing breaks appended when it has
// some, else spread over the original's lines (SpreadOverLines).
std::string preserveNewlines(std::string_view original, std::string_view replacement);

// The words of replacement spread over as many lines as there are pieces,
// each line filled in proportion to its piece's byte length; the lines are
// joined with "\n" (always pieces.size() lines, some possibly empty).
std::string SpreadOverLines(std::string_view replacement, const std::vector<std::string>& pieces);

}  // namespace velisk::synthetic
