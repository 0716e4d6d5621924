#include "lite/expand.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstring>
#include <deque>
#include <span>
#include <utility>

#include "base/utf8.h"
#include "lite/lexicon/gazetteer.h"
#include "lite/lexicon/langid.h"
#include "lite/lexicon/tiny_hash.h"
#include "lite/lexicon/tiny_sets.h"
#include "lite/recognizers/ascii_lower.h"
#include "lite/text/ascii.h"
#include "lite/text/byte_masks.h"
#include "lite/text/fold.h"
#include "lite/text/runes.h"

namespace velisk::lite {

const std::unordered_set<std::string_view> nameTitles = {
    "mr",       "mrs",    "ms",   "miss",    "dr",     "prof",    "sir",    "dame",
    "sr",       "sra",    "srta", "don",     "doña",   "dña",     "dra",    "herr",
    "frau",     "mme",    "mlle", "sig",     "dott",   "ing",     "lic",    "senyor",
    "senyora",  "herrn",  "fru",  "dottssa", "signor", "signora", "senhor", "senhora",
    "monsieur", "madame", "sgt",  "cpl",     "insp",   "det",     "m",      "d",
    "dª",       "mnr",    "mev",  "mej",     "me",     "ds",      "adv",    "regter",
};

const std::unordered_set<std::string_view> expandStopWords = {
    "the", "and", "for", "with", "from", "el",  "la", "los", "las", "del", "una",
    "le",  "les", "der", "die",  "das",  "und", "il", "lo",  "gli", "dei", "uno",
};

namespace {

unsigned char asciiLower(unsigned char c) { return kAsciiLowerBytes[c]; }

// The ASCII letters and digits, by byte.
constexpr auto kAsciiWord = [] {
  std::array<bool, 128> t{};
  for (int c = 0; c < 128; ++c) {
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  return t;
}();

// Each byte as the word walk reads it: an ASCII letter or digit, another
// ASCII byte, or a byte of a longer code point.
enum : uint8_t { kOtherByte, kWordByte, kHighByte };
constexpr auto kAsciiClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = c >= 0x80 ? kHighByte : kAsciiWord[c] ? kWordByte : kOtherByte;
  return t;
}();

bool wordRuneAt(std::string_view text, size_t pos) {
  if (pos >= text.size()) return false;
  const unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) return kAsciiWord[c];
  return isWordRune(base::utf8::Decode(text, pos).cp);
}

// Whether the code point that ends at pos is a word code point.
bool wordRuneBefore(std::string_view text, size_t pos) {
  if (pos == 0) return false;
  const unsigned char c = static_cast<unsigned char>(text[pos - 1]);
  if (c < 0x80) return kAsciiWord[c];
  return isWordRune(base::utf8::DecodeLast(text, pos).cp);
}

// isWordRune of the code points of two bytes (U+0080 to U+07FF), by code point.
const std::bitset<0x800>& twoByteWordRunes() {
  static const std::bitset<0x800> set = [] {
    std::bitset<0x800> b;
    for (char32_t cp = 0x80; cp < 0x800; ++cp) b[cp] = isWordRune(cp);
    return b;
  }();
  return set;
}

#ifdef __SSE2__
// A bit per byte of p[0, 16) that is an ASCII letter or digit.
unsigned asciiWordMask(const char* p) { return byteBits(asciiAlnumBytes(load16(p))); }
#endif

// fn(start, end, alnum) for every maximal run of word code points of text,
// in order; alnum when the run is known to be ASCII letters and digits with
// at least eight bytes of text from its start.
template <typename Fn>
void forEachWord(std::string_view text, Fn&& fn) {
  const std::bitset<0x800>& twoByte = twoByteWordRunes();
  // The length of the code point at i when it is a word code point, else 0
  // with skip set to its length.
  auto wordAt = [&](size_t i, size_t& skip) -> size_t {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      skip = 1;
      return kAsciiWord[c] ? 1 : 0;
    }
    if (c >= 0xC2 && c <= 0xDF && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      skip = 2;
      return twoByte[((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu)] ? 2
                                                                                             : 0;
    }
    auto r = base::utf8::Decode(text, i);
    skip = r.len;
    return isWordRune(r.cp) ? r.len : 0;
  };
  const size_t n = text.size();
  // Whether the byte at i is ASCII and, as such, a word byte or not.
  auto asciiAt = [&](size_t i, bool word) {
    return kAsciiClass[static_cast<unsigned char>(text[i])] == (word ? kWordByte : kOtherByte);
  };
  size_t i = 0, skip = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time, 64 bytes are read into masks of their ASCII
  // letters and digits and of their other ASCII bytes: the words of ASCII
  // letters and digits that lie within them, that an ASCII byte ends and
  // that have eight bytes of text from their start are taken from the masks
  // one after another. Any other word is walked from its first byte.
  size_t base = 0, masked = 0;  // the masks are of text[base, masked)
  uint64_t word = 0, other = 0;
#endif
  // Each turn starts where no word code point ends.
  while (i < n) {
#ifdef __SSE2__
    if (i < masked || i + 64 <= n) {
      if (i >= masked) {
        base = i;
        masked = base + 64;
        uint64_t high = 0;
        word = 0;
        for (size_t k = 0; k < 4; ++k) {
          const char* p = text.data() + base + 16 * k;
          word |= uint64_t{asciiWordMask(p)} << (16 * k);
          high |= uint64_t{byteBits(load16(p))} << (16 * k);
        }
        other = ~(word | high);
      }
      // The bytes from i on that may start a word; a word taken here starts
      // no later than roomy.
      uint64_t rest = ~other & (~uint64_t{0} << (i - base));
      const size_t roomy = n - base - 8;
      size_t from = 0, to = 0;
      for (; rest != 0; rest &= ~((uint64_t{2} << to) - 1)) {
        from = static_cast<size_t>(std::countr_zero(rest));
        const uint64_t beyond = ~word >> from;
        if ((word >> from & 1) == 0 || beyond == 0 || from > roomy) break;
        to = from + static_cast<size_t>(std::countr_zero(beyond));
        if ((other >> to & 1) == 0) break;
        fn(base + from, base + to, true);
      }
      if (rest == 0) {
        i = masked;
        continue;
      }
      i = base + from;
      // A word of ASCII letters and digits that runs past the masks is read
      // from new masks that start with it.
      if (from > 0 && (word >> from & 1) != 0 && (~word >> from) == 0 && i + 64 <= n) {
        masked = i;
        continue;
      }
    }
#endif
    while (i < n && asciiAt(i, false)) ++i;  // runs of ASCII bytes take no call
    if (i == n) break;
    size_t len = wordAt(i, skip);
    if (len == 0) {
      i += skip;
      continue;
    }
    const size_t start = i;
    do {
      i += len;
      while (i < n && asciiAt(i, true)) ++i;
    } while (i < n && (len = wordAt(i, skip)) > 0);
    const size_t end = i;
    if (i < n) i += skip;
    fn(start, end, false);
  }
}

// The bytes of the first n of eight read as one word, by n, by table: this
// runs for every word.
constexpr auto kFirstBytes = [] {
  std::array<uint64_t, 9> t{};
  for (size_t n = 0; n < 8; ++n) {
    t[n] = std::endian::native == std::endian::little ? (uint64_t{1} << (8 * n)) - 1
                                                      : ~(~uint64_t{0} >> (8 * n));
  }
  t[8] = ~uint64_t{0};
  return t;
}();

// A filter of the words of ASCII letters and digits that, lowered, may be
// one of a set of keys: a bit for each hash of a key's length and first
// eight bytes. Such a word is lowered by setting bit 0x20 of each byte.
class alnumHeads {
 public:
  void add(std::string_view key) {
    if (!std::ranges::all_of(
            key, [](char c) { return kAsciiClass[static_cast<unsigned char>(c)] == kWordByte; }))
      return;  // no lowered word of ASCII letters and digits is the key
    char head[8] = {};
    key.copy(head, 8);
    bits_.set(hash(lowered(head, key.size()), key.size()));
  }
  // The first eight bytes, or all, of the word of len bytes at p (of ASCII
  // letters and digits, with eight bytes to read from p), lowered, as one
  // word with zeros past the word.
  static uint64_t lowered(const char* p, size_t len) {
    return (loadBytes64(p) | 0x2020202020202020u) & kFirstBytes[std::min<size_t>(len, 8)];
  }
  // Whether the word of len bytes whose lowered head is given may be a key.
  bool may(uint64_t head, size_t len) const { return bits_[hash(head, len)]; }

