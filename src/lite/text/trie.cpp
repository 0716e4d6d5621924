#include "lite/text/trie.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace velisk::lite {

Trie::Trie(const std::vector<std::string>& terms, std::vector<uint32_t>* reported)
    : Trie(std::vector<std::string_view>(terms.begin(), terms.end()), reported) {}

Trie::Trie(const std::vector<std::string_view>& terms, std::vector<uint32_t>* reported) {
  build(terms, reported, nullptr, nullptr);
}

Trie::Trie(const std::vector<std::string_view>& terms, std::vector<uint32_t>* reported,
           const std::vector<uint32_t>& prefix_lens, std::vector<uint32_t>& prefix_states) {
  if (prefix_lens.size() != terms.size())
    throw std::invalid_argument("Trie: one prefix length per term");
  build(terms, reported, &prefix_lens, &prefix_states);
}

void Trie::build(const std::vector<std::string_view>& terms, std::vector<uint32_t>* reported,
                 const std::vector<uint32_t>* prefix_lens, std::vector<uint32_t>* prefix_states) {
  if (prefix_states != nullptr) prefix_states->assign(terms.size(), kNone);
  term_len_.assign(terms.size(), 0);
  if (reported != nullptr) reported->assign(terms.size(), kNone);
  std::vector<uint32_t> order;
  order.reserve(terms.size());
  for (uint32_t i = 0; i < terms.size(); ++i) {
    term_len_[i] = static_cast<uint32_t>(terms[i].size());
    if (!terms[i].empty()) order.push_back(i);
  }
  if (order.empty()) {
    term_len_.clear();
    return;
  }
  {
    // Sorted by the terms' first eight bytes as a big-endian number (which
    // orders them as the bytes do), the bytes themselves read only on a tie.
    struct Key {
      uint64_t head;
      uint32_t term;
    };
    std::vector<Key> keys;
    keys.reserve(order.size());
    for (uint32_t i : order) {
      uint64_t head = 0;
      for (size_t b = 0; b < 8; ++b)
        head = (head << 8) | (b < terms[i].size() ? static_cast<unsigned char>(terms[i][b]) : 0u);
      keys.push_back({head, i});
    }
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
      return a.head != b.head ? a.head < b.head : terms[a.term] < terms[b.term];
    });
    for (size_t k = 0; k < keys.size(); ++k) order[k] = keys[k].term;
  }
  // The sorted terms side by side, so that each level of the build below
  // reads them in order rather than all over the heap.
  std::string flat;
  size_t bytes = 0;
  for (uint32_t i : order) bytes += terms[i].size();
  flat.reserve(bytes);
  for (uint32_t i : order) flat += terms[i];
  std::vector<std::string_view> sorted;
  sorted.reserve(order.size());
  for (size_t at = 0; uint32_t i : order) {
    sorted.push_back(std::string_view(flat).substr(at, terms[i].size()));
    at += terms[i].size();
  }
  // The sorted positions of the terms that have a prefix, by its length,
  // each length's in sorted order: those of length d are
  // by_len[len_begin[d], len_begin[d + 1]).
  std::vector<uint32_t> by_len, len_begin;
  if (prefix_lens != nullptr) {
    uint32_t total = 0;
    // A length past the term's end means the whole term.
    auto prefixLen = [&](uint32_t i) { return std::min((*prefix_lens)[i], term_len_[i]); };
    for (uint32_t i : order) {
      const uint32_t len = prefixLen(i);
      if (len >= len_begin.size()) len_begin.resize(len + 1);
      if (len > 0) {
        ++len_begin[len];
        ++total;
      }
    }
    for (uint32_t at = 0; uint32_t & n : len_begin) at += std::exchange(n, at);
    by_len.resize(total);
    for (uint32_t j = 0; j < order.size(); ++j) {
      if (const uint32_t len = prefixLen(order[j]); len > 0) by_len[len_begin[len]++] = j;
    }
    // Each length's end is now where the next begins.
    len_begin.insert(len_begin.begin(), 0);
  }

  // Build level by level, so that states come out numbered breadth first.
  // A state stands for the sorted terms order[lo, hi) that share its prefix
  // of depth bytes; those equal to the prefix come first and end there, the
  // rest fall into one child per next byte, in byte order. Every state but
  // the root has one incoming edge, laid out in the order of the states, so
  // edge e leads to state e + 1.
  struct Node {
    uint32_t lo, hi, state;
  };
  std::vector<Node> level{{0, static_cast<uint32_t>(order.size()), 0}}, next;
  // At most one state per term byte, and the root: reserved at once rather
  // than doubled through the build (pages never reached stay unused).
  const size_t bound = 2 + bytes;
  states_.reserve(bound);
  labels_.reserve(bound);
  states_.push_back({0, kNone});
  for (size_t depth = 0; !level.empty(); ++depth) {
    next.clear();
    // The terms whose prefix ends at this depth, in sorted order as the
    // level's states are: each lies in one of them.
    const uint32_t* prefix = by_len.data();
    const uint32_t* prefix_end = prefix;
    if (depth > 0 && depth + 1 < len_begin.size()) {
      prefix += len_begin[depth];
      prefix_end = by_len.data() + len_begin[depth + 1];
    }
    for (const Node& node : level) {
      states_[node.state].edge_begin = static_cast<uint32_t>(labels_.size());
      for (; prefix < prefix_end && *prefix < node.hi; ++prefix)
        (*prefix_states)[order[*prefix]] = node.state;
      uint32_t k = node.lo;
      for (; k < node.hi && sorted[k].size() == depth; ++k) {
        states_[node.state].term = order[node.lo];
        if (reported != nullptr) (*reported)[order[k]] = order[node.lo];
      }
      while (k < node.hi) {
        unsigned char c = static_cast<unsigned char>(sorted[k][depth]);
        uint32_t from = k;
        while (k < node.hi && static_cast<unsigned char>(sorted[k][depth]) == c) ++k;
        next.push_back({from, k, static_cast<uint32_t>(states_.size())});
        states_.push_back({0, kNone});
        labels_.push_back(c);
      }
    }
    std::swap(level, next);
  }
  states_.push_back({static_cast<uint32_t>(labels_.size()), kNone});
  for (uint32_t e = EdgeBegin(0); e < EdgeBegin(1); ++e) root_[labels_[e]] = Target(e);
}

