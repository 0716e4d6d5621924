#include "lite/text/aho_corasick.h"

#include <algorithm>

namespace velisk::lite {

AhoCorasick::AhoCorasick(const std::vector<std::string>& terms) : trie_(terms) {
  if (trie_.empty()) return;
  // Failure and output links, breadth first.
  const size_t n = trie_.StateCount();
  fail_.assign(n, 0);
  out_.assign(n, 0);
  for (uint32_t s = 0; s < n; ++s) {
    for (uint32_t e = trie_.EdgeBegin(s); e < trie_.EdgeBegin(s + 1); ++e) {
      uint32_t child = trie_.Target(e);
      fail_[child] = s == 0 ? 0 : Next(fail_[s], trie_.Label(e));
      uint32_t f = fail_[child];
      out_[child] = trie_.TermAt(f) != kNone ? f : out_[f];
    }
  }
}

size_t AhoCorasick::MemoryBytes() const {
  return trie_.MemoryBytes() + fail_.capacity() * 4 + out_.capacity() * 4;
}

std::vector<AhoCorasick::Match> AhoCorasick::All(std::string_view text) const {
  std::vector<Match> out;
  ForEach(text, [&](size_t end, uint32_t len, uint32_t t) { out.push_back({end - len, end, t}); });
  return out;
}

std::vector<AhoCorasick::Match> AhoCorasick::LongestAtEachStart(std::string_view text) const {
  std::vector<Match> all = All(text);
  std::stable_sort(all.begin(), all.end(), [](const Match& a, const Match& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  std::vector<Match> out;
  for (const Match& m : all) {
    if (out.empty() || out.back().start != m.start) out.push_back(m);
  }
  return out;
}

}  // namespace velisk::lite