 private:
  static uint32_t hash(uint64_t head, size_t len) {
    return static_cast<uint32_t>(((head ^ len) * 0x9E3779B97F4A7C15u) >> 48);
  }

  std::bitset<size_t{1} << 16> bits_;
};

// Byte length of the leading run of word code points.
size_t leadingWord(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) {
    if (!kAsciiWord[static_cast<unsigned char>(s[i])]) return i;
    ++i;
  }
  while (i < s.size()) {
    auto r = base::utf8::Decode(s, i);
    if (!isWordRune(r.cp)) break;
    i += r.len;
  }
  return i;
}

const Label kName = "NAME", kExpand = "expand";

Finding nameFinding(std::string_view text, int64_t s, int64_t e, double score, int64_t cluster) {
  Finding f;
  f.Type = kName;
  f.Start = s;
  f.End = e;
  f.Text.assign(text.substr(static_cast<size_t>(s), static_cast<size_t>(e - s)));
  f.Score = score;
  f.Source = kExpand;
  f.Cluster = cluster;
  return f;
}

}  // namespace

inputSpans::inputSpans(const std::vector<Finding>& findings, size_t textBytes) {
  starts_.reserve(findings.size());
  maxEnds_.reserve(findings.size());
  // Fused findings come in order of Start: only another list is sorted.
  auto before = [](const Finding& a, const Finding& b) { return a.Start < b.Start; };
  if (std::is_sorted(findings.begin(), findings.end(), before)) {
    for (const Finding& f : findings) add(f.Start, f.End);
  } else {
    std::vector<std::pair<int64_t, int64_t>> spans;
    spans.reserve(findings.size());
    for (const Finding& f : findings) spans.emplace_back(f.Start, f.End);
    std::sort(spans.begin(), spans.end());
    for (auto [s, e] : spans) add(s, e);
  }
  if (starts_.size() < kManySpans) return;
  stretches_.resize(textBytes / kStretchBytes + 2);
  size_t n = 0;
  for (size_t k = 0; k < stretches_.size(); ++k) {
    const auto from = static_cast<int64_t>(k * kStretchBytes);
    while (n < starts_.size() && starts_[n] < from) ++n;
    stretches_[k] = n;
  }
}

namespace {

// The distinct strings one expansion meets, numbered in order of first
// sight in one table of slots: a string costs no allocation of its own.
// The strings must outlive the table.
class distinctViews {
 public:
  explicit distinctViews(size_t expected)
      : slots_(std::bit_ceil(std::max<size_t>(2 * expected, 16))) {}
  // The number of s, and whether s is new.
  std::pair<size_t, bool> insert(std::string_view s) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    slot& at = slots_[slotOf(s)];
    if (at.tag != 0) return {at.tag - 1, false};
    at = {s.data(), s.size(), ++count_};
    return {count_ - 1, true};
  }
  bool contains(std::string_view s) const { return slots_[slotOf(s)].tag != 0; }

