// Gazetteers: the downloaded lists of given names, family names, cities and
// institutions in the detector folder, compiled together into one trie.
//
//   auto gaz = loadGazetteers(dir);   // "lite: gazetteer pack not present"
//   if (gaz) findings = (*gaz)->Recognize(text);
//   auto shipped = defaultGazetteers();   // the pack compiled in, or nullptr
//
// Pack files are named "names_given_*", "names_surname_*", "cities_*" and
// "institutions_*", optionally gzip-compressed (".gz"); each line holds a
// term, a rank and flags separated by tabs.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "lite/core/finding.h"
#include "lite/lexicon/tinydata.h"
#include "lite/text/trie.h"

namespace velisk::lite {

extern const base::Error ErrGazetteerPackNotPresent;  // "lite: gazetteer pack not present"

// Lower-case particles that join name parts ("de", "van", "mc", "o'", ...).
const std::unordered_set<std::string>& nameParticles();

struct GazEntry {
  int64_t Rank = 0;
  std::string Flags;
};

struct gazMatch {
  size_t start, end;
  uint32_t term;     // Gazetteers::entry(term) is its entry
  bool common_word;  // the entry's flags hold 'w': a common word as well
};

// A set of hashes that may answer yes for a hash never added, never no for
// one added: four bits of the hash in one word of 64, chosen by the hash, so
// that a test reads one word.
class hashFilter {
 public:
  // Empties the filter and makes room for about n distinct keys, 12 bits
  // each: about one other hash in a hundred gets past it.
  void reset(size_t n);
  void add(uint64_t hash);
  bool mayContain(uint64_t hash) const;
  bool empty() const { return words_.empty(); }
  void clear() { words_.clear(); }

 private:
  // The bits of the word hash picks that a key of this hash sets.
  static uint64_t bits(uint64_t hash) {
    return uint64_t{1} << ((hash >> 40) & 63) | uint64_t{1} << ((hash >> 46) & 63) |
           uint64_t{1} << ((hash >> 52) & 63) | uint64_t{1} << ((hash >> 58) & 63);
  }

  std::vector<uint64_t> words_;
};

// What the first-word tables look a word up by: its first eight bytes,
// zero-padded (no word holds a zero byte), and a hash of all its bytes.
struct firstWordKey {
  uint64_t head;
  uint64_t hash;
};
// The key of the word text[start, end); eight bytes are read at a time
// where text holds them, past end too.
inline firstWordKey firstWordKeyOf(std::string_view text, size_t start, size_t end);
// Its two halves apart, so that a word its head turns away is not hashed:
// the head of the word of len bytes at p, where eight bytes can be read,
// and the hash of text[start, end) from its head.
inline uint64_t firstWordHeadAt(const char* p, size_t len);
inline uint64_t firstWordHashOf(std::string_view text, size_t start, size_t end, uint64_t head);

// The first words of a set of terms: a word that is none of them may still
// pass, one that is one always does. Words are tested by their first two
// bytes, then by their hash.
class firstWordFilter {
 public:
  // Empties the filter and makes room for about n distinct words.
  void reset(size_t n);
  // Adds the word whose key is key.
  void add(const firstWordKey& key);
  // A word may be one of them only when both pass: its first two bytes
  // (second zero for a word of one byte), then its hash.
  bool mayBeginWith(unsigned char first, unsigned char second) const;
  bool mayHaveHash(uint64_t hash) const {
    const uint64_t bit = hash >> hash_shift_;
    return (hash_bits_[bit >> 6] >> (bit & 63) & 1) != 0;
  }

 private:
  static unsigned pair(unsigned char first, unsigned char second) {
    return unsigned{first} << 8 | second;
  }
  std::array<uint64_t, 1024> pairs_ = {};
  // A bit per value of a hash's high bits, set for the words' hashes: one
  // read per word, for about one other word in twelve let through.
  std::vector<uint64_t> hash_bits_ = std::vector<uint64_t>(1);
  unsigned hash_shift_ = 58;  // hash >> hash_shift_ picks the bit
};

// What a start's byte and the byte after it (zero past the text's end)
// tell match(): whether a match may begin there, and whether name matches
// may. One read answers both. A word's second byte that is no word byte
// reads as a word of one byte; a start that is no word byte may begin a
// match when a term begins with it.
class startPairs {
 public:
  static constexpr unsigned kMayBegin = 1, kNames = 2;
  // For words of names (names_anywhere, or a capital initial) and of
  // places (the rest), whose first words are in these filters, and for
  // other bytes that trie.Root() leads from.
  void build(const firstWordFilter& names, const firstWordFilter& places, const Trie& trie,
             bool names_anywhere);
  // kMayBegin and kNames, or'ed, for the start at p (p[1] readable).
  unsigned at(const char* p) const {
    uint16_t pair;  // p[0] in the low byte
    std::memcpy(&pair, p, 2);
    return bits_[pair];
  }

