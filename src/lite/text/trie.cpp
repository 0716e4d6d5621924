#include "lite/text/trie.h"

#include <algorithm>
#include <numeric>

namespace velisk::lite {

Trie::Trie(const std::vector<std::string>& terms) {
  // Insert the terms in byte order: every state then gets its children in
  // label order, and only its last child can still grow.
  std::vector<uint32_t> order(terms.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return terms[a] < terms[b]; });
  term_len_.assign(terms.size(), 0);
  for (size_t i = 0; i < terms.size(); ++i) term_len_[i] = static_cast<uint32_t>(terms[i].size());

  std::vector<uint32_t> first_child{kNone}, next_sibling{kNone}, last_child{kNone}, term{kNone};
  std::vector<unsigned char> label{0};
  bool any = false;
  for (uint32_t id : order) {
    const std::string& t = terms[id];
    if (t.empty()) continue;
    any = true;
    uint32_t s = 0;
    for (unsigned char c : t) {
      uint32_t lc = last_child[s];
      if (lc != kNone && label[lc] == c) {
        s = lc;
        continue;
      }
      uint32_t n = static_cast<uint32_t>(label.size());
      label.push_back(c);
      first_child.push_back(kNone);
      next_sibling.push_back(kNone);
      last_child.push_back(kNone);
      term.push_back(kNone);
      if (lc == kNone) {
        first_child[s] = n;
      } else {
        next_sibling[lc] = n;
      }
      last_child[s] = n;
      s = n;
    }
    if (term[s] == kNone) term[s] = id;
  }
  if (!any) {
    term_len_.clear();
    return;
  }

  // Renumber in breadth-first order and lay the transitions out flat.
  size_t n = label.size();
  std::vector<uint32_t> bfs{0}, new_id(n, kNone);
  new_id[0] = 0;
  for (size_t i = 0; i < bfs.size(); ++i) {
    for (uint32_t c = first_child[bfs[i]]; c != kNone; c = next_sibling[c]) {
      new_id[c] = static_cast<uint32_t>(bfs.size());
      bfs.push_back(c);
    }
  }
  states_.assign(n + 1, State{0, kNone});
  labels_.reserve(n - 1);
  targets_.reserve(n - 1);
  for (size_t i = 0; i < n; ++i) {
    uint32_t old = bfs[i];
    states_[i] = {static_cast<uint32_t>(labels_.size()), term[old]};
    for (uint32_t c = first_child[old]; c != kNone; c = next_sibling[c]) {
      labels_.push_back(label[c]);
      targets_.push_back(new_id[c]);
    }
  }
  states_[n].edge_begin = static_cast<uint32_t>(labels_.size());
  first_child = {};
  next_sibling = {};
  last_child = {};
  term = {};
  label = {};
  bfs = {};
  new_id = {};
  for (uint32_t e = EdgeBegin(0); e < EdgeBegin(1); ++e) root_[labels_[e]] = targets_[e];
}

uint32_t Trie::Edge(uint32_t state, unsigned char c) const {
  const unsigned char* b = labels_.data() + states_[state].edge_begin;
  const unsigned char* e = labels_.data() + states_[state + 1].edge_begin;
  if (e - b <= 8) {
    for (const unsigned char* p = b; p < e; ++p) {
      if (*p == c) return targets_[p - labels_.data()];
    }
    return kNone;
  }
  const unsigned char* p = std::lower_bound(b, e, c);
  return p != e && *p == c ? targets_[p - labels_.data()] : kNone;
}

size_t Trie::MemoryBytes() const {
  return states_.capacity() * sizeof(State) + labels_.capacity() + targets_.capacity() * 4 +
         term_len_.capacity() * 4 + sizeof(root_);
}

Trie::Match Trie::LongestAt(std::string_view text, size_t start) const {
  Match best{start, start, kNone};
  if (empty() || start >= text.size()) return best;
  uint32_t state = root_[static_cast<unsigned char>(text[start])];
  for (size_t i = start + 1; state != 0; ++i) {
    if (uint32_t t = states_[state].term; t != kNone) best = {start, i, t};
    if (i == text.size()) break;
    uint32_t next = Edge(state, static_cast<unsigned char>(text[i]));
    if (next == kNone) break;
    state = next;
  }
  return best;
}

}  // namespace velisk::lite
