// ToUnicode CMaps: which text each character code of a font stands for and
// how many bytes the code takes. Only code space ranges, bfchar and bfrange
// sections are read; everything else is skipped. Parsing never fails.
//
//   unicodeCMap cm = parseUnicodeCMap(decodedStream);
//   auto hit = cm.lookup(std::string_view("\x00\x03", 2));
//   if (hit.found) { hit.code == 3; hit.n == 2; *hit.text == " "; }
//
// Limits against hostile CMaps: codes longer than four bytes are ignored, one
// bfrange maps at most kMaxRangeCodes codes, and all bfranges of a CMap
// together at most kMaxRangeTotal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velisk::pdf {

inline constexpr int kMaxCodeBytes = 4;
inline constexpr uint64_t kMaxRangeCodes = 65536;
inline constexpr uint64_t kMaxRangeTotal = 1 << 20;

struct cmapKey {
  uint32_t code = 0;  // big-endian value of the code's bytes
  int n = 0;          // its length in bytes: 0x41 and 0x0041 are distinct keys
  bool operator==(const cmapKey&) const = default;
};

struct cmapKeyHash {
  size_t operator()(const cmapKey& k) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(k.code) << 3 | static_cast<uint64_t>(k.n));
  }
};

struct codeSpace {
  int n = 0;                // length in bytes
  uint32_t lo = 0, hi = 0;  // inclusive bounds
};

// One lexical token: a word (hex empty, isHex false) or a hex string's bytes.
struct cmapToken {
  std::string word;
  std::string hex;
  bool isHex = false;
};

class unicodeCMap {
 public:
  std::unordered_map<cmapKey, std::string, cmapKeyHash> entries;  // code -> UTF-8 text
  std::vector<codeSpace> codeSpaces;
  std::vector<int> lengths;  // distinct code lengths, longest first (set by finish)

  struct match {
    uint32_t code = 0;
    int n = 0;
    const std::string* text = nullptr;  // into entries; set when found
    bool found = false;
  };
  // The entry for the longest known code length that the front of bytes
  // fills, skipping lengths whose code lies outside every code space range
  // (when there are any); not found when no length gives an entry.
  match lookup(std::string_view bytes) const;
  // The entry for code under any of the known code lengths, shortest first:
  // for one-byte fonts whose CMap writes its codes as two bytes.
  match lookupValue(uint32_t code) const;
  // The shortest entry of lengths, 1 when there is none.
  int minCodeBytes() const;
  // True when there are no code space ranges or one of length n holds code.
  bool validCode(uint32_t code, int n) const;

  // The section parsers: each reads from tokens[i] to its end word and
  // returns that word's index (or the token count).
  size_t parseCodeSpace(const std::vector<cmapToken>& tokens, size_t i);
  size_t parseBFChar(const std::vector<cmapToken>& tokens, size_t i);
  size_t parseBFRange(const std::vector<cmapToken>& tokens, size_t i);
  // Computes lengths from the code spaces and the entries.
  void finish();

 private:
  void put(uint32_t code, int n, std::string text);
  uint64_t rangeCodes_ = 0;  // codes mapped by bfranges so far
};

unicodeCMap parseUnicodeCMap(std::string_view data);

// Words and hex strings of a CMap; comments and white space dropped.
std::vector<cmapToken> lexCMap(std::string_view data);

// Big-endian value of up to eight bytes.
uint64_t codeFromBytes(std::string_view bytes);
// Destination text: "" for no bytes, the character U+0000-U+00FF of a single
// byte, else UTF-16BE.
std::string cmapString(std::string_view bytes);
// bytes with delta added to the last two bytes as a big-endian 16-bit number,
// modulo 65536; fewer than two bytes are returned unchanged.
std::string incrementUTF16BE(std::string_view bytes, uint32_t delta);
// UTF-16BE to UTF-8: an odd count padded with 0, a leading byte order mark
// dropped, lone surrogates as U+FFFD.
std::string utf16BEToString(std::string_view bytes);

bool isCMapDelim(unsigned char c);
size_t skipCMapSpace(std::string_view data, size_t at);

}  // namespace velisk::pdf
