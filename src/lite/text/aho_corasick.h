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
// failure links; a large one (a pack of names) keeps the links alone.
#pragma once

#include <array>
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
      const uint32_t* const table = table_.data();
      const char* const begin = text.data();
      const char* const end = begin + text.size();
      uint32_t row = 0;
      for (const char* p = begin; p != end; ++p) {
        row = table[row + byte_class_[map(static_cast<unsigned char>(*p))]];
        if (row & kOutput) [[unlikely]] {
          row &= ~kOutput;
          Report(row / classes_, static_cast<size_t>(p - begin) + 1, fn);
        }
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
  // the lowering is read from its byte classes. (The loop is not shared with
  // ForEachMapped's: through a common helper, callers' stateful maps were
  // compiled slower.)
  template <class Fn>
  void ForEachAsciiLowered(std::string_view text, Fn&& fn) const {
    if (!HasTable()) {
      ForEachMapped(
          text, [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }, fn);
      return;
    }
    uint32_t row = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      row = table_[row + lowered_class_[static_cast<unsigned char>(text[i])]];
      if (row & kOutput) [[unlikely]] {
        row &= ~kOutput;
        Report(row / classes_, i + 1, fn);
      }
    }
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
  // step takes one look-up fewer and four steps share a loop test.
  template <class Fn>
  void ForEachClassed(std::string_view text, const MappedBytes& bytes, Fn&& fn) const {
    if (!HasTable()) {
      ForEachMapped(
          text, [&](unsigned char c) { return bytes.byte[c]; }, fn);
      return;
    }
    const uint32_t* const table = table_.data();
    const unsigned char* const klass = bytes.klass.data();
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    size_t row = 0;  // wide, so that adding a class needs no widening
    const auto step = [&](const unsigned char* p) {
      row = table[row + klass[*p]];
      if (row & kOutput) [[unlikely]] {
        row &= ~size_t{kOutput};
        Report(static_cast<uint32_t>(row / classes_), static_cast<size_t>(p - begin) + 1, fn);
      }
    };
    const unsigned char* p = begin;
    for (const auto* const stop = text.size() >= 4 ? end - 3 : begin; p < stop; p += 4) {
      step(p);
      step(p + 1);
      step(p + 2);
      step(p + 3);
    }
    for (; p != end; ++p) step(p);
  }

  std::vector<Match> All(std::string_view text) const;
  // For each start offset (ascending), the longest term starting there.
  std::vector<Match> LongestAtEachStart(std::string_view text) const;

 private:
  static constexpr uint32_t kNone = Trie::kNone;
  // Set in a table entry whose state ends a term or has one on its fail chain.
  static constexpr uint32_t kOutput = 1u << 31;

  template <class Fn>
  void Report(uint32_t state, size_t end, Fn& fn) const {
    for (uint32_t s = trie_.TermAt(state) != kNone ? state : out_[state]; s != 0; s = out_[s]) {
      fn(end, trie_.TermLength(trie_.TermAt(s)), trie_.TermAt(s));
    }
  }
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
  // row offset (state * classes_), with kOutput. Class 0 stands for every
  // byte no term holds.
  std::vector<uint32_t> table_;
  uint32_t classes_ = 0;
  unsigned char byte_class_[256] = {};
  unsigned char lowered_class_[256] = {};  // byte_class_ of each byte, ASCII lowered
};

}  // namespace velisk::lite
