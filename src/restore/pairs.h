// The pairs of a restore: recorded original → fake pairs turned around into
// fake → original, the dictionary's pairs with their folded index, and the
// rule of which pairs of a job may be saved to a dictionary.
//
//   auto back = invertMappings(doc_pairs, "deanonymize:" + id);  // longest fake first
//   if (!back && base::Is(back.error(), ErrAmbiguous)) ...     // one fake, two originals
//   normalizeForMatch("LENA  MÜLLER,") == normalizeForMatch("Lena Muller");  // "lena muller"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "anonymize/mapping.h"
#include "base/error.h"

namespace velisk::restore {

// "deanonymize_no_pairs": no usable pair is left after filtering.
extern const base::Error ErrNoPairs;
// "deanonymize_ambiguous", wrapped as: "fake" maps back to both "a" and "b".
extern const base::Error ErrAmbiguous;
// "deanonymize_not_reversible_redaction": the producing document was made
// with the "redaction" method.
extern const base::Error ErrNotReversibleRedaction;

// The restoring pairs of recorded pairs: kept pairs, empty fakes and
// identities left out; a fake seen again with the same spelling of its
// original (sameSpelling) is skipped, with another original it fails with
// ErrAmbiguous; none left fails with ErrNoPairs. Sorted by the byte length
// of the fake, longest first, stable.
base::Result<std::vector<anonymize::Mapping>> invertMappings(
    const std::vector<anonymize::Mapping>& pairs, const std::string& generator);

// The restoring pairs of dictionary entries, in the order given: kept
// pairs, empty fakes and identities left out, the first pair of a fake wins.
// None left fails with ErrNoPairs. Not sorted.
base::Result<std::vector<anonymize::Mapping>> dictionaryPairs(
    const std::vector<anonymize::Mapping>& pairs, const std::string& generator);

// A text folded for fuzzy matching: accents removed (NFKD, no Mn, NFC),
// lower-cased, white space runs written as one blank, and punctuation and
// symbols trimmed from both ends. "José  Pérez," → "jose perez".
std::string normalizeForMatch(std::string_view text);

// Whether a pair of a job may be saved to a dictionary: not kept, both
// sides non-empty and different ignoring case, and a generator starting
// with none of "dictionary:", "profile:" and "column:".
bool FillsDictionary(const anonymize::Mapping& m);

// Sorts restoring pairs by the byte length of their Original (the fake),
// longest first, keeping the order among equal lengths.
void sortLongestFirst(std::vector<anonymize::Mapping>& pairs);

}  // namespace velisk::restore
