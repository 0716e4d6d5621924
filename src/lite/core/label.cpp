#include "lite/core/label.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace velisk::lite {

namespace labeltable {

// Zero before any code runs, so labels work in every static initializer. A
// chunk is published before any of its numbers is handed out.
std::atomic<const std::string*> chunks[kChunks];

const std::string& blank() {
  static const std::string* e = new std::string();
  return *e;
}

}  // namespace labeltable

namespace {

constexpr uint32_t kChunk = uint32_t{1} << labeltable::kChunkBits;

// Numbers the texts from 1 in order of first use.
struct Numbering {
  std::mutex mu;
  std::unordered_map<std::string_view, uint32_t> ids;  // views into the chunks
  uint32_t next = 1;
};

Numbering& numbering() {
  static Numbering* n = new Numbering();  // lives until exit, past every static label
  return *n;
}

// A slot of the cache below for text, from its length and three of its
// bytes.
size_t RecentSlot(std::string_view text, size_t slots) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const size_t n = text.size();
  return (n * 131 + at(0) * 31 + at(n / 2) * 7 + at(n - 1)) & (slots - 1);
}

uint32_t intern(std::string_view text) {
  // Each thread keeps the numbers of the texts it met last in a small
  // table, checked against the stored text, and every text it has met in a
  // map, so the shared numbering is locked once per thread and text.
  constexpr size_t kRecent = 256;
  thread_local uint32_t recent[kRecent] = {};
  uint32_t& last = recent[RecentSlot(text, kRecent)];
  if (last != 0 && labeltable::stored(last) == text) return last;
  thread_local std::unordered_map<std::string_view, uint32_t> seen;
  if (auto it = seen.find(text); it != seen.end()) return last = it->second;
  Numbering& n = numbering();
  uint32_t id;
  std::string_view stored;
  {
    std::lock_guard lock(n.mu);
    if (auto it = n.ids.find(text); it != n.ids.end()) {
      id = it->second;
      stored = it->first;
    } else {
      id = n.next;
      const uint32_t c = id >> labeltable::kChunkBits;
      if (c >= labeltable::kChunks) {
        std::fputs("lite: too many distinct labels\n", stderr);
        std::abort();
      }
      std::string* chunk = const_cast<std::string*>(labeltable::chunks[c].load());
      if (chunk == nullptr) {
        chunk = new std::string[kChunk];  // never freed: labels outlive every object
        labeltable::chunks[c].store(chunk, std::memory_order_release);
      }
      std::string& slot = chunk[id & (kChunk - 1)];
      slot.assign(text);
      stored = slot;
      n.ids.emplace(stored, id);
      ++n.next;
    }
  }
  seen.emplace(stored, id);
  return last = id;
}

}  // namespace

Label::Label(std::string_view text) : id_(text.empty() ? 0 : intern(text)) {}

std::ostream& operator<<(std::ostream& out, const Label& l) { return out << l.str(); }

}  // namespace velisk::lite
