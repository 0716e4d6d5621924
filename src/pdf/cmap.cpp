/*
 * Turns the text of a CMap into a table from character code and byte length to UTF-8 text.
 * parseUnicodeCMap lexes the whole input into tokens, passes the code space, bfchar and bfrange
 * sections to their parsers, which fill codeSpaces and entries, and then calls finish. That order
 * matters: the lookups try only the lengths that finish computes, so before it they find nothing.
 * Pairs with unusable codes are skipped rather than reported.
 */
#include "pdf/cmap.h"

#include <algorithm>

#include "base/utf8.h"
#include "pdf/tokenizer.h"

namespace velisk::pdf {
namespace {

bool isWord(const cmapToken& t, std::string_view w) { return !t.isHex && t.word == w; }

// The hex bytes of a token usable as a code: 1 to kMaxCodeBytes bytes.
bool codeToken(const cmapToken& t) {
  return t.isHex && !t.hex.empty() && t.hex.size() <= kMaxCodeBytes;
}

}  // namespace

bool isCMapDelim(unsigned char c) {
  return c == '<' || c == '>' || c == '%' || c == '[' || c == ']';
}

size_t skipCMapSpace(std::string_view data, size_t at) { return skipWhitespace(data, at); }

std::vector<cmapToken> lexCMap(std::string_view data) {
  std::vector<cmapToken> out;
  const size_t n = data.size();
  size_t i = 0;
  while (true) {
    i = skipCMapSpace(data, i);
    if (i >= n) break;
    unsigned char c = data[i];
    if (c == '%') {
      i = skipComment(data, i);
    } else if ((c == '<' || c == '>') && i + 1 < n && data[i + 1] == c) {
      // A doubled bracket marks a dictionary. Testing for it before the single < keeps << from
      // being read as the start of a hex string.
      out.push_back({std::string(data.substr(i, 2)), "", false});
      i += 2;
    } else if (c == '>') {
      ++i;
    } else if (c == '<') {
      size_t close = data.find('>', i + 1);
      size_t end = close == std::string_view::npos ? n : close;
      decodedString d = decodeHexBytesWithPos(data.substr(i + 1, end - i - 1));
      out.push_back({"", std::move(d.bytes), true});
      i = close == std::string_view::npos ? n : close + 1;
    } else if (c == '[' || c == ']') {
      out.push_back({std::string(1, static_cast<char>(c)), "", false});
      ++i;
    } else {
      size_t start = i;
      while (i < n && !isWS(data[i]) && !isCMapDelim(data[i])) ++i;
      out.push_back({std::string(data.substr(start, i - start)), "", false});
    }
  }
  return out;
}

uint64_t codeFromBytes(std::string_view bytes) {
  uint64_t v = 0;
  for (unsigned char b : bytes) v = v << 8 | b;
  return v;
}

std::string utf16BEToString(std::string_view bytes) {
  std::string padded(bytes);
  if (padded.size() % 2 != 0) padded.push_back('\0');
  std::vector<uint16_t> units;
  units.reserve(padded.size() / 2);
  for (size_t i = 0; i + 1 < padded.size(); i += 2) {
    units.push_back(static_cast<uint16_t>(static_cast<unsigned char>(padded[i]) << 8 |
                                          static_cast<unsigned char>(padded[i + 1])));
  }
  std::string out;
  size_t i = !units.empty() && units[0] == 0xFEFF ? 1 : 0;
  for (; i < units.size(); ++i) {
    uint16_t u = units[i];
    // A high surrogate counts only with a low one right after it: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = U+1F600. The extra step then keeps the low half from being read again as a
    // lone surrogate.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      base::utf8::Append(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      base::utf8::Append(out, base::utf8::kReplacement);
    } else {
      base::utf8::Append(out, u);
    }
  }
  return out;
}

std::string cmapString(std::string_view bytes) {
  if (bytes.empty()) return "";
  if (bytes.size() == 1) return base::utf8::Encode(static_cast<unsigned char>(bytes[0]));
  return utf16BEToString(bytes);
}

