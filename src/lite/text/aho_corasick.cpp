#include "lite/text/aho_corasick.h"

#include <algorithm>

namespace velisk::lite {

AhoCorasick::AhoCorasick(const std::vector<std::string>& terms, size_t table_bytes) : trie_(terms) {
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
  BuildTable(table_bytes);
}

void AhoCorasick::BuildTable(size_t table_bytes) {
  const size_t n = trie_.StateCount();
  bool used[256] = {};
  for (uint32_t e = 0; e + 1 < n; ++e) used[trie_.Label(e)] = true;
  unsigned char byte_of[256] = {};
  uint32_t classes = 1;
  for (unsigned c = 0; c < 256; ++c) {
    if (used[c]) {
      byte_of[classes] = static_cast<unsigned char>(c);
      byte_class_[c] = static_cast<unsigned char>(classes++);
    }
  }
  // classes is at most 256, so the offsets stay below kOutput.
  if (n * classes * sizeof(uint32_t) > table_bytes || n * classes >= kOutput) {
    std::fill(std::begin(byte_class_), std::end(byte_class_), 0);
    return;
  }
  classes_ = classes;
  for (unsigned c = 0; c < 256; ++c)
    lowered_class_[c] = byte_class_[c >= 'A' && c <= 'Z' ? c + 32 : c];
  table_.assign(n * classes, 0);
  auto entry = [&](uint32_t state) {
    bool output = trie_.TermAt(state) != kNone || out_[state] != 0;
    return state * classes | (output ? kOutput : 0);
  };
  // States are numbered breadth first, so a fail target's row is complete
  // before the rows that fall back on it.
  for (uint32_t s = 0; s < n; ++s) {
    uint32_t* row = &table_[size_t{s} * classes];
    for (uint32_t k = 1; k < classes; ++k) {
      const unsigned char c = byte_of[k];
      if (s == 0) {
        row[k] = entry(trie_.Root(c));
      } else if (uint32_t t = trie_.Edge(s, c); t != kNone) {
        row[k] = entry(t);
      } else {
        row[k] = table_[size_t{fail_[s]} * classes + k];
      }
    }
  }
  std::vector<uint32_t>().swap(fail_);  // only stepping without the table reads it
}

size_t AhoCorasick::MemoryBytes() const {
  return trie_.MemoryBytes() + fail_.capacity() * 4 + out_.capacity() * 4 + table_.capacity() * 4;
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
