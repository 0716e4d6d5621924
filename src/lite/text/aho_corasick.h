// A byte-level Aho-Corasick automaton over a fixed set of terms.
//
// Build it once, then scan any number of texts from any number of threads:
//
//   auto ac = AhoCorasick(terms);
//   ac.ForEach(text, [](size_t end, uint32_t len, uint32_t term) { ... });
//
// ForEach reports every occurrence, overlapping ones included, in order of
// end offset (longer terms first at one end). LongestAtEachStart keeps, for
// each start offset, only the longest term that starts there (for one start
// alone, the Trie under it is enough). Matching is exact over bytes
// (case-sensitive, no folding).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lite/text/trie.h"

namespace velisk::lite {

class AhoCorasick {
 public:
  using Match = Trie::Match;

  AhoCorasick() = default;
  // Terms are referred to by their index; an empty term is ignored and a
  // repeated term reports its first index.
  explicit AhoCorasick(const std::vector<std::string>& terms);

  bool empty() const { return trie_.empty(); }
  size_t StateCount() const { return trie_.StateCount(); }
  size_t MemoryBytes() const;

  // fn(end, length, term) for every occurrence.
  template <class Fn>
  void ForEach(std::string_view text, Fn&& fn) const {
    if (empty()) return;
    uint32_t state = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      state = Next(state, static_cast<unsigned char>(text[i]));
      for (uint32_t s = trie_.TermAt(state) != kNone ? state : out_[state]; s != 0; s = out_[s]) {
        fn(i + 1, trie_.TermLength(trie_.TermAt(s)), trie_.TermAt(s));
      }
    }
  }

  std::vector<Match> All(std::string_view text) const;
  // For each start offset (ascending), the longest term starting there.
  std::vector<Match> LongestAtEachStart(std::string_view text) const;

 private:
  static constexpr uint32_t kNone = Trie::kNone;

  uint32_t Next(uint32_t state, unsigned char c) const {
    for (;;) {
      if (state == 0) return trie_.Root(c);
      if (uint32_t t = trie_.Edge(state, c); t != kNone) return t;
      state = fail_[state];
    }
  }

  Trie trie_;
  std::vector<uint32_t> fail_;
  std::vector<uint32_t> out_;  // nearest terminal state on the fail chain, or 0
};

}  // namespace velisk::lite