 private:
  // All zero, as a new table is made, when empty.
  struct slot {
    const char* data;
    size_t size;
    size_t tag;  // the string's number + 1
  };

  // The slot that holds s, or the empty one where it would go.
  size_t slotOf(std::string_view s) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = tinyHash(s) & mask;; i = (i + 1) & mask) {
      const slot& at = slots_[i];
      if (at.tag == 0 || sameBytes({at.data, at.size}, s)) return i;
    }
  }
  // Twice the slots, the strings placed anew.
  void grow() {
    std::vector<slot> old(2 * slots_.size());
    old.swap(slots_);
    for (const slot& s : old) {
      if (s.tag != 0) slots_[slotOf({s.data, s.size})] = s;
    }
  }

  std::vector<slot> slots_;
  size_t count_ = 0;
};

// A fixed set of lower-case words, asked of words lowered.
class loweredWords {
 public:
  template <class Words>
  explicit loweredWords(const Words& words) : set_(words.size()) {
    for (const auto& w : words) {
      set_.insert(w);
      longest_ = std::max(longest_, std::string_view(w).size());
    }
  }
  // Whether word, lowered or folded, may be one of them: both keep the
  // length of ASCII.
  bool mayHold(std::string_view word) const { return word.size() <= longest_ || !isAscii(word); }
  bool contains(std::string_view lowered) const { return set_.contains(lowered); }
  // Whether word, lowered, is one of them.
  bool holds(std::string_view word, wordLower& low) const {
    return mayHold(word) && contains(low(word));
  }

 private:
  distinctViews set_;
  size_t longest_ = 0;  // bytes of the longest word
};

const loweredWords& titleWords() {
  static const loweredWords words(nameTitles);
  return words;
}

const loweredWords& particleWords() {
  static const loweredWords words(nameParticles());
  return words;
}

}  // namespace

size_t wideSpaceAt(std::string_view s, size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (c != 0xC2 && (c < 0xE1 || c > 0xE3)) return 0;
  const base::utf8::Rune r = base::utf8::Decode(s, at);
  return runes::IsSpace(r.cp) ? r.len : 0;
}

nameUnits splitNameUnits(std::string_view name, bool iberian) {
  wordLower low;
  nameUnits out;
  std::vector<std::string>& units = out.given;
  units.reserve(4);  // most names hold fewer units
  bool first = true;
  std::string_view particle;  // one waiting for the word it joins
  forEachNameWord(name, [&](std::string_view word) {
    if (std::exchange(first, false)) {
      std::string_view bare = word;
      while (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
      if (titleWords().holds(bare, low)) return;
    }
    if (!particle.empty()) {
      std::string& unit = units.emplace_back(particle);
      unit += ' ';
      unit += word;
      particle = {};
    } else if (particleWords().holds(word, low)) {
      particle = word;
    } else {
      units.emplace_back(word);
    }
  });
  if (!particle.empty()) units.emplace_back(particle);
  if (units.size() < 2) return out;
  const size_t surnames = iberian && units.size() > 2 ? 2 : 1;
  const auto cut = units.end() - static_cast<std::ptrdiff_t>(surnames);
  out.surnames.assign(std::make_move_iterator(cut), std::make_move_iterator(units.end()));
  units.erase(cut, units.end());
  return out;
}

bool isWordRune(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  }
  const int8_t t = u_charType(static_cast<UChar32>(cp));
  return t == U_UPPERCASE_LETTER || t == U_LOWERCASE_LETTER || t == U_TITLECASE_LETTER ||
         t == U_MODIFIER_LETTER || t == U_OTHER_LETTER || t == U_DECIMAL_DIGIT_NUMBER ||
         t == U_NON_SPACING_MARK;
}

namespace {

// The same-width lower case of each code point of two bytes (U+0080 to
// U+07FF), by code point.
const std::array<char16_t, 0x800>& twoByteLower() {
  static const auto table = [] {
    std::array<char16_t, 0x800> t{};
    for (char32_t cp = 0x80; cp < 0x800; ++cp) {
      const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
      t[cp] = static_cast<char16_t>(lower >= 0x80 && lower < 0x800 ? lower : cp);
    }
    return t;
  }();
  return table;
}

}  // namespace

void sameWidthLowerInto(std::string_view text, std::string& out) {
  const std::array<char16_t, 0x800>& twoByte = twoByteLower();
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto lead = static_cast<unsigned char>(c);
    if (lead < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      const char16_t lower =
          twoByte[((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu)];
      out.push_back(static_cast<char>(0xC0 | (lower >> 6)));
      out.push_back(static_cast<char>(0x80 | (lower & 0x3F)));
      i += 2;
      continue;
    }
    auto r = base::utf8::Decode(text, i);
    const size_t at = out.size();
    base::utf8::Append(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(r.cp))));
    if (r.cp == base::utf8::kReplacement || out.size() - at != r.len) {
      out.resize(at);
      out.append(text.substr(i, r.len));
    }
    i += r.len;
  }
}

std::string sameWidthLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  sameWidthLowerInto(text, out);
  return out;
}

