// A byte-level Aho-Corasick automaton over a fixed set of terms.
//
// Build it once, then scan any number of texts from any number of threads:
//
//   auto ac = AhoCorasick(terms);
//   ac.ForEach(text, [](size_t end, uint32_t len, uint32_t term) { ... });
//
// ForEach reports every occurrence, overlapping ones included, in order of
// end offset (longer terms first at one end). LongestAtEachStart keeps, for
// each start offset, only the longest term that starts there; LongestAt
// finds it for one start by walking the trie alone. Matching is
// exact over bytes (case-sensitive, no folding). Transitions are stored
// sorted per state in flat arrays, so a pack of a million names stays in
// tens of megabytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velisk::lite {

class AhoCorasick {
 public:
  struct Match {
    size_t start;
    size_t end;
    uint32_t term;  // index into the terms given to the constructor
  };

  AhoCorasick() = default;
  // Terms are referred to by their index; an empty term is ignored and a
  // repeated term reports its first index.
  explicit AhoCorasick(const std::vector<std::string>& terms);

  bool empty() const { return term_len_.empty(); }
  size_t StateCount() const { return fail_.size(); }
  size_t MemoryBytes() const;

  // fn(end, length, term) for every occurrence.
  template <class Fn>
  void ForEach(std::string_view text, Fn&& fn) const {
    if (empty()) return;
    uint32_t state = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      state = Next(state, static_cast<unsigned char>(text[i]));
      for (uint32_t s = term_[state] != kNone ? state : out_[state]; s != 0; s = out_[s]) {
        fn(i + 1, term_len_[term_[s]], term_[s]);
      }
    }
  }

  std::vector<Match> All(std::string_view text) const;
  // The longest term that starts at text[start]; end == start when none does.
  Match LongestAt(std::string_view text, size_t start) const;
  // For each start offset (ascending), the longest term starting there.
  std::vector<Match> LongestAtEachStart(std::string_view text) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  uint32_t Next(uint32_t state, unsigned char c) const {
    for (;;) {
      if (state == 0) return root_[c];
      if (uint32_t t = Edge(state, c); t != kNone) return t;
      state = fail_[state];
    }
  }
  uint32_t Edge(uint32_t state, unsigned char c) const;

  // Per state: its transitions are labels_/targets_[edge_begin_[s], edge_begin_[s+1]).
  std::vector<uint32_t> edge_begin_;
  std::vector<unsigned char> labels_;
  std::vector<uint32_t> targets_;
  std::vector<uint32_t> fail_;
  std::vector<uint32_t> out_;   // nearest terminal state on the fail chain, or 0
  std::vector<uint32_t> term_;  // term index of a terminal state, or kNone
  std::vector<uint32_t> term_len_;
  uint32_t root_[256] = {};
};

}  // namespace velisk::lite
