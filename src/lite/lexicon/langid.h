// Language identification from word frequencies, the locales it implies,
// and the regional refinements (a Brazilian phone, a Mexican identifier,
// South-African evidence).
//
//   if (auto d = LanguageDetector::Load()) locales = d->Detect(text);
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// One word's log-probabilities, one per language of its table. A row holds
// langRows::kWidth entries: past its languages, 0.
class langRow {
 public:
  langRow() = default;
  explicit langRow(const unsigned char* at) : at_(at) {}
  explicit operator bool() const { return at_ != nullptr; }
  double operator[](size_t lang) const {
    double d;
    std::memcpy(&d, at_ + lang * sizeof(double), sizeof(double));
    return d;
  }
  // Entries lang and lang + 1 side by side, as a vector of two doubles.
  template <typename Pair>
  Pair pairAt(size_t lang) const {
    static_assert(sizeof(Pair) == 2 * sizeof(double));
    Pair p;
    std::memcpy(&p, at_ + lang * sizeof(double), sizeof p);
    return p;
  }

 private:
  const unsigned char* at_ = nullptr;
};

// Words and their rows in one open-addressing table. A look-up reads one
// slot, which turns most unknown words away by a part of their hash, and for
// a word of the table one record that holds its key with its row after it.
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
  // Makes room for the records of about n more words, so that setting them
  // moves no row.
  void reserve(size_t n);
  // The row of word; false when the table lacks it.
  langRow find(std::string_view word) const { return find(word, hashOf(word)); }
  // The same in steps, for a batch of words, so that the memory reads of
  // many words overlap: hashOf each, then touchSlot each, then touchRecord
  // each, then find each with its hash and the slot touchRecord gave.
  // Defined here, so that a word loop inlines them.
  static uint64_t hashOf(std::string_view word) { return tinyHash(word); }
  void touchSlot(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  // The first slot from hash's on that is empty or holds its tag: no slot
  // before it can hold the word.
  size_t touchRecord(uint64_t hash) const {
    if (slots_.empty()) return 0;
    const size_t mask = slots_.size() - 1;
    const auto tag = static_cast<uint32_t>(hash >> 32);
    size_t i = hash & mask;
    for (; slots_[i].record != kEmpty; i = (i + 1) & mask) {
      if (slots_[i].tag == tag) {
        __builtin_prefetch(records_.data() + size_t{slots_[i].record} * 4);
        break;
      }
    }
    return i;
  }
  langRow find(std::string_view word, uint64_t hash) const;
  [[gnu::always_inline]] langRow find(std::string_view word, uint64_t hash, size_t slot) const {
    if (slots_.empty()) return {};
    // Mostly the slot holds the word's tag, or none: the word is there or
    // absent.
    if (const Slot& s = slots_[slot]; s.record == kEmpty)
      return {};
    else if (sameBytes(keyAt(s.record), word))
      return langRow(records_.data() + rowAt(s.record));
    return findPast(word, hash, slot);
  }
  bool contains(std::string_view word) const { return static_cast<bool>(find(word)); }
  // The row of word; throws std::out_of_range when the table lacks it.
  langRow at(std::string_view word) const;
  size_t size() const { return size_; }

 private:
  struct Slot {
    uint32_t tag = 0;          // the hash's high half
    uint32_t record = kEmpty;  // offset in records_, in four-byte units
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;

  // A record: the key's length (4 bytes), the key, padding to four bytes,
  // then kWidth doubles.
  std::string_view keyAt(uint32_t record) const {
    const size_t at = size_t{record} * 4;
    uint32_t len;
    std::memcpy(&len, records_.data() + at, 4);
    return {reinterpret_cast<const char*>(records_.data() + at + 4), len};
  }
  size_t rowAt(uint32_t record) const {
    return size_t{record} * 4 + 4 + (keyAt(record).size() + 3) / 4 * 4;
  }
  size_t slotOf(std::string_view word, uint64_t hash, size_t from) const;
  // find past a slot whose tag is the word's and whose key is not.
  langRow findPast(std::string_view word, uint64_t hash, size_t slot) const;
  // Moves every word into a table of this many slots.
  void grow(size_t slots);

  size_t langs_;
  std::vector<double> fresh_;  // a new word's row, kWidth entries
  size_t size_ = 0;
  std::vector<Slot> slots_;
  std::vector<unsigned char> records_;
};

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
  explicit LanguageDetector(const langIndex* index) : index_(index) {}
  // Over the process-wide index; none when it did not load.
  static std::optional<LanguageDetector> Load();

  std::vector<std::string> Detect(std::string_view text) const;
  std::vector<std::string> FakeLocales(std::string_view text) const;
  std::string Lang(std::string_view text) const;

 private:
  const langIndex* index_;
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