void Trie::Renumber(const std::vector<uint32_t>& to) {
  if (empty()) return;
  if (to.size() != term_len_.size()) throw std::invalid_argument("Trie: one new index per term");
  std::vector<uint32_t> len(term_len_.size());
  for (size_t i = 0; i < to.size(); ++i) len[to[i]] = term_len_[i];
  term_len_ = std::move(len);
  for (State& s : states_) {
    if (s.term != kNone) s.term = to[s.term];
  }
}

uint32_t Trie::edgeAmong(const unsigned char* b, const unsigned char* e, unsigned char c) const {
  const unsigned char* p = std::lower_bound(b, e, c);
  return p != e && *p == c ? Target(static_cast<uint32_t>(p - labels_.data())) : kNone;
}

uint32_t Trie::Walk(std::string_view bytes) const {
  if (empty() || bytes.empty()) return kNone;
  uint32_t state = root_[static_cast<unsigned char>(bytes[0])];
  if (state == 0) return kNone;
  for (size_t i = 1; i < bytes.size() && state != kNone; ++i)
    state = Edge(state, static_cast<unsigned char>(bytes[i]));
  return state;
}

size_t Trie::MemoryBytes() const {
  return states_.capacity() * sizeof(State) + labels_.capacity() + term_len_.capacity() * 4 +
         sizeof(root_);
}

Trie::Match Trie::LongestAt(std::string_view text, size_t start) const {
  Match best{start, start, kNone};
  ForEachPrefix(text, start, [&](size_t end, uint32_t term) { best = {start, end, term}; });
  return best;
}

}  // namespace velisk::lite
