// A byte trie over a fixed set of terms, for finding the longest term that
// starts at a given offset:
//
//   Trie trie(terms);
//   Trie::Match m = trie.LongestAt(text, pos);   // m.end == pos: none
//   trie.ForEachPrefix(text, pos, [](size_t end, uint32_t term) { ... });
//
// Transitions are stored sorted per state in flat arrays, so a pack of a
// million names stays in tens of megabytes. Read-only after construction;
// any number of threads may search one trie. AhoCorasick adds failure links
// to it for scanning whole texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velisk::lite {

class Trie {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  struct Match {
    size_t start;
    size_t end;
    uint32_t term;  // index into the terms given to the constructor
  };

  Trie() = default;
  // Terms are referred to by their index; an empty term is ignored and a
  // repeated term reports its first index. With reported, it receives for
  // each term the index the trie reports for it (kNone for an empty term).
  explicit Trie(const std::vector<std::string>& terms, std::vector<uint32_t>* reported = nullptr);
  // The same over views of terms kept elsewhere.
  explicit Trie(const std::vector<std::string_view>& terms,
                std::vector<uint32_t>* reported = nullptr);
  // The same, and for each term the state its first prefix_lens[i] bytes
  // (at most its length) lead to, into prefix_states: kNone for none.
  // Throws std::invalid_argument unless there is one length per term.
  Trie(const std::vector<std::string_view>& terms, std::vector<uint32_t>* reported,
       const std::vector<uint32_t>& prefix_lens, std::vector<uint32_t>& prefix_states);

  // Gives each term i the index to[i] instead, to[] a permutation of the
  // indices: TermAt, TermLength and the searches report the new ones.
  void Renumber(const std::vector<uint32_t>& to);

  bool empty() const { return term_len_.empty(); }
  // States are numbered breadth first; the root is 0.
  size_t StateCount() const { return states_.empty() ? 0 : states_.size() - 1; }
  size_t MemoryBytes() const;

  // The longest term that starts at text[start]; end == start when none does.
  Match LongestAt(std::string_view text, size_t start) const;
  // Calls f(end, term) for every term that starts at text[start], shortest
  // first.
  template <class F>
  void ForEachPrefix(std::string_view text, size_t start, F&& f) const;
  // The state that bytes lead to from the root, or kNone; never the root.
  uint32_t Walk(std::string_view bytes) const;
  // ForEachPrefix from a state that text[start, pos) leads to, state !=
  // kNone: f(end, term) for every term that ends at pos or later.
  template <class F>
  void ForEachPrefixFrom(uint32_t state, std::string_view text, size_t pos, F&& f) const;

  // The child of the root by c, or 0 when there is none.
  uint32_t Root(unsigned char c) const { return root_[c]; }
  // The child of state by c, or kNone.
  uint32_t Edge(uint32_t state, unsigned char c) const;
  // The term that ends at state, or kNone.
  uint32_t TermAt(uint32_t state) const { return states_[state].term; }
  uint32_t TermLength(uint32_t term) const { return term_len_[term]; }
  // The transitions of state are edges [EdgeBegin(s), EdgeBegin(s + 1)).
  uint32_t EdgeBegin(uint32_t state) const { return states_[state].edge_begin; }
  unsigned char Label(uint32_t edge) const { return labels_[edge]; }
  // Edges are numbered like the states they lead to, less one.
  uint32_t Target(uint32_t edge) const { return edge + 1; }

 private:
  std::vector<unsigned char> labels_;
  // Per state, side by side so that a step reads one cache line: where its
  // transitions begin in labels_ (one more state closes the last),
  // and the index of the term ending there, or kNone.
  struct State {
    uint32_t edge_begin;
    uint32_t term;
  };
  std::vector<State> states_;
  std::vector<uint32_t> term_len_;
  uint32_t root_[256] = {};

  // Edge among the many sorted labels [b, e).
  uint32_t edgeAmong(const unsigned char* b, const unsigned char* e, unsigned char c) const;
  void build(const std::vector<std::string_view>& terms, std::vector<uint32_t>* reported,
             const std::vector<uint32_t>* prefix_lens, std::vector<uint32_t>* prefix_states);
};

inline uint32_t Trie::Edge(uint32_t state, unsigned char c) const {
  const unsigned char* b = labels_.data() + states_[state].edge_begin;
  const unsigned char* e = labels_.data() + states_[state + 1].edge_begin;
  // Labels are sorted: a byte below the first has no edge.
  if (b == e || c < *b) return kNone;
  if (c == *b) return Target(static_cast<uint32_t>(b - labels_.data()));
  if (e - b > 8) return edgeAmong(b, e, c);
  for (const unsigned char* p = b; p < e; ++p) {
    if (*p == c) return Target(static_cast<uint32_t>(p - labels_.data()));
  }
  return kNone;
}

template <class F>
void Trie::ForEachPrefix(std::string_view text, size_t start, F&& f) const {
  if (empty() || start >= text.size()) return;
  if (uint32_t state = root_[static_cast<unsigned char>(text[start])]; state != 0)
    ForEachPrefixFrom(state, text, start + 1, f);
}

template <class F>
void Trie::ForEachPrefixFrom(uint32_t state, std::string_view text, size_t pos, F&& f) const {
  for (size_t i = pos;; ++i) {
    if (uint32_t t = states_[state].term; t != kNone) f(i, t);
    if (i == text.size()) break;
    uint32_t next = Edge(state, static_cast<unsigned char>(text[i]));
    if (next == kNone) break;
    state = next;
  }
}

}  // namespace velisk::lite