std::string incrementUTF16BE(std::string_view bytes, uint32_t delta) {
  std::string out(bytes);
  if (out.size() < 2) return out;
  size_t k = out.size() - 2;
  uint32_t v = static_cast<unsigned char>(out[k]) << 8 | static_cast<unsigned char>(out[k + 1]);
  // Only the last UTF-16 unit moves, and no carry reaches the one before: 0066 0069 plus 1 is 0066
  // 006A, and FFFF plus 1 is 0000.
  v = (v + delta) & 0xFFFF;
  out[k] = static_cast<char>(v >> 8);
  out[k + 1] = static_cast<char>(v & 0xFF);
  return out;
}

// A repeated code of the same length overwrites the earlier text, so the last mapping wins.
void unicodeCMap::put(uint32_t code, int n, std::string text) {
  entries[cmapKey{code, n}] = std::move(text);
}

size_t unicodeCMap::parseCodeSpace(const std::vector<cmapToken>& tokens, size_t i) {
  while (i < tokens.size() && !isWord(tokens[i], "endcodespacerange")) {
    if (i + 1 < tokens.size() && tokens[i].isHex && tokens[i + 1].isHex) {
      const std::string& lo = tokens[i].hex;
      const std::string& hi = tokens[i + 1].hex;
      // With equal sizes, checking the low bound covers both, and at most four bytes fit the
      // uint32_t casts. A pair that fails is still consumed whole, so the next low bound is not
      // taken for a high one.
      if (lo.size() == hi.size() && codeToken(tokens[i])) {
        codeSpaces.push_back({static_cast<int>(lo.size()), static_cast<uint32_t>(codeFromBytes(lo)),
                              static_cast<uint32_t>(codeFromBytes(hi))});
      }
      i += 2;
    } else {
      ++i;
    }
  }
  return i;
}

size_t unicodeCMap::parseBFChar(const std::vector<cmapToken>& tokens, size_t i) {
  while (i < tokens.size() && !isWord(tokens[i], "endbfchar")) {
    if (i + 1 < tokens.size() && tokens[i].isHex && tokens[i + 1].isHex) {
      // Only the source code is held to four bytes. The destination may be longer, as for a
      // ligature, or empty, which stores an empty text that lookup still reports as found.
      if (codeToken(tokens[i])) {
        put(static_cast<uint32_t>(codeFromBytes(tokens[i].hex)),
            static_cast<int>(tokens[i].hex.size()), cmapString(tokens[i + 1].hex));
      }
      i += 2;
    } else {
      ++i;
    }
  }
  return i;
}

size_t unicodeCMap::parseBFRange(const std::vector<cmapToken>& tokens, size_t i) {
  while (i < tokens.size() && !isWord(tokens[i], "endbfrange")) {
    if (!(i + 1 < tokens.size() && tokens[i].isHex && tokens[i + 1].isHex)) {
      ++i;
      continue;
    }
    const cmapToken& loTok = tokens[i];
    const cmapToken& hiTok = tokens[i + 1];
    if (loTok.hex.size() != hiTok.hex.size()) {
      i += 2;
      continue;
    }
    if (i + 2 >= tokens.size()) return tokens.size();
    const cmapToken& dst = tokens[i + 2];
    i += 3;
    if (!codeToken(loTok)) continue;
    const int n = static_cast<int>(loTok.hex.size());
    // The 64-bit values let the loops below end: with hi at 0xFFFFFFFF a 32-bit counter would wrap
    // to 0 and never pass it.
    const uint64_t lo = codeFromBytes(loTok.hex);
    uint64_t hi = codeFromBytes(hiTok.hex);
    // Leaving once the total is spent also keeps the subtraction in the cap from wrapping. With
    // 1048570 codes used, 6 remain, so hi is at most lo + 5.
    if (hi < lo || rangeCodes_ >= kMaxRangeTotal) continue;
    // Caps against ranges of billions of codes.
    hi = std::min({hi, lo + kMaxRangeCodes - 1, lo + (kMaxRangeTotal - rangeCodes_) - 1});
    if (dst.isHex) {
      for (uint64_t c = lo; c <= hi; ++c) {
        put(static_cast<uint32_t>(c), n,
            cmapString(incrementUTF16BE(dst.hex, static_cast<uint32_t>(c - lo))));
      }
      rangeCodes_ += hi - lo + 1;
    } else if (isWord(dst, "[")) {
      // In the array form each hex item takes the next code: <10> <12> [<0041> <0042>] maps 0x10
      // and 0x11 and leaves 0x12 without an entry. Other items are passed over without using up a
      // code.
      uint64_t c = lo;
      while (i < tokens.size() && !isWord(tokens[i], "]") && c <= hi) {
        if (tokens[i].isHex) {
          put(static_cast<uint32_t>(c++), n, cmapString(tokens[i].hex));
          ++rangeCodes_;
        }
        ++i;
      }
      if (i < tokens.size() && isWord(tokens[i], "]")) ++i;
    }
  }
  return i;
}

