#include "lite/text/trie.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace velisk::lite {
namespace {

// From this many terms on, the build sorts them run by run of their first
// two bytes.
constexpr size_t kRunSortTerms = 4096;

}  // namespace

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
  static_assert(std::endian::native == std::endian::little, "heads are loaded little-endian");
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
    if (const std::string_view t = terms[i]; t.size() >= 8) {
      std::memcpy(&head, t.data(), 8);
      head = std::byteswap(head);
    } else {
      for (size_t b = 0; b < t.size(); ++b)
        head |= uint64_t{static_cast<unsigned char>(t[b])} << (56 - 8 * b);
    }
    keys.push_back({head, i});
  }
  const auto before = [&](const Key& a, const Key& b) {
    return a.head != b.head ? a.head < b.head : terms[a.term] < terms[b.term];
  };
  // A few terms are sorted at once: counting them into runs reads a table of
  // every run.
  if (keys.size() < kRunSortTerms) {
    std::stable_sort(keys.begin(), keys.end(), before);
  } else {
    // First by the first two bytes, counted into place in a stable pass,
    // then each such run sorted alone.
    constexpr size_t kRuns = 1 << 16;
    const auto run = [](const Key& k) { return static_cast<size_t>(k.head >> 48); };
    std::vector<uint32_t> run_end(kRuns + 1, 0);
    for (const Key& k : keys) ++run_end[run(k) + 1];
    for (size_t r = 1; r <= kRuns; ++r) run_end[r] += run_end[r - 1];
    std::vector<Key> by_run(keys.size());
    {
      std::vector<uint32_t> at(run_end.begin(), run_end.end() - 1);
      for (const Key& k : keys) by_run[at[run(k)]++] = k;
    }
    keys = std::move(by_run);
    for (size_t r = 0; r < kRuns; ++r) {
      if (run_end[r + 1] - run_end[r] < 2) continue;
      std::stable_sort(keys.begin() + run_end[r], keys.begin() + run_end[r + 1], before);
    }
  }
  for (size_t k = 0; k < keys.size(); ++k) order[k] = keys[k].term;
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
  // Where each sorted term parts from the one before, by depth, each
  // depth's in sorted order: the terms k whose first common[k] bytes alone
  // are those of term k - 1 are cuts[cut_begin[d], cut_begin[d + 1]) for
  // d = common[k]. A state of depth d splits its terms into children at
  // its cuts of depth d.
  std::vector<uint32_t> cuts, cut_begin(1), common(sorted.size(), 0);
  {
    for (size_t k = 1; k < sorted.size(); ++k) {
      // The heads' padding reads as zero bytes: no further than the
      // shorter term.
      const std::string_view a = sorted[k - 1], b = sorted[k];
      const size_t shorter = std::min(a.size(), b.size());
      size_t c = 0;
      if (const uint64_t differ = keys[k - 1].head ^ keys[k].head; differ != 0) {
        c = std::min<size_t>(std::countl_zero(differ) / 8, shorter);
      } else {
        c = std::min<size_t>(shorter, 8);
        while (c < shorter && a[c] == b[c]) ++c;
      }
      common[k] = static_cast<uint32_t>(c);
      if (c + 2 > cut_begin.size()) cut_begin.resize(c + 2);
      ++cut_begin[c + 1];
    }
    for (size_t d = 1; d < cut_begin.size(); ++d) cut_begin[d] += cut_begin[d - 1];
    cuts.resize(sorted.size() - 1);
    std::vector<uint32_t> at(cut_begin.begin(), cut_begin.end() - 1);
    for (size_t k = 1; k < sorted.size(); ++k) cuts[at[common[k]]++] = static_cast<uint32_t>(k);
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
  // Each term adds a state for every byte past those it shares with the
  // term before: the states are counted, and written in place.
  size_t count = 1;
  for (size_t k = 0; k < sorted.size(); ++k) count += sorted[k].size() - (k > 0 ? common[k] : 0);
  states_.assign(count + 1, State{0, kNone});
  labels_.resize(count - 1);
  // A level's states, and the next one's, each in a buffer of room for a
  // state per term.
  std::vector<Node> nodes(2 * sorted.size());
  Node *level = nodes.data(), *next = level + sorted.size();
  Node* level_end = level;
  *level_end++ = {0, static_cast<uint32_t>(order.size()), 0};
  uint32_t edge = 0;  // the next state is edge + 1
  for (size_t depth = 0; level != level_end; ++depth) {
    Node* next_end = next;
    // The terms whose prefix ends at this depth, in sorted order as the
    // level's states are: each lies in one of them.
    const uint32_t* prefix = by_len.data();
    const uint32_t* prefix_end = prefix;
    if (depth > 0 && depth + 1 < len_begin.size()) {
      prefix += len_begin[depth];
      prefix_end = by_len.data() + len_begin[depth + 1];
    }
    const uint32_t* cut = cuts.data();
    const uint32_t* cut_end = cut;
    if (depth + 1 < cut_begin.size()) {
      cut += cut_begin[depth];
      cut_end = cuts.data() + cut_begin[depth + 1];
    }
    // Each prefix lies in the first state of the level that ends past it.
    for (const Node* node = level; prefix < prefix_end; ++prefix) {
      while (node->hi <= *prefix) ++node;
      (*prefix_states)[order[*prefix]] = node->state;
    }
    for (const Node* node = level; node != level_end; ++node) {
      State& state = states_[node->state];
      state.edge_begin = edge;
      uint32_t k = node->lo;
      if (sorted[k].size() == depth) {
        state.term = order[k];
        for (; k < node->hi && sorted[k].size() == depth; ++k) {
          if (reported != nullptr) (*reported)[order[k]] = order[node->lo];
        }
        // The cuts among the terms that end here are no children's.
        while (cut < cut_end && *cut <= k) ++cut;
      }
      for (uint32_t from = k; from < node->hi; ++edge) {
        const uint32_t to = cut < cut_end && *cut < node->hi ? *cut++ : node->hi;
        *next_end++ = {from, to, edge + 1};
        labels_[edge] = static_cast<unsigned char>(sorted[from][depth]);
        from = to;
      }
    }
    std::swap(level, next);
    level_end = next_end;
  }
  states_.back().edge_begin = edge;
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
