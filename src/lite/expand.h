// Expansion of found person names to their other written forms: every NAME
// finding is split into name units (given names, surnames with their
// particles), names that share a surname and first given name get one
// cluster number, and the text is searched for other occurrences of each
// whole name and each unit, as whole words and in the letter cases the name
// model allows. The engine calls expandSurfaceForms on the fused
// findings and fuses the result again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lite/core/finding.h"
#include "lite/lexicon/name_model_view.h"
#include "lite/recognizers/ascii_lower.h"
#include "lite/text/ascii.h"
#include "lite/text/string_hash.h"

namespace velisk::lite {

// Titles dropped from the front of a name before it is split (lower case).
extern const std::unordered_set<std::string_view> nameTitles;
// Words never searched as a unit.
extern const std::unordered_set<std::string_view> expandStopWords;

struct nameUnits {
  std::vector<std::string> given;
  std::vector<std::string> surnames;
};

// The bytes of the white-space character outside ASCII (runes::IsSpace)
// that starts at s[at], 0 when none does. Only 0xC2 (U+0085, U+00A0) and
// 0xE1 to 0xE3 (U+1680, U+2000 to U+205F, U+3000) start one.
size_t wideSpaceAt(std::string_view s, size_t at);
// fn(word) for each word of a name, as runes::Fields parts them: a walk
// byte by byte finds every white-space character, as none starts inside
// another character.
template <class Fn>
void forEachNameWord(std::string_view name, Fn&& fn) {
  size_t start = name.size();  // of the word being read; none at the size
  for (size_t i = 0; i < name.size();) {
    const size_t space = static_cast<unsigned char>(name[i]) < 0x80
                             ? static_cast<size_t>(isSpace(name[i]))
                             : wideSpaceAt(name, i);
    if (space == 0) {
      start = std::min(start, i);
      ++i;
      continue;
    }
    if (start < i) fn(name.substr(start, i - start));
    start = name.size();
    i += space;
  }
  if (start < name.size()) fn(name.substr(start));
}
// Splits a name into units. A leading title is dropped and a particle joins
// the word after it ("de la", "van Dijk"); the last unit is the surname, the
// last two when iberian is set and there are more than two units. A single
// unit is a given unit.
nameUnits splitNameUnits(std::string_view name, bool iberian);

// A letter, a decimal digit or a non-spacing mark.
bool isWordRune(char32_t cp);
// Every code point lower-cased where that keeps its UTF-8 width, so the
// result has the byte length of text and offsets carry over.
std::string sameWidthLower(std::string_view text);
// sameWidthLower(text) appended to out.
void sameWidthLowerInto(std::string_view text, std::string& out);

using wordStarts =
    std::unordered_map<std::string, std::vector<int64_t>, StringHash, std::equal_to<>>;

// Word -> start offsets, in text order, of every maximal run of word code
// points of text, the words lowered as sameWidthLower does when lower is set.
wordStarts indexWords(std::string_view text, bool lower);

// The starts of the words of a text that are each of a list of keys.
struct keyStarts {
  std::vector<int64_t> starts;                   // those of each key in turn, in text order
  std::vector<std::pair<size_t, size_t>> parts;  // per key: its first start and count
  std::span<const int64_t> of(size_t key) const {
    return std::span(starts).subspan(parts[key].first, parts[key].second);
  }
};
// The starts, in text order, of the words of text (lowered as sameWidthLower
// does when lower is set) that are each of keys; a key may be given more
// than once, and an empty key is at no start.
keyStarts indexKeys(std::string_view text, bool lower, std::span<const std::string_view> keys);

// Starts of the needle in searched (text or its same-width lower copy) that
// stand alone as words of text.
std::vector<int64_t> wordOccurrencesScan(std::string_view text, std::string_view searched,
                                         std::string_view needle);

// The search structure of one text: a word index of the text and one of its
// words lowered, built on first use. Given the needles to come, the indexes
// hold only the words those start with; a needle outside them makes the full
// indexes. The whole text is lowered only for a needle that starts with no
// word.
class wordIndex {
 public:
  explicit wordIndex(std::string_view text);
  wordIndex(std::string_view text, const std::vector<std::string_view>& needles);
  wordIndex(const wordIndex&) = delete;  // the searches view the object's own copies
  wordIndex& operator=(const wordIndex&) = delete;
  // Starts of the needle as whole words; case-insensitive when lower-casing
  // keeps the needle's byte length.
  std::vector<int64_t> occurrences(std::string_view needle);
  // occurrences(needles[i]) of the needles given at construction, valid
  // until the next search.
  std::span<const int64_t> occurrencesOf(size_t i);

