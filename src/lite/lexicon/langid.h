// Language identification from word frequencies, the locales it implies,
// and the regional refinements (a Brazilian phone, a Mexican identifier,
// South-African evidence).
//
//   if (auto d = LanguageDetector::Load()) locales = d->Detect(text);
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lite/core/finding.h"
#include "lite/lexicon/tiny_hash.h"
#include "lite/lexicon/vlb_table.h"

namespace velisk::lite {

// The 14 locales used when none are configured or identified.
extern const std::vector<std::string> defaultLocales;

// Every locale that language identification and its regional refinements
// can give a text, sorted.
const std::vector<std::string>& identifiedLocales();

// Two-letter language code -> three-letter code ("es" -> "spa"); empty when
// the language has no row.
std::string_view lang3Code(std::string_view lang2);

// Three-letter codes of the locales' languages, in order, without repeats;
// empty when exactly 14 locales are given.
std::vector<std::string> localeLangs3(const std::vector<std::string>& locales);

struct LangGuess {
  std::string Lang;  // three-letter code
  double Confidence = 0;
};

// Two entries of a row side by side, as the guess adds them.
using langLanes = double __attribute__((vector_size(16)));

// One word's log-probabilities, one per language of its table. A row holds
// langRows::kWidth entries (past its languages, 0) and starts on sixteen
// bytes.
class langRow {
 public:
  langRow() = default;
  explicit langRow(const double* at) : at_(at) {}
  explicit operator bool() const { return at_ != nullptr; }
  bool operator==(const langRow&) const = default;
  double operator[](size_t lang) const { return at_[lang]; }
  // Entries 2k and 2k + 1.
  langLanes lanes(size_t k) const {
    using aliased = double __attribute__((vector_size(16), may_alias));
    return *reinterpret_cast<const aliased*>(at_ + 2 * k);
  }

 private:
  const double* at_ = nullptr;
};

// Words and their rows in one open-addressing table. A slot holds a word's
// size and keyOf, which tell a word of up to eight bytes apart by
// themselves: a look-up reads slots only, and a longer word's bytes once
// its slot matches.
class langRows {
 public:
  // The entries of a row: the most languages a table holds.
  static constexpr size_t kWidth = 16;

  // A language that lacks a word holds missing[j] in its row (NaN when
  // missing has no entry for it). Throws std::invalid_argument for more
  // than kWidth languages.
  explicit langRows(size_t langs = 0, const std::vector<double>& missing = {});

  // The row of word (every entry missing when the word is new), to fill in.
  void set(std::string_view word, size_t lang, float logprob);
  // Makes room for about n more words, so that setting them moves no row.
  void reserve(size_t n);
  // What a look-up needs of a word besides its size: up to eight bytes, the
  // bytes, the first in the low byte and zeros past the last; past eight,
  // its tinyHash.
  static uint64_t keyOf(std::string_view word);
  // The row of word; false when the table lacks it.
  langRow find(std::string_view word) const { return find(word, keyOf(word)); }
  // The same for a caller that has the word's keyOf.
  langRow find(std::string_view word, uint64_t key) const;
  // find over the table's fields read once, for a word loop.
  class reader;
  bool contains(std::string_view word) const { return static_cast<bool>(find(word)); }
  // The row of word; throws std::out_of_range when the table lacks it.
  langRow at(std::string_view word) const;
  // What a word the table lacks holds: each language's missing entry.
  langRow missingRow() const { return langRow(fresh_.data()); }
  size_t size() const { return keyFrom_.size() - 1; }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t len = kEmpty;  // the word's size
    uint32_t row = 0;
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;

  static size_t indexOf(uint64_t key, int shift) { return (key * 0x9E3779B97F4A7C15ULL) >> shift; }
  std::string_view keyAt(uint32_t row) const {
    return {keys_.data() + keyFrom_[row], keyFrom_[row + 1] - keyFrom_[row]};
  }
  // The slot of the word of this key and size, or the empty slot where it
  // would go.
  size_t slotOf(std::string_view word, uint64_t key) const;
  // Moves every word into a table of this many slots (a power of two).
  void grow(size_t slots);

