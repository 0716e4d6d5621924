// Mapping clean-up passes that fix what a model or generator gets wrong in
// form: case copy, e-mail repair, legacy generator templates and pairs
// covered by another list. Each caller fixes their order.
//
//   matchCase("MÜLLER", "Schneider") == "SCHNEIDER"
//   repairEmail("jöhn doe@exämple.com") == "johndoe@example.com"
//   auto kept = filterCoveredMappings(before_pairs, detected);
//
// Letters and their cases are Unicode's (L, Lu, Ll); case mappings are the
// simple one-to-one mappings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "anonymize/mapping.h"

namespace velisk::synthetic {
class Generator;
}

namespace velisk::anonymize {

enum class CaseStyle { kNone, kUpper, kLower, kTitle, kSentence };

// No letter: none; no small letter: upper (also for scripts without case);
// no capital: lower; then title (every word capitalised), sentence (only the
// first letter), else none ("McDonald").
CaseStyle styleOf(std::string_view s);
// The replacement in the original's style; empty stays empty.
std::string matchCase(std::string_view original, std::string_view replacement);
// Letters after a letter small, letters after anything else capital.
std::string toTitleCase(std::string_view s);
// The first letter capital, every later letter small.
std::string toSentenceCase(std::string_view s);
// "[…]" of more than two bytes with no space, tab, line feed or bracket inside.
bool isPlaceholderToken(std::string_view s);

// Every replacement that is not a placeholder token in its original's style.
std::vector<Mapping> preserveCase(std::vector<Mapping> mappings);
// The list unchanged for the methods "redaction" and "replacement".
std::vector<Mapping> preserveCaseFor(std::string_view method, std::vector<Mapping> mappings);

// Where an e-mail original got an invalid address with exactly one "@",
// the repaired address when that is valid; other pairs are not touched.
void sanitizeEmailMappings(std::vector<Mapping>& mappings);
// Accents and compatibility forms folded to ASCII, then only the characters
// an address may hold kept on each side of the last "@".
std::string repairEmail(std::string_view s);
// The code points of s that are ASCII letters or digits or occur in allowed.
std::string keepRunes(std::string_view s, std::string_view allowed);

// A new list with every replacement resolved as a generator template and
// its generator set to the script expression that reproduces it (empty for
// a text without placeholders); a pair whose template fails is left out
// with a warning. The given list is not changed.
std::vector<Mapping> resolveLegacyTemplates(synthetic::Generator& generator,
                                            const std::vector<Mapping>& mappings);

// The candidates whose original is not an original of covered; a multi-line
// original is also left out when each of its trimmed lines is empty or
// covered.
std::vector<Mapping> filterCoveredMappings(const std::vector<Mapping>& covered,
                                           const std::vector<Mapping>& candidates);

}  // namespace velisk::anonymize
