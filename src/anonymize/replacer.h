// Replacer: a compiled, read-only set of mappings that finds their originals
// in a text at word edges and replaces them, choosing deterministically among
// overlapping candidates. It is the one matching engine of the system: every
// rewriter, the chat proxy's streams, output naming and OCR covers use it.
//
//   Replacer r = NewReplacer({{.Type = "NAME", .Original = "Ana", .Replacement = "[NAME_1]"}});
//   auto out = r.Apply("Ana-Maria met Anabel");   // out->Text == "[NAME_1]-Maria met Anabel"
//   auto cut = r.Settled(buffer, emitted, buffer.size() - holdback);  // streamed text
//
// Compilation drops kept mappings, empty originals, originals equal to their
// replacement and repeated originals (the first one wins); they stay in the
// caller's list. Candidates are every occurrence of every original at a
// character position whose span passes the word-edge test; among overlapping
// candidates the selection maximises first the bytes of before-phase pairs
// covered, then the bytes covered in total, and breaks ties towards the
// earliest candidate (by start, then the longest original). Replacements are
// never searched again.
//
// Word edges: a letter (Unicode L) next to a letter, or a decimal digit next
// to a digit, joins; anything else is an edge. An original holding a Han,
// Hiragana, Katakana, Thai, Lao, Khmer or Myanmar character matches anywhere,
// and a neighbour of those scripts never blocks a match. A name (capital
// first, typeset length ≥ 4) also matches before a glued case ending or
// possessive: "Mikel" in "Mikelekin", "Smith" in "Smiths", not in "Smithson".
//
// Offsets are bytes into UTF-8 text; invalid bytes are stepped over one at a
// time. Texts of 4 GiB or more are refused with ErrTextTooLarge (candidate
// places are 32-bit); every other call succeeds. After construction (and
// SetRestoring) a Replacer may be shared between threads without a lock.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "anonymize/mapping.h"
#include "base/error.h"
#include "lite/text/aho_corasick.h"

namespace velisk::anonymize {

// Bytes after a candidate that the right-edge test may read: the longest
// name-case ending (7) plus one character of at most 4 bytes. A streamed
// caller holds back at least this plus the longest original.
inline constexpr int64_t EdgeLookahead = 11;

// The largest text a Replacer accepts, in bytes.
inline constexpr uint64_t kMaxReplacerText = UINT32_MAX;

// "text too large for the replacer (4 GiB or more)", extended with the size.
extern const base::Error ErrTextTooLarge;

// One selected replacement: text[Start, End) becomes Replacement.
struct Match {
  int64_t Start = 0;
  int64_t End = 0;
  std::string Replacement;
  bool operator==(const Match&) const = default;
};

struct Applied {
  std::string Text;
  int64_t Count = 0;  // matches replaced
};

// How ApplyFitted cuts a replacement longer than the text it replaces.
enum class FitCut {
  kCharacters,  // at the last character start within the length, then fill
  kExactBytes,  // at exactly the length, even inside a character
};

class Replacer {
 public:
  // No pairs: matches nothing.
  Replacer() = default;

  // Every selected match replaced; with no match the text itself and 0.
  base::Result<Applied> Apply(std::string_view text) const;
  // As Apply, with each replacement fitted to the byte length N of the text
  // it replaces: shorter ones are followed by fill up to N, longer ones cut
  // as cut says (kCharacters fills what the cut leaves short; kExactBytes
  // may leave half a character, for writers that need exact byte lengths).
  // With an ASCII fill and kCharacters, valid UTF-8 stays valid.
  base::Result<Applied> ApplyFitted(std::string_view text, char fill, FitCut cut) const;

  // The selected matches, ascending and non-overlapping.
  base::Result<std::vector<Match>> Matches(std::string_view text) const;
  // Among candidates starting at from or later (the text before from is
  // still read by the word-edge test); from at or past the end: none.
  base::Result<std::vector<Match>> MatchesFrom(std::string_view text, int64_t from) const;
  // As Matches, where each offset in joins is a seam between separate pieces
  // of text: the word-edge test of that side is skipped there.
  base::Result<std::vector<Match>> MatchesBetween(std::string_view text,
                                                  const std::set<int64_t>& joins) const;

  // For streamed text: the offset up to which text from `from` can be
  // emitted now, never past limit and never inside a chain of overlapping
  // candidates that reaches past limit. Only whole candidates inside the
  // text count: the caller keeps back a tail of the longest original plus
  // EdgeLookahead until the stream ends.
  base::Result<int64_t> Settled(std::string_view text, int64_t from, int64_t limit) const;

  // The compiled pairs, in input order.
  const std::vector<Mapping>& Pairs() const { return pairs_; }
  // Byte length of the longest original (0 without pairs).
  int64_t LongestOriginal() const { return longest_; }

  // Marks a Replacer whose pairs run from anonymised value back to original;
  // matching does not change. Call before sharing.
  void SetRestoring() { restoring_ = true; }
  bool Restoring() const { return restoring_; }

  // How many candidate places a whole-text search finds (before selection);
  // for benchmarks and the development command.
  base::Result<int64_t> CandidateCount(std::string_view text) const;

 private:
  friend Replacer NewReplacer(std::vector<Mapping> mappings);

  struct Place {
    uint32_t start;
    uint32_t pair;
  };
  struct PairInfo {
    uint32_t len;
    bool spaceless;       // original holds a spaceless-script character
    bool before;          // before-phase pair
    bool name_like;       // capital first and typeset length >= 4: may take a case ending
    uint8_t first_class;  // WordClass of the first character
    uint8_t last_class;   // WordClass of the last base character
  };

  static PairInfo InfoOf(std::string_view original, bool before);
  // The word-edge test of the candidate text[a, b).
  static bool Passes(std::string_view text, size_t a, size_t b, const PairInfo& p,
                     const std::set<int64_t>* joins);
  friend bool AtWordEdges(std::string_view text, int64_t a, int64_t b);

  // Candidate places with start in [from, stop), by start, longer first.
  void Candidates(std::string_view text, size_t from, size_t stop, const std::set<int64_t>* joins,
                  std::vector<Place>& out) const;
  // The best non-overlapping places (see the header comment).
  std::vector<Place> Select(std::string_view text, const std::vector<Place>& places) const;
  base::Result<std::vector<Place>> Chosen(std::string_view text, size_t from,
                                          const std::set<int64_t>* joins) const;
  base::Result<std::vector<Match>> Find(std::string_view text, size_t from,
                                        const std::set<int64_t>* joins) const;
  base::Result<Applied> Produce(std::string_view text, bool fitted, char fill, FitCut cut) const;

  std::vector<Mapping> pairs_;
  std::vector<PairInfo> info_;
  lite::AhoCorasick automaton_;
  int64_t longest_ = 0;
  bool restoring_ = false;
};

// Compiles mappings (copied; see the header comment for what is left out).
Replacer NewReplacer(std::vector<Mapping> mappings);

// Whether text[a, b) would pass the word-edge test as a candidate, with no
// joins; a span holding a spaceless-script character always does, a >= b
// gives true and a span outside the text false.
bool AtWordEdges(std::string_view text, int64_t a, int64_t b);

}  // namespace velisk::anonymize
