// The context before a position in a text: what the context boost and the
// recognizers that weigh nearby words look at.
//
//   std::string ctx = foldLower(contextWindow(scan, finding.Start));
//   if (ctx.find("iban") != std::string::npos) { ... }
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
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

// contextWindowInto(text, position, out) for the line start that
// windowLineStarts gives for position.
void contextWindowInto(std::string_view text, int64_t position, size_t line_start,
                       std::string& out);

// The last n white-space separated words of text, joined by one blank.
std::string lastFields(std::string_view text, int n);

// The window's reach: the line starts no earlier than kWindowLookBack bytes
// back, its head holds at most kWindowHeadBytes, and a word longer than
// kWindowWordBytes keeps only its last bytes and ends the window, so that
// the window costs the same whatever the text holds.
inline constexpr size_t kWindowLookBack = 4096, kWindowHeadBytes = 60, kWindowWordBytes = 128;
inline constexpr int kWindowWords = 5;

// The line starts of the windows at positions asked in rising order (one
// that goes back starts afresh), found by looking back no further than the
// position asked before.
class windowLineStarts {
 public:
  explicit windowLineStarts(std::string_view text) : text_(text) {}
  // The line start the window at pos (at most the text's size) begins from:
  // just past the last line feed before pos, but no earlier than
  // kWindowLookBack bytes back.
  size_t at(size_t pos) {
    if (pos < known_) known_ = line_ = 0;
    const size_t floor = pos > kWindowLookBack ? pos - kWindowLookBack : 0;
    const size_t from = std::max(known_, floor);
    if (const void* nl = memrchr(text_.data() + from, '\n', pos - from)) {
      line_ = static_cast<size_t>(static_cast<const char*>(nl) - text_.data()) + 1;
    } else if (known_ < floor) {
      line_ = floor;
    }
    known_ = pos;
    return std::max(line_, floor);
  }

 private:
  std::string_view text_;
  size_t known_ = 0;  // line feeds before here are accounted for in line_
  size_t line_ = 0;
};

// The last n words before pos read from masks of the 64 bytes before pos at
// once (SSE2), every character outside ASCII taken for a part of a word:
// the span from the start of the last word found to the end of the first,
// with a bit per byte of the span for its ASCII white space and one for its
// bytes outside ASCII. When none of those starts white space, these are the
// words forEachWordBefore finds. Within 64 bytes of the text's start
// (floor 0) the text's start ends the walk, so fewer than n words (none: the
// empty span at pos) may be found. None when the 64 bytes do not hold the
// words and the white space before them, or reach below a floor above 0.
struct windowWords {
  size_t from, to;
  uint64_t blank;  // bit i: text[from + i]
  uint64_t wide;
};
std::optional<windowWords> lastWordsByMask(std::string_view text, size_t pos, size_t floor, int n);

// The window at a position as pieces of the text, when lastWordsByMask
// reads its words: the head text[head.start, head.end), a blank, then the
// words text[words.from, words.to) with each run of white space among them
// (the bits of words.blank) one blank.
struct windowPieces {
  TextRange head;
  windowWords words;
};
// The pieces of contextWindowInto(text, position, line_start, out); none
// when lastWordsByMask does not find the words, or a character outside
// ASCII among them is white space.
std::optional<windowPieces> windowPiecesAt(std::string_view text, int64_t position,
                                           size_t line_start);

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