namespace {

// Whether the same-width lower copy of text holds wanted at byte at; buf is
// reused. The ASCII bytes are compared in place; from the first other byte
// on, the stretch is lowered whole (with room for a code point cut at its
// end).
bool lowerHoldsLowered(std::string_view text, size_t at, std::string_view wanted, std::string& buf);

inline bool lowerHolds(std::string_view text, size_t at, std::string_view wanted,
                       std::string& buf) {
  size_t i = 0;
  for (; i < wanted.size() && at + i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[at + i]);
    if (c >= 0x80) return lowerHoldsLowered(text, at + i, wanted.substr(i), buf);
    if (static_cast<char>(asciiLower(c)) != wanted[i]) return false;
  }
  return i == wanted.size();
}

// lowerHolds from a byte outside ASCII on.
[[gnu::noinline]] bool lowerHoldsLowered(std::string_view text, size_t at, std::string_view wanted,
                                         std::string& buf) {
  buf.clear();
  sameWidthLowerInto(text.substr(at, wanted.size() + 3), buf);
  return std::string_view(buf).substr(0, wanted.size()) == wanted;
}

// Keys up to this many are looked for in one pass over the bytes rather
// than by walking every word of the text: only a byte that starts a key
// stops the pass, where a walk takes every word apart.
constexpr size_t kSearchedKeys = 64;

// The starts found for numbered keys, in text order, gathered by key at the
// end: one list for all, where a list per key grows by many allocations.
class keyHits {
  static constexpr size_t kFirstHits = 32;

 public:
  explicit keyHits(size_t keys) : keys_(keys) {
    hits_.reserve(kFirstHits);  // a text with a name or two has few
  }
  // Inlined in the word walks: a key stands at many of their words.
  [[gnu::always_inline]] void add(size_t key, size_t start) {
    hits_.push_back({static_cast<uint32_t>(key), static_cast<int64_t>(start)});
  }
  // The starts of each given key, whose number is keyOf[j] (none: no key).
  keyStarts gather(std::span<const std::optional<size_t>> keyOf) && {
    std::vector<size_t> at(keys_ + 1, 0);  // at[k + 1]: the hits of key k, then where they go
    for (const auto& [key, start] : hits_) ++at[key + 1];
    for (size_t k = 1; k <= keys_; ++k) at[k] += at[k - 1];
    keyStarts out;
    out.parts.reserve(keyOf.size());
    for (const std::optional<size_t>& k : keyOf)
      out.parts.emplace_back(k ? at[*k] : 0, k ? at[*k + 1] - at[*k] : 0);
    out.starts.resize(hits_.size());
    for (const auto& [key, start] : hits_) out.starts[at[key]++] = start;
    return out;
  }

 private:
  size_t keys_;
  std::vector<std::pair<uint32_t, int64_t>> hits_;
};

// Records the starts of the words of text whose same-width lower copy is
// each of keys (distinct, at most the bits of Bits, each starting with an
// ASCII byte) as hits of their numbers: where a key's first byte, in either
// case, starts a word, the rest of the key is compared and the word must end
// with it. The byte tables hold a bit per key, so few keys zero small ones.
template <class Bits>
void searchLowerWords(std::string_view text, std::span<const std::string_view> keys,
                      std::string& buf, keyHits& hits) {
  std::array<Bits, 256> starting{};  // the keys each byte starts
  // The keys each byte may stand second in, as the byte after the first of
  // the text; the end of the text reads as 0. A byte outside ASCII lowers to
  // none in ASCII, so a key whose second byte is in ASCII is followed by
  // that byte alone, or its capital; any other key by any byte.
  std::array<Bits, 256> second{};
  Bits afterAny = 0;
  for (size_t j = 0; j < keys.size(); ++j) {
    const char first = keys[j][0];
    // No lowered word holds a capital, and every word starts with a letter
    // or digit here.
    if (isUpper(first) || !kAsciiWord[static_cast<unsigned char>(first)]) continue;
    const auto bit = static_cast<Bits>(Bits{1} << j);
    starting[static_cast<unsigned char>(first)] |= bit;
    if (isAsciiLetter(first)) starting[static_cast<unsigned char>(first - 'a' + 'A')] |= bit;
    const auto next = keys[j].size() > 1 ? static_cast<unsigned char>(keys[j][1]) : 0x80;
    if (next >= 0x80) {
      afterAny |= bit;
    } else if (!isUpper(static_cast<char>(next))) {
      second[next] |= bit;
      if (isAsciiLetter(static_cast<char>(next))) second[next - 'a' + 'A'] |= bit;
    }
  }
  // The keys that may start at pos, by its first two bytes.
  const auto keysAt = [&](size_t pos) -> Bits {
    const auto next = pos + 1 < text.size() ? static_cast<unsigned char>(text[pos + 1]) : 0;
    return starting[static_cast<unsigned char>(text[pos])] & (second[next] | afterAny);
  };
  // Records at pos those keys of bits (of keysAt(pos)) that stand there as
  // whole words.
  const auto at = [&](size_t pos, Bits bits) {
    if (wordRuneBefore(text, pos)) return;
    for (; bits != 0; bits &= bits - 1) {
      const auto j = static_cast<size_t>(std::countr_zero(bits));
      const std::string_view key = keys[j];
      if (!lowerHolds(text, pos + 1, key.substr(1), buf) || wordRuneAt(text, pos + key.size()))
        continue;
      hits.add(j, pos);
    }
  };
  size_t pos = 0;
#ifdef __SSE2__
  // Every key starts with an ASCII letter or digit, and no word does right
  // after one: sixteen bytes at a time, only the letters and digits that
  // follow another byte are looked at.
  unsigned before = 0;  // whether the byte before pos is an ASCII letter or digit
  for (; pos + 16 <= text.size(); pos += 16) {
    const unsigned mask = asciiWordMask(text.data() + pos);
    for (unsigned starts = mask & ~(mask << 1 | before); starts != 0; starts &= starts - 1) {
      const size_t p = pos + static_cast<size_t>(std::countr_zero(starts));
      if (const Bits bits = keysAt(p); bits != 0) at(p, bits);
    }
    before = mask >> 15;
  }
#endif
  for (; pos < text.size(); ++pos) {
    if (const Bits bits = keysAt(pos); bits != 0) at(pos, bits);
  }
}

