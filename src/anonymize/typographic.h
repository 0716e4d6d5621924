// Typographic spellings: the same value written with ligatures, curly
// apostrophes, special hyphens and spaces, a soft hyphen or decomposed
// accents. A mapping found for one spelling must replace the others too, so
// TypographicSpellings adds every other spelling of each original that the
// text holds as an extra pair with the same replacement.
//
//   auto out = TypographicSpellings({{.Original = "Griffin", .Replacement = "X"}},
//                                   "Dear Gri\uFB03n");
//   // out: Griffin→X, then "Gri\uFB03n"→X
//
// The fold replaces the 27 characters of a fixed table (ﬀ ﬁ ﬂ ﬃ ﬄ ﬅ ﬆ, four
// apostrophe-like marks, two hyphens, the soft hyphen, no-break and the
// eleven U+2000..U+200A spaces) and composes every character followed by
// nonspacing marks to NFC. White space here means only space, tab, line
// feed and carriage return. All functions are pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anonymize/mapping.h"

namespace velisk::anonymize {

struct Folded {
  std::string text;
  // For every byte of text, the offset in the source of the character (with
  // its marks) that produced it; exactly as long as text.
  std::vector<int64_t> offsets;
};

// The fold of s. A byte that is not valid UTF-8 is copied as one character.
Folded foldTypographic(std::string_view s);

// s holds no character of the fold table and is valid UTF-8 in NFC.
bool plainly(std::string_view s);

// Length in typeset characters: table characters count as many as their
// fold has (ligatures 2 or 3, the soft hyphen 0), nonspacing marks 0, every
// other character 1.
int64_t typesetLen(std::string_view s);

// Every run of white space collapsed to one space (ends collapsed, not
// trimmed); s itself when there is nothing to collapse.
std::string oneSpace(std::string_view s);

// a equals b, or their folds do after oneSpace.
bool sameSpelling(std::string_view a, std::string_view b);

// The first occurrence of needle in text at or after from, white space in
// needle matching any run of white space in text: (start, end), or (-1, -1).
std::pair<int64_t, int64_t> flexIndex(std::string_view text, std::string_view needle, int64_t from);

// The mappings in order, each followed by copies of it (only Original
// differs) for the other spellings of its original found in text. A new
// spelling goes to the first mapping whose fold finds it and is recorded
// with single spaces; spellings equal to an existing original are not
// added. When neither text nor originals need folding, the input comes back
// as it was given.
std::vector<Mapping> TypographicSpellings(std::vector<Mapping> mappings, std::string_view text);

}  // namespace velisk::anonymize