 private:
  std::array<uint8_t, 1 << 16> bits_ = {};
};

// The trie state after each of a set of distinct words, looked up by the
// word, so that a walk need not step through it byte by byte.
class wordStates {
 public:
  // words[i] leads to states[i] (never the root).
  void build(const std::vector<std::string_view>& words, const std::vector<uint32_t>& states);
  // The same with each word's key, keys[i] that of words[i].
  void build(const std::vector<std::string_view>& words, const std::vector<uint32_t>& states,
             const std::vector<firstWordKey>& keys);
  // The state after word, whose key is key; Trie::kNone when word is none
  // of them.
  uint32_t find(std::string_view word, const firstWordKey& key) const;

 private:
  struct Slot {
    uint64_t head;   // a word's first eight bytes, zero-padded
    uint32_t state;  // 0 when the slot is empty: no word leads to the root
    uint32_t rest;   // 0, or one more than where the word's bytes past eight are in rest_
  };
  std::vector<Slot> slots_ = std::vector<Slot>(1);
  size_t mask_ = 0;   // slots_.size() - 1
  std::string rest_;  // per word of more than eight bytes: those past eight and a zero byte
};

// The terms of one pack group; Gazetteers matches them.
class gazGroup {
 public:
  gazGroup() = default;
  gazGroup(gazGroup&&) = default;
  gazGroup& operator=(gazGroup&&) = default;
  gazGroup(const gazGroup&) = delete;  // Gazetteers points into entries_
  gazGroup& operator=(const gazGroup&) = delete;

  // Adds a term (normalised to NFC) unless already present.
  void add(std::string_view term, std::string flags, int64_t rank);
  // Makes room for about n more terms, so that adding them does not rehash.
  void reserve(size_t n);
  // Whether the group has terms and its pack's matcher is built.
  bool built() const { return built_; }
  bool contains(std::string_view nfc_term) const;
  size_t size() const { return terms_.size(); }

 private:
  friend struct Gazetteers;
  // Sets filter_ from the terms; add() clears it again.
  void buildFilter();
  // The slot of term, whose hash is hash: the one that holds it, or the
  // empty one where it would go.
  size_t slotOf(std::string_view term, uint64_t hash) const;
  // Moves every term into a table of this many slots.
  void rehash(size_t slots);
  // A copy of bytes in chunks_.
  std::string_view keep(std::string_view bytes);

  // The terms' hashes: contains() turns most other words away with one
  // read. Built with the pack for the cities group only; empty otherwise.
  hashFilter filter_;
  std::vector<std::string_view> terms_;  // in order of adding, their bytes in chunks_
  std::deque<GazEntry> entries_;         // of terms_[i]: they never move
  // Open addressing over terms_: per slot 0 when empty, else the term's
  // index plus one in the low half and the high half of its hash.
  std::vector<uint64_t> slots_;
  // The terms' bytes, one after another in blocks that never move.
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* chunk_at_ = nullptr;
  size_t chunk_left_ = 0;
  bool built_ = false;
};

struct Gazetteers {
  gazGroup given, surname, cities, institutions;

  // Builds one matcher over the terms of all four groups, once they are added.
  void build();
  // Names, then institutions, then cities.
  std::vector<Finding> Recognize(std::string_view text) const;

  // Per group, in the order of the members above: the matches that stand
  // alone as words, in order of their starts; each the group's longest at
  // its start. Name matches start at a capital unless names_anywhere.
  std::array<std::vector<gazMatch>, 4> match(std::string_view text, bool names_anywhere) const;
  const GazEntry& entry(uint32_t term) const { return *entries_[term]; }

 private:
  // Numbers each group's terms as the ranges below say, once same_ is set.
  void renumber();