  size_t langs_;
  std::vector<double> fresh_;  // a new word's row, kWidth entries
  std::vector<Slot> slots_;
  int shift_ = 64;  // 64 less the bits of a slot's index
  // kWidth entries per word; operator new aligns them on sixteen bytes.
  std::vector<double> rows_;
  // Each word's bytes, in row order: row r's from keyFrom_[r] to
  // keyFrom_[r + 1].
  std::string keys_;
  std::vector<uint32_t> keyFrom_{0};
};

// langRows::find over the table's fields read once, for a word loop: what
// the loop stores then cannot make the compiler read them again for each
// word. Valid while the table is not changed.
class langRows::reader {
 public:
  explicit reader(const langRows& t)
      : table_(&t),
        slots_(t.slots_.empty() ? nullptr : t.slots_.data()),
        mask_(t.slots_.size() - 1),
        shift_(t.shift_),
        rows_(t.rows_.data()) {}
  // Defined here, so that a word loop inlines it.
  [[gnu::always_inline]] langRow find(std::string_view word, uint64_t key) const {
    if (slots_ == nullptr) return {};
    const auto len = static_cast<uint32_t>(word.size());
    for (size_t i = indexOf(key, shift_);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.key == key && s.len == len) {
        if (len <= 8 || sameBytes(table_->keyAt(s.row), word))
          return langRow(rows_ + size_t{s.row} * kWidth);
      } else if (s.len == kEmpty) {
        return {};
      }
    }
  }

 private:
  const langRows* table_;
  const Slot* slots_;
  size_t mask_;
  int shift_;
  const double* rows_;
};

inline langRow langRows::find(std::string_view word, uint64_t key) const {
  return reader(*this).find(word, key);
}

struct langIndex {
  std::vector<std::string> langs;
  std::vector<double> unk;
  // detectLanguages weighs at most this many languages: the first of langs.
  static constexpr size_t kMaxLangs = langRows::kWidth;
  // Per word, its log-probability in each of langs (that language's unk
  // where it lacks the word).
  langRows rows;

  std::vector<LangGuess> detectLanguages(std::string_view text) const;

  // detectLanguages' answer by index into langs: langs[order[i]] with
  // confidence[order[i]] for i below count (0 when it gives none).
  struct guesses {
    size_t count = 0;
    std::array<uint8_t, kMaxLangs> order{};
    std::array<double, kMaxLangs> confidence{};
  };
  guesses guess(std::string_view text) const;
};

// Builds the index from the identification tables of source; none when no
// table loads.
std::optional<langIndex> buildLangIndex(const TableSource& source);
// The process-wide index over the embedded tables, built once.
const langIndex* loadLangIndex();

// The locales of a text. A detector exists only when an index loaded.
class LanguageDetector {
 public:
  explicit LanguageDetector(const langIndex* index);
  // Over the process-wide index; none when it did not load.
  static std::optional<LanguageDetector> Load();

  std::vector<std::string> Detect(std::string_view text) const;
  std::vector<std::string> FakeLocales(std::string_view text) const;
  std::string Lang(std::string_view text) const;

 private:
  static constexpr uint8_t kNoRow = UINT8_MAX;

  const langIndex* index_;
  // By language of the index: its row of locales (kNoRow: none).
  std::array<uint8_t, langIndex::kMaxLangs> rowOf_;
};

std::vector<LangGuess> detectLanguages(std::string_view text);
std::vector<std::string> langSentences(std::string_view text);
std::vector<std::string> langWords(std::string_view text);
// The words of each sentence that holds any, as langWords gives the words
// of each of langSentences, in one walk.
std::vector<std::vector<std::string>> langSentenceWords(std::string_view text);

// Language part of a locale: lower case, "-" read as "_", cut at "_".
std::string langRoot(std::string_view locale);
std::string regionOf(const Finding& f);
std::string refineRegion(const std::vector<Finding>& findings, std::string_view locale);

bool afrikaansText(std::string_view text);
int zaEvidence(std::string_view text, const std::vector<Finding>& findings);
std::string zaRegion(std::string_view text, const std::vector<Finding>& findings,
                     std::string_view locale);

}  // namespace velisk::lite
