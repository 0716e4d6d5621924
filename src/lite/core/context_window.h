// The context before a position in a text: what the context boost and the
// recognizers that weigh nearby words look at.
//
//   std::string ctx = foldLower(contextWindow(scan, finding.Start));
//   if (ctx.find("iban") != std::string::npos) { ... }
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lite/core/recognizer.h"
#include "lite/text/ascii.h"

namespace velisk::lite {

// The context before a byte position: the head of its line (at most 60
// bytes, the line starting no earlier than 4096 bytes back), a blank, and
// the last five words before the position.
std::string contextWindow(std::string_view text, int64_t position);
// contextWindow(text, position) written into out, whose buffer is reused.
void contextWindowInto(std::string_view text, int64_t position, std::string& out);
// The same, finding the line start through the scan's line index.
std::string contextWindow(const Scan& scan, int64_t position);
// contextWindow(scan, position) written into out, whose buffer is reused.
void contextWindowInto(const Scan& scan, int64_t position, std::string& out);

// The last n white-space separated words of text, joined by one blank.
std::string lastFields(std::string_view text, int n);

// The window's reach: the line starts no earlier than kWindowLookBack bytes
// back, its head holds at most kWindowHeadBytes, and a word longer than
// kWindowWordBytes keeps only its last bytes and ends the window, so that
// the window costs the same whatever the text holds.
inline constexpr size_t kWindowLookBack = 4096, kWindowHeadBytes = 60, kWindowWordBytes = 128;
inline constexpr int kWindowWords = 5;

// A character as the window's word walk reads it.
struct windowChar {
  size_t len;  // its bytes; 0 when it cannot be read
  bool space;  // it separates words
};

// The ASCII bytes that are not white space: the bytes of most words.
inline constexpr auto kAsciiWordBytes = [] {
  std::array<bool, 256> word{};
  for (int c = 0; c < 0x80; ++c) word[c] = !kAsciiSpaces[c];
  return word;
}();

// The walk the window takes over the last n words of text before pos:
// word(from, to) for each, the last word first. An ASCII byte is a
// character by itself, a space by kAsciiSpaces; any other character is read
// by before(at) as the one that ends at `at`, so never longer than at.
// Words are looked for down to floor, the last one found may reach past it.
// False when a character cannot be read.
template <class Before, class Word>
bool forEachWordBefore(std::string_view text, size_t pos, size_t floor, int n, Before&& before,
                       Word&& word) {
  const auto read = [&](size_t at) -> windowChar {
    if (const auto c = static_cast<unsigned char>(text[at - 1]); c < 0x80) {
      return {1, kAsciiSpaces[c]};
    }
    return before(at);
  };
  int count = 0;
  for (size_t at = pos; count < n && at > floor;) {
    while (at > floor) {
      const windowChar c = read(at);
      if (c.len == 0) return false;
      if (!c.space) break;
      at -= c.len;
    }
    if (at <= floor) break;
    const size_t to = at;
    const size_t lowest = to > kWindowWordBytes ? to - kWindowWordBytes : 0;  // the word's reach
    bool cut = false;
    while (at > 0) {
      // A run of ASCII word bytes takes no call.
      while (at > lowest && kAsciiWordBytes[static_cast<unsigned char>(text[at - 1])]) --at;
      if (at == 0) break;
      const windowChar c = read(at);
      if (c.len == 0) return false;
      if (c.space) break;
      if (at - c.len < lowest) {
        cut = true;
        break;
      }
      at -= c.len;
    }
    word(at, to);
    ++count;
    if (cut) break;
  }
  return true;
}

}  // namespace velisk::lite