  Trie trie_;                             // over every group's terms, group after group
  std::vector<const GazEntry*> entries_;  // per term
  std::vector<uint32_t> same_;            // per term: the next equal term (a later group), or kNone
  // Each group's terms are numbered so that a match reads what it needs of
  // a term from its index alone: first the terms a later group repeats
  // (same_ is set), those whose entry's flags hold 'w' last among them,
  // then the other terms with 'w', then the rest.
  uint32_t group_end_[4] = {};     // where each group's terms end
  uint32_t repeated_end_[4] = {};  // where its repeated terms end
  // Where its terms with 'w' begin, and how many there are: none for the
  // places, whose matches are no common words.
  uint32_t common_begin_[4] = {};
  uint32_t common_count_[4] = {};
  // The terms' first words (up to the first byte that is not a word byte),
  // of every group and of the cities and institutions alone: a word start
  // whose word is in neither can begin no match.
  firstWordFilter first_words_, place_first_words_;
  startPairs start_pairs_[2];  // from the filters above, by names_anywhere
  // No term begins with a byte from 0 to below this one (at most the blank),
  // none of them a word byte.
  signed char start_floor_ = 0;
  wordStates first_word_states_;  // of every group's first words
};

// Defined here, as every word of a text asks them.

inline bool hashFilter::mayContain(uint64_t hash) const {
  const uint64_t b = bits(hash);
  return (words_[hash & (words_.size() - 1)] & b) == b;
}

static_assert(std::endian::native == std::endian::little,
              "first-word heads and start pairs are read as little-endian");

namespace gazetteer_detail {
// The low len bytes, by len.
inline constexpr uint64_t kLowBytes[9] = {
    0,           0xFF,           0xFFFF,           0xFF'FFFF,
    0xFFFF'FFFF, 0xFF'FFFF'FFFF, 0xFFFF'FFFF'FFFF, 0xFF'FFFF'FFFF'FFFF,
    ~uint64_t{0}};

// Up to eight bytes of text from at, no further than end, as a number
// whose lowest byte is text[at]; zero-padded.
inline uint64_t bytesAt(std::string_view text, size_t at, size_t end) {
  const size_t len = std::min<size_t>(end - at, 8);
  uint64_t v = 0;
  if (at + 8 <= text.size()) {
    std::memcpy(&v, text.data() + at, 8);
    return v & kLowBytes[len];
  }
  for (size_t i = 0; i < len; ++i)
    v |= uint64_t{static_cast<unsigned char>(text[at + i])} << (8 * i);
  return v;
}
}  // namespace gazetteer_detail

inline uint64_t firstWordHeadAt(const char* p, size_t len) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v & gazetteer_detail::kLowBytes[std::min<size_t>(len, 8)];
}

inline uint64_t firstWordHashOf(std::string_view text, size_t start, size_t end, uint64_t head) {
  using gazetteer_detail::bytesAt;
  uint64_t h = head;  // no word holds a zero byte, so the padding tells lengths apart
  for (size_t at = start + 8; at < end; at += 8)
    h = (h * 0xBF58476D1CE4E5B9u) ^ bytesAt(text, at, end);
  // One odd multiply spreads every byte into the high bits, which the
  // filters test; the fold brings them to the low bits, which pick a slot.
  h *= 0xFF51AFD7ED558CCDu;
  return h ^ h >> 32;
}

inline firstWordKey firstWordKeyOf(std::string_view text, size_t start, size_t end) {
  const uint64_t head = gazetteer_detail::bytesAt(text, start, end);
  return {head, firstWordHashOf(text, start, end, head)};
}

inline bool firstWordFilter::mayBeginWith(unsigned char first, unsigned char second) const {
  const unsigned p = pair(first, second);
  return (pairs_[p >> 6] >> (p & 63) & 1) != 0;
}

inline uint32_t wordStates::find(std::string_view word, const firstWordKey& key) const {
  for (size_t slot = key.hash & mask_;; slot = (slot + 1) & mask_) {
    const Slot& s = slots_[slot];
    if (s.state == 0) return Trie::kNone;
    if (s.head != key.head || (s.rest == 0) != (word.size() <= 8)) continue;
    if (s.rest == 0) return s.state;
    const std::string_view more = word.substr(8);
    const std::string_view stored = std::string_view(rest_).substr(s.rest - 1);
    if (stored.starts_with(more) && stored[more.size()] == '\0') return s.state;
  }
}

// Whether a word whose first two bytes are first and second (second zero
// for a word of one byte) begins with a capital of ASCII or Latin-1, the
// only capitals name matches start at: U+00C0 to U+00DE are C3 80 to C3 9E.
inline bool capitalInitial(unsigned char first, unsigned char second) {
  return (first >= 'A' && first <= 'Z') || (first == 0xC3 && second >= 0x80 && second <= 0x9E);
}

// The end of the run of word bytes (isWordByte) that starts at text[start]:
// start itself when text[start] is none, text.size() when the run lasts.
size_t wordEnd(std::string_view text, size_t start);

base::Result<std::unique_ptr<Gazetteers>> loadGazetteers(const std::string& dir);
// The pack compiled into the executable (data/gazetteer/), loaded once per
// process and shared by every engine; nullptr when none is compiled in.
// defaultGazetteersLoading starts the load in the background (the first
// call) and returns at once; defaultGazetteers waits for it.
std::shared_future<std::shared_ptr<const Gazetteers>> defaultGazetteersLoading();
std::shared_ptr<const Gazetteers> defaultGazetteers();
// A pack from embedded files (kGazetteerBlobs), loaded anew.
base::Result<std::unique_ptr<Gazetteers>> loadGazetteerBlobs(const TinyBlob* blobs);
// Loads one pack file into a group; terms read before an error stay.
base::Status loadGazFile(const std::string& path, gazGroup& group);
// The same for a file's bytes: gzip data when the name ends in ".gz".
base::Status loadGazBytes(std::string_view name, std::string_view bytes, gazGroup& group);

}  // namespace velisk::lite
