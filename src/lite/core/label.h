// A short string from a small, fixed vocabulary (a finding's type, source or
// locale), stored once per process and held by its 4-byte number.
//
//   Label t = "NAME";
//   if (t == "NAME") ...;             // compares the text
//   const std::string& s = t;         // converts without a copy
//   std::string_view v = t;
//
// Every distinct text ever given stays in the process's table until exit, so
// labels are for bounded vocabularies only, never for text taken from input.
// Copying is copying the number; equal labels have equal numbers. Ordering
// is that of the texts. Labels may be made and read on any thread; reading a
// label's text takes no lock.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace velisk::lite {

namespace labeltable {
// The stored texts, by number, in chunks of 2^kChunkBits that never move;
// number 0 is the empty text and has no slot.
inline constexpr uint32_t kChunkBits = 10;
inline constexpr uint32_t kChunks = 4096;  // room for 4M texts
extern std::atomic<const std::string*> chunks[kChunks];
const std::string& blank();
// The text of a number handed out (not 0).
inline const std::string& stored(uint32_t id) {
  return chunks[id >> kChunkBits].load(std::memory_order_acquire)[id & ((1u << kChunkBits) - 1)];
}
}  // namespace labeltable

class Label {
 public:
  Label() = default;  // the empty text
  Label(const char* text) : Label(std::string_view(text)) {}
  Label(const std::string& text) : Label(std::string_view(text)) {}
  Label(std::string_view text);

  const std::string& str() const {
    return id_ == 0 ? labeltable::blank() : labeltable::stored(id_);
  }
  operator const std::string&() const { return str(); }
  operator std::string_view() const { return str(); }

  bool empty() const { return id_ == 0; }
  size_t size() const { return str().size(); }
  const char* data() const { return str().data(); }
  const char* c_str() const { return str().c_str(); }
  std::string substr(size_t pos, size_t n = std::string::npos) const {
    return str().substr(pos, n);
  }
  bool starts_with(std::string_view prefix) const { return str().starts_with(prefix); }
  bool ends_with(std::string_view suffix) const { return str().ends_with(suffix); }
  size_t find(std::string_view what, size_t pos = 0) const { return str().find(what, pos); }

  friend bool operator==(const Label& a, const Label& b) {
    return a.id_ == b.id_;  // one number per distinct text
  }
  friend std::strong_ordering operator<=>(const Label& a, const Label& b) {
    if (a.id_ == b.id_) return std::strong_ordering::equal;
    return a.str().compare(b.str()) <=> 0;
  }
  friend bool operator==(const Label& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const Label& a, const char* b) { return a.str() == b; }
  friend bool operator==(const Label& a, const std::string& b) { return a.str() == b; }
  friend std::strong_ordering operator<=>(const Label& a, std::string_view b) {
    return std::string_view(a.str()).compare(b) <=> 0;
  }
  friend std::strong_ordering operator<=>(const Label& a, const char* b) {
    return a <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const Label& a, const std::string& b) {
    return a <=> std::string_view(b);
  }

  // Joined like the text, as with std::string; found only beside a label.
  friend std::string operator+(const Label& a, const Label& b) { return a.str() + b.str(); }
  friend std::string operator+(const Label& a, std::string_view b) {
    return std::string(a.str()).append(b);
  }
  friend std::string operator+(const Label& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const Label& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const Label& a, char b) { return a.str() + b; }
  friend std::string operator+(std::string_view a, const Label& b) {
    return std::string(a).append(b.str());
  }
  friend std::string operator+(const char* a, const Label& b) { return a + b.str(); }
  friend std::string operator+(const std::string& a, const Label& b) { return a + b.str(); }
  friend std::string operator+(std::string&& a, const Label& b) { return std::move(a) + b.str(); }
  friend std::string operator+(char a, const Label& b) { return a + b.str(); }

 private:
  uint32_t id_ = 0;  // 0: the empty text
};

static_assert(sizeof(Label) == sizeof(uint32_t));

std::ostream& operator<<(std::ostream& out, const Label& l);

}  // namespace velisk::lite

template <>
struct std::hash<velisk::lite::Label> {
  size_t operator()(const velisk::lite::Label& l) const noexcept {
    return std::hash<std::string_view>()(l.str());
  }
};