// The lowered copy of a word, in a buffer reused from word to word.
class wordLowerer {
 public:
  std::string_view operator()(std::string_view w) {
    buf_.clear();
    sameWidthLowerInto(w, buf_);
    return buf_;
  }
  std::string& buffer() { return buf_; }

 private:
  std::string buf_;
};

}  // namespace

wordStarts indexWords(std::string_view text, bool lower) {
  wordStarts index;
  wordLowerer lowerWord;
  forEachWord(text, [&](size_t start, size_t end, bool) {
    std::string_view w = text.substr(start, end - start);
    if (lower) w = lowerWord(w);
    auto it = index.find(w);
    if (it == index.end()) it = index.emplace(std::string(w), std::vector<int64_t>{}).first;
    it->second.push_back(static_cast<int64_t>(start));
  });
  return index;
}

keyStarts indexKeys(std::string_view text, bool lower, std::span<const std::string_view> keys) {
  std::vector<std::optional<size_t>> keyOf(keys.size());  // each key's number among the distinct
  wordLowerer lowerWord;
  // A few distinct keys that start with ASCII are searched for.
  if (lower) {
    std::vector<std::string_view> distinct;
    distinct.reserve(std::min(keys.size(), kSearchedKeys + 1));
    bool few = true;
    for (size_t j = 0; j < keys.size() && few; ++j) {
      const std::string_view k = keys[j];
      if (k.empty()) continue;
      const auto it = std::ranges::find(distinct, k);
      keyOf[j] = static_cast<size_t>(it - distinct.begin());
      if (it == distinct.end()) distinct.push_back(k);
      few = distinct.size() <= kSearchedKeys && static_cast<unsigned char>(k[0]) < 0x80;
    }
    if (few) {
      static_assert(kSearchedKeys <= 64, "a key's bit must fit the byte tables");
      const auto search = distinct.size() <= 16   ? searchLowerWords<uint16_t>
                          : distinct.size() <= 32 ? searchLowerWords<uint32_t>
                                                  : searchLowerWords<uint64_t>;
      keyHits hits(distinct.size());
      search(text, distinct, lowerWord.buffer(), hits);
      return std::move(hits).gather(keyOf);
    }
  }
  // The keys are chained by a shape of their length and first, second and
  // last bytes: a word is compared only with the keys of its shape, and a
  // word of a shape no key has is passed over without lowering it. The
  // table grows with the keys (to 2^16 shapes), so a short text with few
  // names does not pay for a large one.
  int bits = 6;
  while (bits < 16 && (size_t{1} << bits) < 8 * keys.size()) ++bits;
  auto shape = [bits](size_t len, unsigned char first, unsigned char second, unsigned char last) {
    const uint32_t h = (static_cast<uint32_t>(len) * 0x9E3779B1u) ^ (uint32_t{first} << 16) ^
                       (uint32_t{second} << 8) ^ last;
    return (h * 0x85EBCA77u) >> (32 - bits);
  };
  auto shapeOf = [&](std::string_view w) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(w[i]); };
    return shape(w.size(), b(0), w.size() > 1 ? b(1) : 0, b(w.size() - 1));
  };
  struct entry {
    std::string_view key;
    uint64_t head;  // the key's first eight bytes, or all with zeros after
    int32_t next;
  };
  std::vector<entry> entries;
  entries.reserve(keys.size());
  std::vector<int32_t> first(size_t{1} << bits, -1);
  // The shapes that have a key, in a table small enough to stay cached.
  std::vector<uint64_t> some((size_t{1} << bits) / 64, 0);
  // Before the shape, a word is tested against the lengths of the keys that
  // begin with its first byte, the lengths past 62 as one.
  const auto lengthBit = [](size_t len) { return uint64_t{1} << std::min<size_t>(len, 63); };
  std::array<uint64_t, 256> lengths{};
  alnumHeads heads;  // most words of ASCII letters and digits are passed over by it
  for (size_t j = 0; j < keys.size(); ++j) {
    const std::string_view k = keys[j];
    keyOf[j].reset();
    if (k.empty()) continue;
    const uint32_t h = shapeOf(k);
    for (int32_t e = first[h]; e >= 0 && !keyOf[j]; e = entries[static_cast<size_t>(e)].next) {
      if (entries[static_cast<size_t>(e)].key == k) keyOf[j] = static_cast<size_t>(e);
    }
    if (keyOf[j]) continue;  // a key given twice is chained once
    uint64_t head = 0;
    std::memcpy(&head, k.data(), std::min<size_t>(k.size(), 8));
    keyOf[j] = entries.size();
    entries.push_back({k, head, first[h]});
    first[h] = static_cast<int32_t>(entries.size() - 1);
    some[h >> 6] |= uint64_t{1} << (h & 63);
    lengths[static_cast<unsigned char>(k[0])] |= lengthBit(k.size());
    heads.add(k);
  }
  keyHits hits(entries.size());
  auto none = [&](uint32_t h) { return ((some[h >> 6] >> (h & 63)) & 1) == 0; };
  // Inlined at both of the walk's calls: this runs for every word.
  const auto take = [&](size_t start, size_t end, bool alnum) __attribute__((always_inline)) {
    std::string_view w(text.data() + start, end - start);
    uint32_t h;
    const auto b = [&](size_t i) { return static_cast<unsigned char>(w[i]); };
    const uint64_t wordHead = alnum ? alnumHeads::lowered(w.data(), w.size()) : 0;
    if (alnum) {
      if (!heads.may(wordHead, w.size())) return;
    } else if (!lower || b(0) < 0x80) {
      // Lowering keeps a word's length, and its first byte when that is ASCII.
      if ((lengths[lower ? asciiLower(b(0)) : b(0)] & lengthBit(w.size())) == 0) return;
    }
    const unsigned char second = w.size() > 1 ? b(1) : 0;
    bool asciiUnlowered = false;  // an ASCII word to be compared as lowered
    if (!lower) {
      h = shapeOf(w);
    } else if (alnum || (b(0) < 0x80 && second < 0x80 && b(w.size() - 1) < 0x80)) {
      h = shape(w.size(), asciiLower(b(0)), asciiLower(second), asciiLower(b(w.size() - 1)));
      if (none(h)) return;
      asciiUnlowered = alnum || isAscii(w);
      if (!asciiUnlowered) w = lowerWord(w);
    } else {
      w = lowerWord(w);
      h = shapeOf(w);
    }
    if (none(h)) return;
    // A word of ASCII letters and digits, lowered, is a key whose head is
    // its own: a key byte outside [a-z0-9] is never met.
    auto same = [&](const entry& en) {
      if (!asciiUnlowered) return en.key == w;
      if (en.key.size() != w.size()) return false;
      size_t i = 0;
      if (alnum) {
        if (en.head != wordHead) return false;
        i = std::min<size_t>(w.size(), 8);
      }
      for (; i < w.size(); ++i) {
        if (static_cast<char>(asciiLower(b(i))) != en.key[i]) return false;
      }
      return true;
    };
    for (int32_t e = first[h]; e >= 0; e = entries[static_cast<size_t>(e)].next) {
      if (same(entries[static_cast<size_t>(e)])) {
        hits.add(static_cast<size_t>(e), start);
        break;
      }
    }
  };
  forEachWord(text, take);
  return std::move(hits).gather(keyOf);
}