void unicodeCMap::finish() {
  lengths.clear();
  // A linear search is enough, since the parsers admit only lengths 1 to 4. Entries are counted
  // too because a CMap may have no code space ranges.
  auto add = [&](int n) {
    if (n > 0 && std::find(lengths.begin(), lengths.end(), n) == lengths.end())
      lengths.push_back(n);
  };
  for (const codeSpace& cs : codeSpaces) add(cs.n);
  for (const auto& [key, text] : entries) add(key.n);
  std::sort(lengths.begin(), lengths.end(), std::greater<>());
}

unicodeCMap::match unicodeCMap::lookup(std::string_view bytes) const {
  for (int n : lengths) {
    if (bytes.size() < static_cast<size_t>(n)) continue;
    uint32_t code = static_cast<uint32_t>(codeFromBytes(bytes.substr(0, n)));
    // With ranges 00-7F and 8140-9FFC, the bytes 41 42 fail as the two-byte code 0x4142 and are
    // tried again as 0x41.
    if (!codeSpaces.empty() && !validCode(code, n)) continue;
    if (auto it = entries.find(cmapKey{code, n}); it != entries.end()) {
      return {code, n, &it->second, true};
    }
  }
  return {};
}

// Walks lengths backwards to get ascending order, and does not consult the code spaces.
unicodeCMap::match unicodeCMap::lookupValue(uint32_t code) const {
  for (auto n = lengths.rbegin(); n != lengths.rend(); ++n) {
    if (auto it = entries.find(cmapKey{code, *n}); it != entries.end()) {
      return {code, *n, &it->second, true};
    }
  }
  return {};
}

int unicodeCMap::minCodeBytes() const { return lengths.empty() ? 1 : lengths.back(); }

bool unicodeCMap::validCode(uint32_t code, int n) const {
  if (codeSpaces.empty()) return true;
  for (const codeSpace& cs : codeSpaces) {
    if (cs.n == n && code >= cs.lo && code <= cs.hi) return true;
  }
  return false;
}

unicodeCMap parseUnicodeCMap(std::string_view data) {
  unicodeCMap cm;
  std::vector<cmapToken> tokens = lexCMap(data);
  // Each parser returns the index of its end word, which ++i then steps over; a returned token
  // count ends the loop.
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].isHex) continue;
    const std::string& w = tokens[i].word;
    if (w == "begincodespacerange") {
      i = cm.parseCodeSpace(tokens, i + 1);
    } else if (w == "beginbfchar") {
      i = cm.parseBFChar(tokens, i + 1);
    } else if (w == "beginbfrange") {
      i = cm.parseBFRange(tokens, i + 1);
    }
  }
  cm.finish();
  return cm;
}

}  // namespace velisk::pdf
