// What the name model works out for one word form (the surface text of a
// word), kept across calls by each thread: its table key, the word sets it
// is in, its calendar test and the bytes the name and word tables hold for
// it. Separate documents share most of their forms, so a form met before
// costs one probe instead of a key, set look-ups and table searches.
//
//   wordFormMemo& memo = wordFormMemo::ofThisThread();
//   memo.begin(model.memoId);  // once per text, before any find or add
//   wordForm* f = memo.find(surface);
//   if (f == nullptr) f = memo.add(surface, nfcLower(surface));  // null: full
//
// Forms stay put, and their keys valid, until the next begin. A memo holds
// at most maxForms() forms of up to 255 bytes (surface and key each); begin
// drops every form at once when the memo filled up or another owner asks.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "lite/lexicon/tiny_hash.h"

namespace velisk::lite {

// The score fields of a word of one form, before the sentence-start
// penalty, as the name model works them out from the form's table bytes.
struct formScore {
  double given = 0, family = 0, text = 0, lowerShare = -1, score = 0;
};

struct wordForm {
  // Flags.
  static constexpr uint8_t kCalendarKnown = 1, kCalendar = 2, kNamesKnown = 4, kNamed = 8,
                           kCity = 16;
  // The most word tables whose bytes a form holds: one per language of
  // tinyLangs.
  static constexpr size_t kTables = 16;

  uint32_t hash = 0;           // of the surface; 0 marks an empty slot
  uint32_t cityCall = 0;       // the number (citiesOf) whose city test kCity holds
  uint64_t head = 0;           // the surface's shortBytes under eight bytes, else its first eight
  const char* key_ = nullptr;  // the key; the surface sits just before it
  uint32_t surfaceLen = 0;
  uint32_t keyLen = 0;
  uint16_t tablesKnown = 0;  // by table index: lower and capital read
  uint16_t tablesFound = 0;  // by table index: the table holds the key
  uint8_t sets = 0;          // the caller's mask of word sets
  uint8_t flags = 0;
  uint8_t given = 0, family = 0;  // the name table's bytes, with kNamed
  // The last two scores, newest first, and what each was worked out for
  // (0: nothing yet): a form met in texts of two languages, or with and
  // without a capital mid-sentence, keeps both.
  uint8_t scoreTags[2] = {};
  formScore scored[2];
  double nameTerm = 0;  // with kNamesKnown: the score's log of the name counts
  uint8_t lower[kTables] = {}, capital[kTables] = {};

  std::string_view key() const { return {key_, keyLen}; }
  // Takes what other, a form of the same key, read from the tables.
  void takeTablesOf(const wordForm& other);
  std::string_view surface() const { return {key_ - surfaceLen, surfaceLen}; }
};

class wordFormMemo {
 public:
  // slots is rounded up to a power of two (at least 16); nothing is
  // allocated before the first add.
  explicit wordFormMemo(size_t slots = 1 << 14);

  // The memo of the calling thread.
  static wordFormMemo& ofThisThread();

  // Starts a text for owner (never 0); returns the call's number, new for
  // each begin and never 0.
  uint32_t begin(uint64_t owner);
  // The number under which this text's forms keep a city list's answers
  // (wordForm::cityCall): the one of an earlier text when that text's list
  // had the same owner, else this call's. An owner stands for answers that
  // never change while it lives; a null one is no owner.
  uint32_t citiesOf(const std::shared_ptr<const void>& owner);
  // The kept form of surface, or null. In line: most words are found.
  wordForm* find(std::string_view surface) const;
  // Keeps a new form of surface (not kept yet) with its key; null when the
  // memo is full or either is over 255 bytes. A form kept before with the
  // same key ("Rosa" for "ROSA") lends it its table bytes.
  wordForm* add(std::string_view surface, std::string_view key);

  size_t size() const { return used_; }
  size_t maxForms() const { return (mask_ + 1) / 4 * 3; }

 private:
  // A surface's hash and head (wordForm), found in one pass.
  struct probe {
    uint32_t hash;
    uint64_t head;
  };
  static probe probeOf(std::string_view surface) {
    // The hash is never the empty mark. A short surface is hashed from its
    // head, which is all of its bytes.
    if (surface.size() >= 8)
      return {static_cast<uint32_t>(tinyHash(surface)) | 1, loadBytes64(surface.data())};
    const uint64_t head = shortBytes(surface);
    return {static_cast<uint32_t>(tinyHashOfShort(surface.size(), head)) | 1, head};
  }
  void reset();

  // The forms by key: one slot per key kept, with its hash (0: empty).
  struct keySlot {
    uint32_t hash = 0;
    uint32_t form = 0;  // index in slots_
  };

  std::vector<wordForm> slots_;
  std::vector<keySlot> byKey_;
  std::unique_ptr<char[]> bytes_;  // surfaces and keys, never moved
  size_t bytesCap_ = 0;
  size_t bytesUsed_ = 0;
  size_t mask_;
  size_t used_ = 0;
  bool full_ = false;
  uint64_t owner_ = 0;
  uint32_t call_ = 0;
  std::weak_ptr<const void> citiesOwner_;  // of the last citiesOf
  uint32_t citiesCall_ = 0;
};

inline wordForm* wordFormMemo::find(std::string_view surface) const {
  if (used_ == 0) return nullptr;
  const auto [h, head] = probeOf(surface);
  // Under eight bytes, the head at the surface's length tells it whole.
  for (size_t i = h & mask_; slots_[i].hash != 0; i = (i + 1) & mask_) {
    const wordForm& s = slots_[i];
    if (s.hash == h && s.head == head && s.surfaceLen == surface.size() &&
        (surface.size() < 8 || sameBytes(s.surface(), surface)))
      return const_cast<wordForm*>(&s);
  }
  return nullptr;
}

}  // namespace velisk::lite
