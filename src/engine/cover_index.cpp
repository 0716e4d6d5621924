/*
 * Indexes the covering texts once, in the constructor, and then answers queries without changing
 * anything. Each distinct non-empty text is fed byte by byte through Extend, which grows states_
 * from the root at index 0 and moves last_ along. Covered walks states_ first and scans with long_
 * only when that walk fails.
 */
#include "engine/cover_index.h"

namespace velisk::engine {

coverIndex::coverIndex(const std::vector<std::string>& covering) {
  std::vector<std::string> long_texts;
  states_.emplace_back();
  for (const std::string& c : covering) {
    if (c.empty()) continue;
    if (!equal_.insert(c).second) continue;
    if (c.size() >= 4) long_texts.push_back(c);
    // Each text restarts at the root, so that no match can span two texts: after "ab" and "cd",
    // "bc" must not be found.
    last_ = 0;
    for (char ch : c) Extend(static_cast<unsigned char>(ch));
  }
  long_ = lite::AhoCorasick(long_texts);
}

bool coverIndex::Covered(std::string_view t, std::string_view type) const {
  // A NAME needs an equal text: "Ann" is not covered by "Anna", though with another type it would
  // be, through Inside.
  if (type == "NAME") return equal_.count(std::string(t)) > 0;
  if (Inside(t)) return true;
  bool found = false;
  long_.ForEach(t, [&](size_t, uint32_t, uint32_t) { found = true; });
  return found;
}

bool coverIndex::Inside(std::string_view s) const {
  // Without this check an empty s would skip the loop and count as covered even when there are no
  // covering texts.
  if (equal_.empty()) return false;
  uint32_t state = 0;
  for (char ch : s) {
    state = Next(state, static_cast<unsigned char>(ch));
    if (state == kNone) return false;
  }
  return true;
}

uint32_t coverIndex::Next(uint32_t state, unsigned char c) const {
  for (const auto& [label, to] : states_[state].next) {
    if (label == c) return to;
  }
  return kNone;
}

void coverIndex::SetNext(uint32_t state, unsigned char c, uint32_t to) {
  for (auto& [label, target] : states_[state].next) {
    if (label == c) {
      target = to;
      return;
    }
  }
  states_[state].next.emplace_back(c, to);
}

// One step of a generalised suffix automaton: last_ is the state of the
// current text's prefix so far (the root at each text's start).
void coverIndex::Extend(unsigned char c) {
  // Splits q when it also stands for strings longer than p's longest plus c. The clone takes over
  // the shorter ones with q's edges and link, and p and its suffix links that led to q are
  // redirected to it.
  auto clone_of = [&](uint32_t p, uint32_t q) {
    uint32_t clone = static_cast<uint32_t>(states_.size());
    State copy = states_[q];
    copy.len = states_[p].len + 1;
    states_.push_back(std::move(copy));
    for (int64_t s = p; s != -1 && Next(static_cast<uint32_t>(s), c) == q; s = states_[s].link) {
      SetNext(static_cast<uint32_t>(s), c, clone);
    }
    states_[q].link = clone;
    return clone;
  };
  // An earlier text may already have this edge. After "ab", the text "b" finds the root's edge to
  // a state of len 2, not 1, so a clone of len 1 becomes last_.
  if (uint32_t q = Next(last_, c); q != kNone) {
    last_ = states_[last_].len + 1 == states_[q].len ? q : clone_of(last_, q);
    return;
  }
  uint32_t cur = static_cast<uint32_t>(states_.size());
  states_.push_back(State{.len = states_[last_].len + 1, .link = -1, .next = {}});
  int64_t p = last_;
  while (p != -1 && Next(static_cast<uint32_t>(p), c) == kNone) {
    SetNext(static_cast<uint32_t>(p), c, cur);
    p = states_[p].link;
  }
  // No suffix state had an edge for c, so the new state links straight to the root.
  if (p == -1) {
    states_[cur].link = 0;
  } else {
    uint32_t q = Next(static_cast<uint32_t>(p), c);
    states_[cur].link =
        states_[q].len == states_[p].len + 1 ? q : clone_of(static_cast<uint32_t>(p), q);
  }
  last_ = cur;
}

}  // namespace velisk::engine