 private:
  // The copy searched for the needle and the needle as searched there.
  struct Search {
    bool lower;
    std::string_view wanted;  // a copy kept by the caller of searchFor
    size_t lead;              // bytes of wanted's leading word
    std::string_view key() const { return wanted.substr(0, lead); }
  };
  // The search for needle, whose form searched is appended to copies: the
  // search views it there, so copies must not grow past its room after.
  Search searchFor(std::string_view needle, std::string& copies);
  // given: the number of the given needle whose leading word the search's
  // is, while the indexes hold those words only.
  std::span<const int64_t> occurrences(const Search& search, std::optional<size_t> given);

  std::string_view text_;
  std::vector<Search> given_;  // the needles given at construction, as searched
  std::string givenCopies_;    // those needles as searched, one after the other
  wordLower lowered_;          // a needle lowered, room reused
  std::optional<std::string> lower_;
  bool keyed_ = false;  // the indexes hold the leading words of given_ only
  std::optional<keyStarts> keyedText_, keyedLower_;
  std::optional<wordStarts> textWords_, lowerWords_;
  std::string window_;          // a stretch of the text lowered, reused
  std::vector<int64_t> found_;  // the last search's starts, when not a list of an index
};

// The spans of a list of findings, for the overlap and coverage tests of
// expansion: by Start, with the running maximum of their ends. Among many
// spans, a test searches only those that start in the position's stretch of
// kStretchBytes of the text, found through the first span of each stretch.
class inputSpans {
 public:
  // findings lie in a text of textBytes bytes.
  inputSpans(const std::vector<Finding>& findings, size_t textBytes);
  // Some span that starts before e ends after s.
  bool overlaps(int64_t s, int64_t e) const {
    const size_t n = startsBefore(e);
    return n > 0 && maxEnds_[n - 1] > s;
  }
  // Some span that starts at or before s reaches e.
  bool covers(int64_t s, int64_t e) const {
    const size_t n = startsBefore(s + 1);
    return n > 0 && maxEnds_[n - 1] >= e;
  }

 private:
  static constexpr size_t kStretchBytes = 64, kManySpans = 256;

  void add(int64_t s, int64_t e) {
    starts_.push_back(s);
    maxEnds_.push_back(maxEnds_.empty() ? e : std::max(maxEnds_.back(), e));
  }
  // The number of spans that start before pos.
  size_t startsBefore(int64_t pos) const {
    auto first = starts_.begin(), last = starts_.end();
    if (const size_t k = static_cast<size_t>(pos) / kStretchBytes;
        pos >= 0 && k + 1 < stretches_.size()) {
      first += static_cast<std::ptrdiff_t>(stretches_[k]);
      last = starts_.begin() + static_cast<std::ptrdiff_t>(stretches_[k + 1]);
    }
    return static_cast<size_t>(std::lower_bound(first, last, pos) - starts_.begin());
  }

  std::vector<int64_t> starts_, maxEnds_;
  std::vector<size_t> stretches_;  // per stretch of the text, its first span
};

using spanTest = std::function<bool(int64_t start, int64_t end)>;

// New findings (score 0.5) of one unit at its occurrences (as
// wordIndex::occurrences gives them): the unit as written, in capitals and in
// lower case as allowed, with a possessive ending taken in, where it overlaps
// no input finding.
std::vector<Finding> expandUnit(std::string_view text, std::span<const int64_t> occurrences,
                                std::string_view unit, int64_t cluster,
                                const spanTest& overlapsInput, bool upper, bool lower);
// New findings (score 0.7) of a whole name at its occurrences (as
// wordIndex::occurrences gives them) where it is written otherwise and no
// input finding covers it.
std::vector<Finding> expandPhrase(std::string_view text, std::span<const int64_t> occurrences,
                                  std::string_view phrase, int64_t cluster,
                                  const spanTest& coveredByInput);

// Appends NAME findings for the other written forms of the names found;
// returns the list with the additions.
std::vector<Finding> expandSurfaceForms(std::string_view text, std::vector<Finding> fused,
                                        const std::vector<std::string>& locales);

// expandSurfaceForms over the given model (null for none).
std::vector<Finding> expandSurfaceFormsWith(std::string_view text, std::vector<Finding> findings,
                                            const std::vector<std::string>& locales,
                                            const nameModelView* model);

}  // namespace velisk::lite