std::vector<int64_t> wordOccurrencesScan(std::string_view text, std::string_view searched,
                                         std::string_view needle) {
  std::vector<int64_t> out;
  if (needle.empty()) return out;
  for (size_t s = searched.find(needle); s != std::string_view::npos;
       s = searched.find(needle, s + 1)) {
    if (wordRuneBefore(text, s)) continue;
    if (wordRuneAt(text, s + needle.size())) continue;
    out.push_back(static_cast<int64_t>(s));
  }
  return out;
}

wordIndex::wordIndex(std::string_view text) : text_(text) {}

wordIndex::wordIndex(std::string_view text, const std::vector<std::string_view>& needles)
    : wordIndex(text) {
  keyed_ = true;
  // A needle is searched for in a form of its own byte length.
  size_t bytes = 0;
  for (std::string_view needle : needles) bytes += needle.size();
  givenCopies_.reserve(bytes);
  given_.reserve(needles.size());
  for (std::string_view needle : needles) given_.push_back(searchFor(needle, givenCopies_));
}

wordIndex::Search wordIndex::searchFor(std::string_view needle, std::string& copies) {
  const std::string_view lowered = lowered_(needle);
  const bool lower = !text_.empty() && lowered.size() == needle.size();
  const size_t at = copies.size();
  copies.append(lower ? lowered : needle);
  const std::string_view wanted = std::string_view(copies).substr(at);
  return {lower, wanted, leadingWord(wanted)};
}

std::vector<int64_t> wordIndex::occurrences(std::string_view needle) {
  std::string copy;
  const Search search = searchFor(needle, copy);
  std::optional<size_t> given;
  if (keyed_ && search.lead > 0) {
    const std::string_view key = search.key();
    for (size_t i = 0; i < given_.size() && !given; ++i) {
      if (given_[i].key() == key) given = i;
    }
    if (!given) {
      keyed_ = false;
      keyedText_.reset();
      keyedLower_.reset();
    }
  }
  const std::span<const int64_t> found = occurrences(search, given);
  return {found.begin(), found.end()};
}

std::span<const int64_t> wordIndex::occurrencesOf(size_t i) {
  return occurrences(given_[i], keyed_ ? std::optional(i) : std::nullopt);
}

