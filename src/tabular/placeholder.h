// Cells that stand for no value: dashes, "n/a", "TBD", "unknown", "sin
// datos", "keine Angabe" and the like. Such a cell holds no personal data,
// is never replaced by a fake and never counts as evidence for a column's
// label or a table's locale.
//
//   IsPlaceholder("N/A")          -> true
//   IsPlaceholder("---")          -> true
//   IsPlaceholder("s/n")          -> true, but "SN" -> false
//   IsPlaceholder("None")         -> true unless the name statistics know "None" as a name
//   IsPlaceholder("   ")          -> false: blank cells are the caller's own test
#pragma once

#include <string>
#include <string_view>

namespace velisk::tabular {

// True when the trimmed text has no letter and no digit, or (at most 40
// bytes) folds to one of the placeholder words or short codes, or is the
// German "k.A." / "k. A."; a capitalised single word that the local
// detector knows as a frequent name is a value, not a placeholder. Empty and
// blank texts give false.
bool IsPlaceholder(std::string_view v);

// Lower case, accents folded, every character that is neither a letter nor
// a digit a blank; words of one character each are glued ("N. A." -> "na"),
// longer ones joined by single blanks ("no-aplica" -> "no aplica").
std::string foldPlaceholder(std::string_view s);

// The text is one capitalised word of at least two letters.
bool titleWord(std::string_view s);

// A Unicode letter or decimal digit.
bool isLetterOrDigit(char32_t c);

}  // namespace velisk::tabular
