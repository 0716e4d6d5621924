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
// (case-sensitive, no folding); ForEachMapped matches the bytes a caller's
// map makes of the text's, such as a fold, without a folded copy.
//
// A small automaton also gets a full transition table over the classes of
// bytes its terms use, so that a step is one look-up rather than a walk of
// failure links; a large one (a pack of names) keeps the links alone. The
// classed walks cut a text of some length into parts walked side by side.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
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
  // The transition table is made when it fits in table_bytes.
  explicit AhoCorasick(const std::vector<std::string>& terms, size_t table_bytes = kTableBytes);

  bool empty() const { return trie_.empty(); }
  size_t StateCount() const { return trie_.StateCount(); }
  size_t MemoryBytes() const;

  static constexpr size_t kTableBytes = size_t{2} << 20;

  bool HasTable() const { return !table_.empty(); }

  // fn(end, length, term) for every occurrence.
  template <class Fn>
  void ForEach(std::string_view text, Fn&& fn) const {
    ForEachMapped(
        text, [](unsigned char c) { return c; }, fn);
  }
  // The same over map(byte) for each byte of text in turn; map may keep
  // state between calls, and offsets are those of text.
  template <class Map, class Fn>
  void ForEachMapped(std::string_view text, Map&& map, Fn&& fn) const {
    if (empty()) return;
    if (HasTable()) {
      // In locals, so that the step needs no reloads around the calls of fn.
      const int32_t* const table = Origin();
      const char* const begin = text.data();
      const char* const end = begin + text.size();
      ptrdiff_t row = 0;
      for (const char* p = begin; p != end; ++p) {
        row = table[row + byte_class_[map(static_cast<unsigned char>(*p))]];
        if (row < 0) [[unlikely]]
          ReportRow(row, static_cast<size_t>(p - begin) + 1, fn);
      }
      return;
    }
    uint32_t state = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      state = Next(state, map(static_cast<unsigned char>(text[i])));
      Report(state, i + 1, fn);
    }
  }
  // ForEachMapped with ASCII capitals mapped to lower case; with the table,
  // the lowering is read from its byte classes.
  template <class Fn>
  void ForEachAsciiLowered(std::string_view text, Fn&& fn) const {
    if (!HasTable()) {
      ForEachMapped(
          text, [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }, fn);
      return;
    }
    ForEachByClass(text, lowered_class_, fn);
  }

  // A map of no state, read once for every byte: what ForEachClassed walks by.
  struct MappedBytes {
    std::array<unsigned char, 256> byte;   // map(c)
    std::array<unsigned char, 256> klass;  // the table's class of map(c)
  };
  template <class Map>
  MappedBytes Mapped(Map&& map) const {
    MappedBytes m{};
    for (unsigned c = 0; c < 256; ++c) {
      m.byte[c] = map(static_cast<unsigned char>(c));
      m.klass[c] = byte_class_[m.byte[c]];
    }
    return m;
  }
  // ForEachMapped over the map that made bytes (by Mapped). With the table a
  // step takes one look-up fewer.
  template <class Fn>
  void ForEachClassed(std::string_view text, const MappedBytes& bytes, Fn&& fn) const {
    if (!HasTable()) {
      ForEachMapped(
          text, [&](unsigned char c) { return bytes.byte[c]; }, fn);
      return;
    }
    ForEachByClass(text, bytes.klass.data(), fn);
  }

  // The table, for a walk a byte at a time over bytes that lie in more than
  // one place: from row 0 at the start, the row after byte c is
  // Rows()[row + klass[c]], klass being Classes() or LoweredClasses() (which
  // lowers ASCII capitals). A negative row ends terms, which ReportRow hands
  // to fn(end, length, term) with the end given. Needs HasTable().
  const int32_t* Rows() const { return Origin(); }
  const unsigned char* Classes() const { return byte_class_; }
  const unsigned char* LoweredClasses() const { return lowered_class_; }
  template <class Fn>
  void ReportRow(ptrdiff_t row, size_t end, Fn&& fn) const {
    Report(output_state_[static_cast<size_t>(row + OriginOffset()) / classes_], end, fn);
  }

  std::vector<Match> All(std::string_view text) const;
  // For each start offset (ascending), the longest term starting there.
  std::vector<Match> LongestAtEachStart(std::string_view text) const;

 private:
  static constexpr uint32_t kNone = Trie::kNone;
  static constexpr size_t kBlock = 4;  // steps that share a loop and an output test

  template <class Fn>
  void Report(uint32_t state, size_t end, Fn& fn) const {
    for (uint32_t s = trie_.TermAt(state) != kNone ? state : out_[state]; s != 0; s = out_[s]) {
      fn(end, trie_.TermLength(trie_.TermAt(s)), trie_.TermAt(s));
    }
  }
  // Where a scan by the table ends a term: the offset just past the term,
  // and the (negative) row it leads to.
  struct Hit {
    size_t end;
    ptrdiff_t row;
  };
  static constexpr size_t kHits = 64;
  // Steps from row over text from at, each byte read as klass[byte], until
  // the text's end or until hits is nearly full; returns how many it holds,
  // and leaves at and row where it stopped. Compiled once for every caller,
  // so that the walk keeps its few values in registers.
  size_t Scan(std::string_view text, size_t& at, ptrdiff_t& row, const unsigned char* klass,
              Hit* hits) const;
  // Walks that step together over parts of one stretch of text, and the
  // bytes each walks at most in one stretch: each step of a walk waits for
  // its last look-up, so separate walks overlap their waits.
  static constexpr size_t kWalks = 4;
  static constexpr size_t kWalkBytes = 512;
  static constexpr size_t kLeastPart = 64;  // a shorter text is walked alone
  // A term end of a walk in step with others: the step's index in the
  // high half, the (negative) row in the low.
  using Step = uint64_t;
  // Steps walk k (k < kWalks) over text[from[k], from[k] + n) from rows[k],
  // all in step, writing its term ends to ends[k]; returns in counts[k] how
  // many it wrote, and leaves each walk's last row in rows[k].
  void ScanTogether(const unsigned char* text, const size_t* from, size_t n, ptrdiff_t* rows,
                    const unsigned char* klass, Step (*ends)[kWalkBytes], size_t* counts) const;
  // A stretch of the text is cut into kWalks parts of part bytes. A walk
  // from the root longest_ bytes before its part is in the state a walk from
  // the text's start would be in there, as no state is deeper than the
  // longest term; so each walk but the first starts that far back, all walk
  // part + longest_ bytes, and each reports only the term ends in its part.
  template <class Fn>
  void ForEachByClass(std::string_view text, const unsigned char* klass, Fn& fn) const {
    Hit hits[kHits];
    ptrdiff_t row = 0;
    size_t at = 0;
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t most = kWalkBytes - std::min(longest_, kWalkBytes);  // a part's bytes at most
    for (;;) {
      const size_t part = std::min(most, (text.size() - at) / kWalks);
      if (part < 4 * longest_ || part < kLeastPart) break;
      Step together[kWalks][kWalkBytes];
      size_t from[kWalks], counts[kWalks];
      ptrdiff_t rows[kWalks];
      for (size_t k = 0; k < kWalks; ++k) {
        from[k] = k == 0 ? at : at + k * part - longest_;
        rows[k] = k == 0 ? row : 0;
      }
      ScanTogether(bytes, from, part + longest_, rows, klass, together, counts);
      for (size_t k = 0; k < kWalks; ++k) {
        const size_t first = at + k * part, last = first + part;
        for (size_t i = 0; i < counts[k]; ++i) {
          const size_t end = from[k] + (together[k][i] >> 32) + 1;
          const auto endRow = static_cast<int32_t>(static_cast<uint32_t>(together[k][i]));
          if (end > first && end <= last) ReportRow(endRow, end, fn);
        }
      }
      at += kWalks * part;
      row = rows[kWalks - 1];  // the last walk ends where the stretch does
    }
    while (at < text.size()) {
      const size_t n = Scan(text, at, row, klass, hits);
      for (size_t i = 0; i < n; ++i) ReportRow(hits[i].row, hits[i].end, fn);
    }
  }
  // The output states' rows come first.
  ptrdiff_t OriginOffset() const { return static_cast<ptrdiff_t>(output_state_.size() * classes_); }
  const int32_t* Origin() const { return table_.data() + OriginOffset(); }
  void BuildTable(size_t table_bytes);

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
  // The table: per state a row of classes_ entries, each the next state's
  // row offset from Origin(). Class 0 stands for every byte no term holds.
  // The states that end a term or have one on their fail chain have the
  // rows before the origin, the others (the root first) those from it.
  std::vector<int32_t> table_;
  std::vector<uint32_t> output_state_;  // the state of each row before the origin
  uint32_t classes_ = 0;
  size_t longest_ = 0;  // bytes of the longest term
  unsigned char byte_class_[256] = {};
  unsigned char lowered_class_[256] = {};  // byte_class_ of each byte, ASCII lowered
};

}  // namespace velisk::lite