std::span<const int64_t> wordIndex::occurrences(const Search& search, std::optional<size_t> given) {
  std::string_view wanted = search.wanted;
  if (wanted.empty()) return {};
  const size_t k = search.lead;
  if (k == 0) {
    if (!search.lower) {
      found_ = wordOccurrencesScan(text_, text_, wanted);
    } else {
      if (!lower_) lower_ = sameWidthLower(text_);
      found_ = wordOccurrencesScan(text_, *lower_, wanted);
    }
    return found_;
  }
  const std::string_view key = wanted.substr(0, k);
  std::span<const int64_t> starts;
  if (given) {
    std::optional<keyStarts>& index = search.lower ? keyedLower_ : keyedText_;
    if (!index) {
      std::vector<std::string_view> keys;
      keys.reserve(given_.size());
      for (const Search& s : given_) keys.push_back(s.key());
      index = indexKeys(text_, search.lower, keys);
    }
    starts = index->of(*given);
  } else {
    std::optional<wordStarts>& index = search.lower ? lowerWords_ : textWords_;
    if (!index) index = indexWords(text_, search.lower);
    auto it = index->find(key);
    if (it == index->end()) return {};
    starts = it->second;
  }
  // Each start holds the key, a whole word: a needle that is the key is at
  // every one, and of a longer one only the rest is compared.
  if (k == wanted.size()) return starts;
  const std::string_view rest = wanted.substr(k);
  // Lowered, the first eight bytes of the rest, or all, are compared at once
  // where the text holds as many ASCII bytes.
  const size_t headBytes = std::min<size_t>(rest.size(), 8);
  uint64_t head = 0;
  std::memcpy(&head, rest.data(), headBytes);
  const uint64_t kept = kFirstBytes[headBytes];
  const auto lowerRestAt = [&](size_t at) {
    if (at + 8 > text_.size()) return lowerHolds(text_, at, rest, window_);
    const uint64_t bytes = loadBytes64(text_.data() + at) & kept;
    if ((bytes & (kEachByte * 0x80)) != 0) return lowerHolds(text_, at, rest, window_);
    return lowerAscii8(bytes) == head &&
           (rest.size() <= 8 || lowerHolds(text_, at + 8, rest.substr(8), window_));
  };
  found_.clear();
  for (int64_t s : starts) {
    const size_t at = static_cast<size_t>(s);
    if (search.lower ? !lowerRestAt(at + k) : text_.substr(at + k, rest.size()) != rest) continue;
    if (wordRuneAt(text_, at + wanted.size())) continue;
    found_.push_back(s);
  }
  return found_;
}

std::vector<Finding> expandUnit(std::string_view text, std::span<const int64_t> occurrences,
                                std::string_view unit, int64_t cluster,
                                const spanTest& overlapsInput, bool upper, bool lower) {
  std::vector<std::string> forms{std::string(unit)};
  if (upper) forms.push_back(runes::Upper(unit));
  if (lower) forms.push_back(runes::Lower(unit));
  std::vector<Finding> out;
  for (int64_t s : occurrences) {
    int64_t e = s + static_cast<int64_t>(unit.size());
    std::string_view at = text.substr(static_cast<size_t>(s), unit.size());
    if (std::find(forms.begin(), forms.end(), at) == forms.end()) continue;
    std::string_view rest = text.substr(static_cast<size_t>(e));
    for (std::string_view ending : {"'s", "’s", "'"}) {
      if (rest.starts_with(ending)) {
        e += static_cast<int64_t>(ending.size());
        break;
      }
    }
    if (overlapsInput(s, e)) continue;
    out.push_back(nameFinding(text, s, e, 0.5, cluster));
  }
  return out;
}

std::vector<Finding> expandPhrase(std::string_view text, std::span<const int64_t> occurrences,
                                  std::string_view phrase, int64_t cluster,
                                  const spanTest& coveredByInput) {
  std::vector<Finding> out;
  for (int64_t s : occurrences) {
    const int64_t e = s + static_cast<int64_t>(phrase.size());
    if (text.substr(static_cast<size_t>(s), phrase.size()) == phrase) continue;
    if (coveredByInput(s, e)) continue;
    out.push_back(nameFinding(text, s, e, 0.7, cluster));
  }
  return out;
}

namespace {

// The particles and joiners of names and of the name model's tables.
const loweredWords& unitParticleWords() {
  static const loweredWords words = [] {
    std::vector<std::string_view> all(tinyParticles.begin(), tinyParticles.end());
    all.insert(all.end(), nameParticles().begin(), nameParticles().end());
    return loweredWords(all);
  }();
  return words;
}

// Every word of a unit as splitNameUnits makes it (words joined by one
// blank), given lowered, is a particle or joiner.
bool allParticles(std::string_view lower) {
  for (size_t from = 0; from <= lower.size();) {
    const size_t to = std::min(lower.find(' ', from), lower.size());
    if (!unitParticleWords().contains(lower.substr(from, to - from))) return false;
    from = to + 1;
  }
  return true;
}

// The names a short text holds at most, as the first room of the tables of
// distinct names.
constexpr size_t kFirstNames = 256;

}  // namespace

