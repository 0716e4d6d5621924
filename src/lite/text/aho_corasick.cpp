#include "lite/text/aho_corasick.h"

#include <algorithm>

namespace velisk::lite {

AhoCorasick::AhoCorasick(const std::vector<std::string>& terms, size_t table_bytes) : trie_(terms) {
  if (trie_.empty()) return;
  for (const std::string& t : terms) longest_ = std::max(longest_, t.size());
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
  // classes is at most 256, so the offsets fit in an int32_t.
  if (n * classes * sizeof(int32_t) > table_bytes || n * classes >= (size_t{1} << 31)) {
    std::fill(std::begin(byte_class_), std::end(byte_class_), 0);
    return;
  }
  classes_ = classes;
  for (unsigned c = 0; c < 256; ++c)
    lowered_class_[c] = byte_class_[c >= 'A' && c <= 'Z' ? c + 32 : c];
  // Each state's row among the table's, counted from the first output
  // state's: the output states count down from -1, the others up from 0.
  std::vector<int32_t> row_of(n);
  int32_t outputs = 0, others = 0;
  for (uint32_t s = 0; s < n; ++s)
    row_of[s] = trie_.TermAt(s) != kNone || out_[s] != 0 ? -++outputs : others++;
  output_state_.assign(outputs, 0);
  for (uint32_t s = 0; s < n; ++s) {
    if (row_of[s] < 0) output_state_[outputs + row_of[s]] = s;
  }
  table_.assign(n * classes, 0);
  int32_t* const origin = table_.data() + OriginOffset();
  const auto row = [&](uint32_t state) { return origin + ptrdiff_t{row_of[state]} * classes; };
  auto entry = [&](uint32_t state) { return row_of[state] * static_cast<int32_t>(classes); };
  // A row is its fail target's with the state's own edges written over it.
  // States are numbered breadth first, so a fail target's row is complete
  // before the rows that fall back on it.
  for (uint32_t k = 1; k < classes; ++k) row(0)[k] = entry(trie_.Root(byte_of[k]));
  for (uint32_t s = 1; s < n; ++s) {
    int32_t* to = row(s);
    std::copy(row(fail_[s]), row(fail_[s]) + classes, to);
    for (uint32_t e = trie_.EdgeBegin(s); e < trie_.EdgeBegin(s + 1); ++e) {
      to[byte_class_[trie_.Label(e)]] = entry(trie_.Target(e));
    }
  }
  std::vector<uint32_t>().swap(fail_);  // only stepping without the table reads it
}

// A block of steps shares one loop test and one output test: the rows of
// output states are the negative ones, so the block's rows or'ed together
// are negative when one of them is.
size_t AhoCorasick::Scan(std::string_view text, size_t& at, ptrdiff_t& row_io,
                         const unsigned char* klass, Hit* hits) const {
  const int32_t* const table = Origin();
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const unsigned char* p = begin + at;
  ptrdiff_t row = row_io;
  Hit* out = hits;
  // Room for a block's hits, or for the steps after the last block.
  Hit* const full = hits + kHits - kBlock;
  const auto* const stop = end - p >= ptrdiff_t{kBlock} ? end - (kBlock - 1) : p;
  bool room = true;
  while (p < stop) {
    ptrdiff_t rows[kBlock];
    ptrdiff_t any = 0;
#pragma GCC unroll 4
    for (size_t k = 0; k < kBlock; ++k) {
      row = rows[k] = table[row + klass[p[k]]];
      any |= row;
    }
    p += kBlock;
    if (any < 0) [[unlikely]] {
      const size_t past = static_cast<size_t>(p - begin) - kBlock + 1;
#pragma GCC unroll 4
      for (size_t k = 0; k < kBlock; ++k) {
        if (rows[k] < 0) *out++ = {past + k, rows[k]};
      }
      if (out > full) {
        room = false;
        break;
      }
    }
  }
  for (; room && p != end; ++p) {
    row = table[row + klass[*p]];
    if (row < 0) [[unlikely]]
      *out++ = {static_cast<size_t>(p - begin) + 1, row};
  }
  at = static_cast<size_t>(p - begin);
  row_io = row;
  return static_cast<size_t>(out - hits);
}

void AhoCorasick::ScanTogether(const unsigned char* text, const size_t* from, size_t n,
                               ptrdiff_t* rows, const unsigned char* klass,
                               Step (*ends)[kWalkBytes], size_t* counts) const {
  const int32_t* const table = Origin();
  const unsigned char* p[kWalks];
  ptrdiff_t row[kWalks];
  Step* out[kWalks];
  for (size_t k = 0; k < kWalks; ++k) {
    p[k] = text + from[k];
    row[k] = rows[k];
    out[k] = ends[k];
  }
  for (size_t i = 0; i < n; ++i) {
    ptrdiff_t any = 0;
#pragma GCC unroll 4
    for (size_t k = 0; k < kWalks; ++k) {
      row[k] = table[row[k] + klass[p[k][i]]];
      any |= row[k];
    }
    // A step where a walk ends a term writes every walk's row; only those
    // that end one move their list on.
    if (any < 0) [[unlikely]] {
#pragma GCC unroll 4
      for (size_t k = 0; k < kWalks; ++k) {
        *out[k] = Step{i} << 32 | static_cast<uint32_t>(row[k]);
        out[k] += row[k] < 0;
      }
    }
  }
  for (size_t k = 0; k < kWalks; ++k) {
    rows[k] = row[k];
    counts[k] = static_cast<size_t>(out[k] - ends[k]);
  }
}

size_t AhoCorasick::MemoryBytes() const {
  return trie_.MemoryBytes() + fail_.capacity() * 4 + out_.capacity() * 4 + table_.capacity() * 4 +
         output_state_.capacity() * 4;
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
