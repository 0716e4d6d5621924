// One pass over the text that tells which registry patterns can match it at
// all, so that each pattern whose answer is no skips its own scan.
//
// The engine builds one gate from its registry; per detection it runs the
// gate once and stores the answer in the Scan, where recognizers ask
// scan.MayMatch(re) before scanning with re. The answer is exact: a pattern
// reported absent has no match anywhere in the text. The same is done for
// the context words that gate recognizers: one pass of an Aho-Corasick
// automaton over the folded text answers scan.AnyWordIn(words). Lines of
// ASCII are read as they are (the words are ASCII without capitals, matched
// ignoring ASCII case) and each other line is folded alone; a piece of the
// text that is not all ASCII is read into one reused buffer, never the text
// as a whole copy.
//
// The gate takes the patterns whose matches never hold a line feed
// (oneLineOnly); the others stay ungated (MayMatch is true for them) and
// scan the whole text when their recognizers' pre-checks let them. It runs
// one RE2 set over the text in blocks of whole lines, each block read as a
// text of its own: a block where such a pattern has no match there has none
// in the text either (a block starts and ends beside a line feed or at an
// end of the text, which read alike to \b and ^). The answer keeps, per
// pattern, the ranges of blocks where it may match, and scan.Ranges(re)
// hands them to the pattern's own scan (forEachMatch in matches.h), which
// then finds exactly the matches of a scan over the whole text.
//
// The set reads each pattern by a form that matches wherever the pattern
// does: the form its recognizer gives (Recognizer::GateForm), else the
// pattern or its head before a run of a large class (headBeforeWideRun),
// either read with its digits and its classes of letters alike (readAlike)
// when it tells them apart. One automaton that followed every exact digit,
// letter class and run at once would fill with far more states on every new
// number or code of a text.
// A pattern read by a form may be reported in blocks where only the form
// matches: its own scan there finds nothing, and nothing is missed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lite/core/one_line.h"
#include "lite/core/recognizer.h"
#include "lite/text/string_hash.h"

namespace re2 {
class RE2;
}

namespace velisk::lite {

class PatternGate {
 public:
  // Line blocks hold whole lines and at least this many bytes (but the last).
  static constexpr size_t kBlockBytes = 80;
  // The pieces folded for the context words likewise (but the last).
  static constexpr size_t kWordPieceBytes = 64 << 10;
  // What the gate reads alike in an expression that its recognizer gives
  // no form for (gateReading).
  static constexpr unsigned kAlikeKinds = alikeDigits | alikeLetters;

  // Collects the one-line gate patterns of every recognizer of the list.
  explicit PatternGate(const std::vector<RecognizerPtr>& recognizers,
                       size_t block_bytes = kBlockBytes, size_t word_piece_bytes = kWordPieceBytes);
  ~PatternGate();
  PatternGate(const PatternGate&) = delete;
  PatternGate& operator=(const PatternGate&) = delete;

  // For each collected pattern, whether it may match somewhere in text (no
  // when it has no match), and its line ranges; nullopt when a combined pass
  // could not run (then every pattern runs over the whole text).
  std::optional<GateAnswer> Run(std::string_view text) const;
  // Position of a pattern in Run's answer, or -1 when it is not gated;
  // expressions of one source share a position.
  int IndexOf(const re2::RE2* re) const {
    const size_t mask = index_slots_.size() - 1;
    for (size_t k = slotOf(re);; k = (k + 1) & mask) {
      const IndexSlot& s = index_slots_[k];
      if (s.re == re) return s.index;
      if (s.re == nullptr) return -1;
    }
  }
  // The number of gated expressions.
  size_t size() const { return gated_; }

  // For each collected context word, whether it occurs in foldLower(text);
  // nullopt when the gate has no words.
  std::optional<std::vector<bool>> RunWords(std::string_view text) const;
  // Position of a word in RunWords' answer, or -1 (also for a word with a
  // byte that is not ASCII, a capital or a line feed: the gate leaves those
  // to a search of the folded text).
  int WordIndex(std::string_view word) const;
  bool hasWords() const { return !word_index_.empty(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  // IndexOf's answers in an open-addressing table of expression addresses,
  // as recognizers ask it for every pattern of every text. A power of two
  // of slots, at most a quarter of them used, so that few lookups (those of
  // ungated expressions included) step past another address; an empty slot
  // holds nullptr.
  struct IndexSlot {
    const re2::RE2* re = nullptr;
    int index = -1;
  };
  size_t slotOf(const re2::RE2* re) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(re) * 0x9E3779B97F4A7C15ULL) >>
                               index_shift_);
  }
  std::vector<IndexSlot> index_slots_{2};
  // Per recognizer of the list, 1 when the answer can silence it; per entry i
  // of the answer, those recognizers with a pattern of it, in
  // hearers_[hearers_from_[i], hearers_from_[i + 1]), which Run marks not
  // silenced when the pattern may match.
  std::vector<uint8_t> silent_;
  std::vector<uint32_t> hearers_from_;
  std::vector<uint32_t> hearers_;
  int index_shift_ = 63;
  size_t gated_ = 0;
  size_t entries_ = 0;  // the number of entries of the answer
  size_t block_bytes_;
  size_t word_piece_bytes_;
  std::unordered_map<std::string, int, StringHash, std::equal_to<>> word_index_;
};

}  // namespace velisk::lite