std::vector<Finding> expandSurfaceFormsWith(std::string_view text, std::vector<Finding> findings,
                                            const std::vector<std::string>& locales,
                                            const nameModelView* model) {
  const auto names = static_cast<size_t>(std::ranges::count_if(
      findings, [](const Finding& f) { return f.Type == kName && f.Cluster == 0; }));
  // Without a name to expand nothing changes.
  if (names == 0) return findings;
  bool iberian = false;
  for (const std::string& loc : locales) {
    if (loc.starts_with("es") || loc.starts_with("pt") || loc == "ca" || loc == "eu" ||
        loc == "gl") {
      iberian = true;
    }
  }
  // The languages the name model is asked about, made when it is first asked.
  std::optional<std::pair<std::string, std::vector<std::string>>> langs;
  auto modelLangs = [&]() -> const std::pair<std::string, std::vector<std::string>>& {
    if (!langs) {
      std::string lang;
      if (!locales.empty() && locales.size() != defaultLocales.size()) {
        lang = std::string(lang3Code(namedeps::langRoot(locales.front())));
      }
      langs.emplace(std::move(lang), localeLangs3(locales));
    }
    return *langs;
  };

  const inputSpans spans(findings, text.size());
  const spanTest overlapsInput = [&](int64_t s, int64_t e) { return spans.overlaps(s, e); };
  const spanTest coveredByInput = [&](int64_t s, int64_t e) { return spans.covers(s, e); };

  // The searches are decided first, so the word index holds only the words
  // they start with; they run afterwards, in the same order.
  struct search {
    std::string_view needle;  // into a finding's text or a split name, both kept till the end
    int64_t cluster;
    bool phrase;
  };
  // Names repeat: the tables start with room for the names of a short text
  // and grow with the distinct ones, not with every name of a long text.
  const size_t room = std::min<size_t>(names, kFirstNames);
  std::vector<search> searches;
  searches.reserve(3 * room);
  // The cluster each folded surname last went to (0 before any), by its
  // number, and the first given unit (folded) last seen in each cluster, by
  // cluster number.
  distinctViews surnameNumbers(room);
  std::vector<int64_t> surnameCluster;
  std::vector<std::optional<std::string_view>> firstGiven(1);
  distinctViews unitsDone(2 * room);
  wordLower low;
  int64_t counter = 0;

  // Names repeat: each is split, and its units folded, once. A name has at
  // most two surnames.
  struct splitName {
    nameUnits units;
    std::string given;  // the first given unit folded
    std::array<std::string, 2> folded;
    std::array<size_t, 2> clusters;  // each surname's number in surnameNumbers
  };
  distinctViews nameNumbers(room);
  std::deque<splitName> split;  // never moved: the tables hold views of its strings
  for (Finding& f : findings) {
    if (f.Type != kName || f.Cluster != 0) continue;
    const auto [number, fresh] = nameNumbers.insert(f.Text);
    if (fresh) {
      splitName& made = split.emplace_back();
      made.units = splitNameUnits(f.Text, iberian);
      if (!made.units.given.empty()) foldLowerInto(made.units.given.front(), made.given);
      for (size_t k = 0; k < made.units.surnames.size(); ++k) {
        foldLowerInto(made.units.surnames[k], made.folded[k]);
        const auto [at, added] = surnameNumbers.insert(made.folded[k]);
        if (added) surnameCluster.push_back(0);
        made.clusters[k] = at;
      }
    }
    const splitName& known = split[number];
    const nameUnits& units = known.units;
    const std::string_view given = known.given;
    const std::span<const size_t> clusters(known.clusters.data(), units.surnames.size());

    int64_t cluster = 0;
    for (const size_t k : clusters) {
      const int64_t last = surnameCluster[k];
      if (last == 0) continue;
      const std::optional<std::string_view>& rec = firstGiven[static_cast<size_t>(last)];
      if (!rec || units.given.empty() || *rec == given) cluster = last;
    }
    if (cluster == 0) {
      cluster = ++counter;
      firstGiven.emplace_back();
    }
    f.Cluster = cluster;
    for (const size_t k : clusters) surnameCluster[k] = cluster;
    if (!units.given.empty()) firstGiven[static_cast<size_t>(cluster)] = given;

    // A name met before has had its phrase and units judged: each phrase
    // comes here once.
    if (!fresh) continue;
    if (units.given.size() + units.surnames.size() >= 2)
      searches.push_back({f.Text, cluster, true});
    // A unit is judged once: the tests below depend on it alone. The name
    // model is asked only when the search finds the unit somewhere.
    auto judge = [&](const std::string& u) {
      if (!unitsDone.insert(u).second) return;
      // Fewer than three code points: in ASCII, each byte is one.
      const bool ascii = isAscii(u);
      if (u.size() < 3 || (!ascii && runes::Count(u) < 3)) return;
      static const loweredWords stopWords(expandStopWords);
      const std::string_view lower = low(u);  // lowering keeps the blanks
      // Folding ASCII lowers it.
      if (stopWords.mayHold(u) &&
          stopWords.contains(ascii ? lower : std::string_view(foldLower(u))))
        return;
      if (allParticles(lower)) return;
      searches.push_back({u, cluster, false});
    };
    for (const std::string& u : units.given) judge(u);
    for (const std::string& u : units.surnames) judge(u);
  }

  std::vector<std::string_view> needles;
  needles.reserve(searches.size());
  for (const search& s : searches) needles.push_back(s.needle);
  wordIndex index(text, needles);
  std::vector<Finding> added;
  // What the name model says of a unit matters only where the unit occurs
  // outside every input finding (with a possessive ending it still does).
  auto modelRefuses = [&](std::string_view u) {
    return model != nullptr && (model->unitSkipped(u) ||
                                model->unitCommonWord(u, modelLangs().first, modelLangs().second));
  };
  for (size_t i = 0; i < searches.size(); ++i) {
    const search& s = searches[i];
    const std::span<const int64_t> at = index.occurrencesOf(i);
    std::vector<Finding> more;
    if (s.phrase) {
      more = expandPhrase(text, at, s.needle, s.cluster, coveredByInput);
    } else {
      const auto len = static_cast<int64_t>(s.needle.size());
      if (std::ranges::all_of(at, [&](int64_t p) { return spans.overlaps(p, p + len); }) ||
          modelRefuses(s.needle)) {
        continue;
      }
      auto [upper, lower] =
          model != nullptr ? model->unitCaseForms(s.needle, modelLangs().first, modelLangs().second)
                           : std::pair{false, false};
      more = expandUnit(text, at, s.needle, s.cluster, overlapsInput, upper, lower);
    }
    std::move(more.begin(), more.end(), std::back_inserter(added));
  }
  findings.reserve(findings.size() + added.size());
  std::move(added.begin(), added.end(), std::back_inserter(findings));
  return findings;
}

std::vector<Finding> expandSurfaceForms(std::string_view text, std::vector<Finding> fused,
                                        const std::vector<std::string>& locales) {
  return expandSurfaceFormsWith(text, std::move(fused), locales, nameModel());
}

}  // namespace velisk::lite
