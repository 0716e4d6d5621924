#include "lite/lexicon/langid.h"

#include <re2/re2.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "base/utf8.h"
#include "lite/lexicon/tiny.h"
#include "lite/lexicon/tiny_hash.h"
#include "lite/lexicon/tiny_sets.h"
#include "lite/lexicon/tiny_text.h"
#include "lite/text/ascii.h"
#include "lite/text/byte_masks.h"
#include "lite/validators/za_id.h"

namespace velisk::lite {

const std::vector<std::string> defaultLocales = {"en", "en_GB", "en_US", "es", "es_MX", "ca", "eu",
                                                 "gl", "pt_PT", "pt_BR", "fr", "it",    "de", "sv"};

namespace {

struct Lang3 {
  std::string_view two;
  std::string_view three;
};
constexpr Lang3 kLang3Codes[] = {{"en", "eng"}, {"es", "spa"}, {"ca", "cat"}, {"eu", "eus"},
                                 {"gl", "glg"}, {"pt", "por"}, {"fr", "fra"}, {"it", "ita"},
                                 {"de", "deu"}, {"sv", "swe"}};

std::string_view LangPart(std::string_view locale) { return locale.substr(0, locale.find('_')); }

// The locales each identified language gives a text, in order.
struct LangLocales {
  std::string_view lang;                    // three-letter code
  std::array<std::string_view, 3> locales;  // empty past the last
};
constexpr LangLocales kLangLocales[] = {
    {"eng", {"en", "en_GB", "en_US"}},
    {"spa", {"es", "es_MX"}},
    {"cat", {"ca", "es"}},
    {"eus", {"eu", "es"}},
    {"glg", {"gl", "es"}},
    {"por", {"pt_PT", "pt_BR"}},
    {"fra", {"fr"}},
    {"ita", {"it"}},
    {"deu", {"de"}},
    {"swe", {"sv"}},
};

std::string_view fallbackLangLocale(std::string_view lang) { return lang == "dan" ? "da" : ""; }

std::string_view phoneCodeLocale(std::string_view code) {
  static const std::pair<std::string_view, std::string_view> kRows[] = {
      {"55", "pt_BR"}, {"351", "pt_PT"}, {"52", "es_MX"}, {"34", "es"}, {"44", "en_GB"},
      {"1", "en_US"},  {"33", "fr"},     {"39", "it"},    {"49", "de"}, {"46", "sv"}};
  for (auto [c, l] : kRows)
    if (c == code) return l;
  return {};
}

constexpr size_t kLangWindow = 4096;

std::string_view head(std::string_view text) {
  return text.substr(0, base::utf8::CutPoint(text, kLangWindow));
}

bool isWordCont(char32_t c) {
  return isLetter(c) || isMark(c) || c == '\'' || c == U'\u2019' || c == '-';
}

const RE2& re(const char* pattern) {
  // Callers keep the returned reference in a static of their own.
  return *new RE2(pattern);
}

}  // namespace

const std::vector<std::string>& identifiedLocales() {
  static const std::vector<std::string> all = [] {
    // Beyond the languages' own locales: Danish as the fallback of FakeLocales,
    // and the two South-African refinements.
    std::set<std::string> s = {"af_ZA", "da", "en_ZA"};
    for (const LangLocales& row : kLangLocales)
      for (std::string_view loc : row.locales)
        if (!loc.empty()) s.emplace(loc);
    return std::vector<std::string>(s.begin(), s.end());
  }();
  return all;
}

// Every row's code has two letters, compared one by one.
static_assert(std::ranges::all_of(kLang3Codes,
                                  [](const Lang3& row) { return row.two.size() == 2; }));

std::string_view lang3Code(std::string_view lang2) {
  if (lang2.size() != 2) return {};
  for (const Lang3& row : kLang3Codes) {
    if (row.two[0] == lang2[0] && row.two[1] == lang2[1]) return row.three;
  }
  return {};
}

std::vector<std::string> localeLangs3(const std::vector<std::string>& locales) {
  std::vector<std::string> out;
  if (locales.size() == defaultLocales.size()) return out;
  out.reserve(locales.size());
  for (const std::string& loc : locales) {
    std::string_view code = lang3Code(LangPart(loc));
    if (code.empty() || std::find(out.begin(), out.end(), code) != out.end()) continue;
    out.emplace_back(code);
  }
  return out;
}

static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= alignof(langLanes),
              "rows are read as lanes of two doubles");

uint64_t langRows::keyOf(std::string_view word) {
  if (word.size() > 8) return tinyHash(word);
  uint64_t key = 0;
  if (!word.empty()) std::memcpy(&key, word.data(), word.size());
  return key;
}

size_t langRows::slotOf(std::string_view word, uint64_t key) const {
  const size_t mask = slots_.size() - 1;
  const auto len = static_cast<uint32_t>(word.size());
  for (size_t i = indexOf(key, shift_);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.len == kEmpty || (s.key == key && s.len == len && keyAt(s.row) == word)) return i;
  }
}

void langRows::grow(size_t slots) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slots, Slot{});
  shift_ = 64 - std::countr_zero(slots);
  for (const Slot& s : old)
    if (s.len != kEmpty) slots_[slotOf(keyAt(s.row), s.key)] = s;
}

langRows::langRows(size_t langs, const std::vector<double>& missing) : langs_(langs) {
  if (langs > kWidth) throw std::invalid_argument("langRows: more languages than a row holds");
  fresh_.assign(kWidth, 0);
  for (size_t j = 0; j < langs; ++j)
    fresh_[j] = j < missing.size() ? missing[j] : std::numeric_limits<double>::quiet_NaN();
}

// The table grows once more than five slots in eight would be used.
void langRows::reserve(size_t n) {
  if (const size_t slots = std::bit_ceil((size() + n) * 8 / 5 + 1); slots > slots_.size())
    grow(slots);
  rows_.reserve(rows_.size() + n * kWidth);
  // Keys of some eight bytes.
  keys_.reserve(keys_.size() + n * 8);
  keyFrom_.reserve(keyFrom_.size() + n);
}

void langRows::set(std::string_view word, size_t lang, float logprob) {
  if ((size() + 1) * 8 > slots_.size() * 5) grow(std::max<size_t>(slots_.size() * 2, 1024));
  const uint64_t key = keyOf(word);
  Slot& s = slots_[slotOf(word, key)];
  if (s.len == kEmpty) {
    s = {key, static_cast<uint32_t>(word.size()), static_cast<uint32_t>(size())};
    rows_.insert(rows_.end(), fresh_.begin(), fresh_.end());
    keys_ += word;
    keyFrom_.push_back(static_cast<uint32_t>(keys_.size()));
  }
  if (lang < langs_) rows_[size_t{s.row} * kWidth + lang] = logprob;
}

langRow langRows::at(std::string_view word) const {
  langRow row = find(word);
  if (!row) throw std::out_of_range("langRows::at: no such word");
  return row;
}

std::optional<langIndex> buildLangIndex(const TableSource& source) {
  langIndex idx;
  std::vector<vlbTable> tables;
  for (auto code : tinyLangs) {
    auto t = loadTinyTable(source, "langid_" + std::string(code) + ".vlb");
    if (!t || t->vw < 1 || !t->metaHasNumber("unk")) continue;
    double unk = t->metaFloat("unk");
    if (unk < 0 || unk > 255) continue;
    if (idx.langs.size() == langIndex::kMaxLangs) break;
    idx.langs.emplace_back(code);
    idx.unk.push_back(vlbLogprob(static_cast<uint8_t>(unk)));
    tables.push_back(std::move(*t));
  }
  if (tables.empty()) return std::nullopt;
  const size_t n = tables.size();
  idx.rows = langRows(n, idx.unk);
  // Words the tables share are counted once for each: room enough.
  size_t entries = 0;
  for (const vlbTable& t : tables) entries += t.n;
  idx.rows.reserve(entries);
  for (size_t j = 0; j < n; ++j) {
    tables[j].each([&](std::string_view key, std::string_view value) {
      idx.rows.set(key, j, static_cast<float>(vlbLogprob(static_cast<uint8_t>(value[0]))));
    });
  }
  return idx;
}

const langIndex* loadLangIndex() {
  static const std::optional<langIndex> idx = buildLangIndex(embeddedTables());
  return idx ? &*idx : nullptr;
}

namespace {

// Calls f with each sentence of text that is not empty.
template <typename F>
void forEachSentence(std::string_view text, F&& f) {
  size_t from = 0;
  auto emit = [&](size_t to) {
    if (to > from) f(text.substr(from, to - from));
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool end = c == '\n';
    if (c == '.' || c == '!' || c == '?' || c == ';') {
      end =
          i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\t' || text[i + 1] == '\n';
    }
    if (end) {
      emit(i);
      from = i + 1;
    }
  }
  emit(text.size());
}

// Whether the byte at i ends a sentence as forEachSentence cuts them. The
// bytes that may are all below 64, so one mask tells most bytes apart.
inline bool sentenceEndAt(std::string_view text, size_t i) {
  constexpr uint64_t kMay = uint64_t{1} << '\n' | uint64_t{1} << '.' | uint64_t{1} << '!' |
                            uint64_t{1} << '?' | uint64_t{1} << ';';
  const auto c = static_cast<unsigned char>(text[i]);
  if (c >= 64 || !(kMay >> c & 1)) return false;
  if (c == '\n') return true;
  return i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\t' || text[i + 1] == '\n';
}

// What the word walk makes of a byte: ASCII letters, the ASCII bytes that
// may go on a word ('\'' and '-'), those that may end a sentence, other
// ASCII bytes, and the bytes of characters beyond ASCII.
enum wordByte : uint8_t { kLetterByte, kJoinByte, kEndByte, kOtherByte, kWideByte };
constexpr std::array<wordByte, 256> kWordBytes = [] {
  std::array<wordByte, 256> b{};
  for (size_t c = 0; c < b.size(); ++c) {
    b[c] = c >= 0x80                                                   ? kWideByte
           : (c | 0x20) >= 'a' && (c | 0x20) <= 'z'                    ? kLetterByte
           : c == '\'' || c == '-'                                     ? kJoinByte
           : c == '\n' || c == '.' || c == '!' || c == '?' || c == ';' ? kEndByte
                                                                       : kOtherByte;
  }
  return b;
}();

// What the word walk asks of each byte of a text, as bit sets: bit k % 64 of
// word k / 64 for byte k, none past the text's end, then one more word that
// ends a search. inWord: the ASCII bytes a word holds (letters, '\'' and
// '-'); mark: those that may start a word (ASCII letters and every byte
// past ASCII) or end a sentence.
struct byteSets {
  uint64_t* inWord;
  uint64_t* mark;
};

// The words of each of a text's byteSets.
size_t setWords(std::string_view text) { return (text.size() + 63) / 64 + 1; }

// Fills in the byteSets of text.
void classify(std::string_view text, byteSets sets) {
  const size_t last = setWords(text) - 1;
  sets.inWord[last] = 0;
  sets.mark[last] = ~uint64_t{0};
  if (last > 0) sets.inWord[last - 1] = sets.mark[last - 1] = 0;
  // Sixteen bytes at a time, each step's bits written as a sixteen-bit part
  // of a word; the last step from a copy padded with zeros.
  static_assert(std::endian::native == std::endian::little, "bit k lies in byte k / 8");
  const auto part = [](uint64_t* set, size_t at, unsigned bits) {
    const auto b = static_cast<uint16_t>(bits);
    std::memcpy(reinterpret_cast<char*>(set) + at / 8, &b, sizeof b);
  };
  const auto sixteen = [&](const char* p, size_t at) {
#ifdef __SSE2__
    const auto eq = [](__m128i v, char b) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(b)); };
    const __m128i v = load16(p);
    // With bit 0x20 set, a letter lies from 'a' to 'z'; adding 0x80 - 'a'
    // makes those the 26 smallest signed bytes, which no other byte
    // becomes.
    const __m128i letter = _mm_cmplt_epi8(
        _mm_add_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x80 - 'a')),
        _mm_set1_epi8(static_cast<char>(0x80 + 26 - 256)));
    const __m128i join = _mm_or_si128(eq(v, '\''), eq(v, '-'));
    // ';' and '?' are the bytes that bit 0x04 makes '?'.
    static_assert((';' | 0x04) == '?');
    const __m128i end =
        _mm_or_si128(_mm_or_si128(eq(v, '\n'), eq(v, '.')),
                     _mm_or_si128(eq(v, '!'), eq(_mm_or_si128(v, _mm_set1_epi8(0x04)), '?')));
    part(sets.inWord, at, byteBits(_mm_or_si128(letter, join)));
    part(sets.mark, at, byteBits(_mm_or_si128(letter, end)) | byteBits(v));
#else
    unsigned inWord = 0, mark = 0;
    for (unsigned k = 0; k < 16; ++k) {
      const wordByte b = kWordBytes[static_cast<unsigned char>(p[k])];
      inWord |= unsigned{b == kLetterByte || b == kJoinByte} << k;
      mark |= unsigned{b == kLetterByte || b == kEndByte || b == kWideByte} << k;
    }
    part(sets.inWord, at, inWord);
    part(sets.mark, at, mark);
#endif
  };
  size_t at = 0;
  for (; at + 16 <= text.size(); at += 16) sixteen(text.data() + at, at);
  if (at < text.size()) {
    char tail[16] = {};
    std::memcpy(tail, text.data() + at, text.size() - at);
    sixteen(tail, at);
  }
}

// The first byte from k on (k at most the text's size) in set, or not in
// it when outside; when there is none, a place at or past the text's end.
inline size_t nextIn(const uint64_t* set, bool outside, size_t k) {
  const uint64_t flip = outside ? ~uint64_t{0} : 0;
  size_t w = k / 64;
  if (const uint64_t m = (set[w] ^ flip) >> k % 64; m != 0)
    return k + static_cast<size_t>(std::countr_zero(m));
  for (;;) {
    if (const uint64_t m = set[++w] ^ flip; m != 0)
      return w * 64 + static_cast<size_t>(std::countr_zero(m));
  }
}

// Eight bytes of an ASCII word, lowered: its letters are lowered by bit
// 0x20, which '\'' and '-' hold already.
static_assert(('\'' | 0x20) == '\'' && ('-' | 0x20) == '-');
inline uint64_t lowerWordBytes(uint64_t v) { return v | kEachByte * 0x20; }

// The n bytes (n at least eight) of an ASCII word at from, lowered, written
// to to, eight at a time, the last step overlapping the one before.
inline void lowerAscii(const char* from, size_t n, char* to) {
  const auto step = [&](size_t at) {
    const uint64_t v = lowerWordBytes(loadBytes64(from + at));
    std::memcpy(to + at, &v, sizeof v);
  };
  for (size_t at = 0; at + 8 < n; at += 8) step(at);
  step(n - 8);
}

// The words of a text, lower-cased in NFC, one by one:
//
//   for (wordWalk walk(text, room); walk.next();) use(walk.word);
//
// A word lasts until the next one; room may hold it.
class wordWalk {
 public:
  wordWalk(std::string_view text, std::string& room) : text_(text), out_(room) {
    const size_t words = setWords(text);
    uint64_t* at = local_.data();
    if (words > kLocalWords) {
      more_.resize(2 * words);
      at = more_.data();
    }
    sets_ = {at, at + words};
    classify(text, sets_);
  }

  // Moves on to the next word; false past the last.
  bool next();

  std::string_view word;
  // Whether a sentence ends between the word before (or the start of text)
  // and this one. No sentence end lies inside a word, so only the bytes
  // between words are tested.
  bool ended = false;
  uint64_t key = 0;  // the word's langRows::keyOf

 private:
  // The sets of a text of the window's size in the walk itself.
  static constexpr size_t kLocalWords = kLangWindow / 64 + 1;

  unsigned char byte(size_t k) const { return static_cast<unsigned char>(text_[k]); }

  std::string_view text_;
  std::string& out_;
  std::array<uint64_t, 2 * kLocalWords> local_;
  std::vector<uint64_t> more_;
  byteSets sets_;
  size_t i_ = 0;
  char low_[32];  // a word of up to this many bytes, lowered
};

// The rare branches are marked so, which keeps the common path's values in
// registers.
[[gnu::always_inline]] inline bool wordWalk::next() {
  const std::string_view text = text_;
  ended = false;
  for (size_t i = i_;;) {
    const size_t start = nextIn(sets_.mark, false, i);
    if (start >= text.size()) {
      i_ = text.size();
      return false;
    }
    if (kWordBytes[byte(start)] == kEndByte) [[unlikely]] {
      if (!ended) ended = sentenceEndAt(text, start);
      i = start + 1;
      continue;
    }
    size_t len = 1;
    if (byte(start) >= 0x80) [[unlikely]] {
      const auto r = base::utf8::Decode(text, start);
      if (!isLetter(r.cp)) {
        i = start + r.len;
        continue;
      }
      len = r.len;
    }
    bool ascii = len == 1;
    // The word's end: the first byte past its runs of ASCII word bytes that
    // no character beyond ASCII goes on.
    for (i = start + len; (i = nextIn(sets_.inWord, true, i)) < text.size();) {
      if (byte(i) < 0x80) [[likely]]
        break;
      const auto n = base::utf8::Decode(text, i);
      if (!isWordCont(n.cp)) break;
      ascii = false;
      i += n.len;
    }
    i = std::min(i, text.size());
    i_ = i;
    // Views made without substr's range check: start and i lie in text.
    std::string_view w(text.data() + start, i - start);
    // Only a word that ends in '-', '\'' or U+2019 has a tail to trim.
    if (kWordBytes[byte(i - 1)] != kLetterByte) {
      while (!w.empty()) {
        if (w.back() == '-' || w.back() == '\'') {
          w.remove_suffix(1);
        } else if (w.ends_with("\u2019")) {
          w.remove_suffix(3);
        } else {
          break;
        }
      }
    }
    if (ascii && w.size() <= 8) [[likely]] {
      // Most words: lowered in a register, read eight bytes at a time
      // where the text has them.
      key = 0;
      if (text.data() + text.size() - w.data() >= 8) {
        key = lowerWordBytes(loadBytes64(w.data())) & ~uint64_t{0} >> (64 - 8 * w.size());
      } else {
        for (size_t k = 0; k < w.size(); ++k)
          key |= uint64_t{static_cast<unsigned char>(w[k] | 0x20)} << 8 * k;
      }
      std::memcpy(low_, &key, sizeof key);
      word = std::string_view(low_, w.size());
      return true;
    }
    // A longer word of ASCII, or one of Latin-1 letters, lowered into the
    // walk's own room.
    if (w.size() <= sizeof low_) {
      // Under nine bytes, langRows::keyOf is read from eight of the room,
      // zero past the word.
      if (w.size() <= 8) std::memset(low_, 0, 8);
      if (ascii || latin1LowerTo(w, low_)) {
        if (ascii) lowerAscii(w.data(), w.size(), low_);
        word = std::string_view(low_, w.size());
        key = w.size() > 8 ? tinyHash(word) : loadBytes64(low_);
        return true;
      }
    }
    out_.clear();
    if (ascii) {
      // The size asked for, not the one the callback is given: the library
      // passes the room it grew to.
      out_.resize_and_overwrite(w.size(), [&](char* to, size_t) {
        lowerAscii(w.data(), w.size(), to);
        return w.size();
      });
    } else if (!appendLatin1Lower(w, out_)) {
      out_ = toLower(nfc(w));
    }
    word = out_;
    key = langRows::keyOf(out_);
    return true;
  }
}

}  // namespace

std::vector<std::string> langSentences(std::string_view text) {
  std::vector<std::string> out;
  forEachSentence(text, [&](std::string_view s) { out.emplace_back(s); });
  return out;
}

std::vector<std::string> langWords(std::string_view text) {
  std::vector<std::string> out;
  std::string room;
  for (wordWalk walk(text, room); walk.next();) out.emplace_back(walk.word);
  return out;
}

std::vector<std::vector<std::string>> langSentenceWords(std::string_view text) {
  std::vector<std::vector<std::string>> out;
  std::string room;
  for (wordWalk walk(text, room); walk.next();) {
    if (out.empty() || walk.ended) out.emplace_back();
    out.back().emplace_back(walk.word);
  }
  return out;
}

namespace {

// Two languages' sums side by side, as two entries of a row are read: each
// lane adds as one double does, so the sums are a loop's over the languages.
constexpr size_t kLanes = langRows::kWidth / 2;
using laneSums = std::array<langLanes, kLanes>;

// s[k] += lane(k) for every lane, written out, so that s stays in registers.
template <typename Lane>
void addLanes(laneSums& s, Lane&& lane) {
  [&]<size_t... K>(std::index_sequence<K...>) { ((s[K] += lane(K)), ...); }
  (std::make_index_sequence<kLanes>{});
}

}  // namespace

langIndex::guesses langIndex::guess(std::string_view text) const {
  text = head(text);
  const size_t n = std::min(langs.size(), kMaxLangs);
  std::array<double, kMaxLangs> weight{};
  size_t words = 0, known = 0;
  // The lanes past n add nothing.
  laneSums totals{};
  const langRow unknownRow = rows.missingRow();
  const auto sumOf = [](const laneSums& s, size_t j) { return s[j / 2][j % 2]; };
  // First each word's row (the unknown row for a word the table lacks),
  // and a null row wherever a sentence ends; then the sums, in a loop that
  // calls nothing, so that they stay in registers. The list keeps its room
  // from one text to the next of a thread: it needs one entry per byte and
  // one more at most. So does the walk's room, which spares a long word an
  // allocation.
  thread_local std::vector<langRow> rowsRoom;
  thread_local std::string wordRoom;
  std::vector<langRow>& seq = rowsRoom;
  if (seq.size() < text.size() + 1) seq.resize(text.size() + 1);
  langRow* const begin = seq.data();
  langRow* end = begin;
  const langRows::reader table(rows);
  for (wordWalk walk(text, wordRoom); walk.next();) {
    if (walk.ended && end != begin) *end++ = langRow();
    const langRow row = table.find(walk.word, walk.key);
    *end++ = row ? row : unknownRow;
  }
  if (end != begin) *end++ = langRow();
  for (const langRow* p = begin; p != end; ++p) {
    laneSums sums{};
    size_t sentKnown = 0;
    const langRow* const from = p;
    for (; *p; ++p) {
      addLanes(sums, [&](size_t k) { return p->lanes(k); });
      sentKnown += *p != unknownRow;
    }
    words += static_cast<size_t>(p - from);
    known += sentKnown;
    addLanes(totals, [&](size_t k) { return sums[k]; });
    if (sentKnown > 3) {
      // A copy read by index, which leaves the sums in registers.
      const laneSums all = sums;
      size_t best = 0;
      for (size_t j = 1; j < n; ++j)
        if (sumOf(all, j) > sumOf(all, best)) best = j;
      weight[best] += static_cast<double>(sentKnown);
    }
  }
  guesses out;
  if (known < 3 || static_cast<double>(known) < 0.4 * static_cast<double>(words)) return out;
  size_t best = 0;
  for (size_t j = 1; j < n; ++j)
    if (sumOf(totals, j) > sumOf(totals, best)) best = j;
  if (weight[best] == 0) weight[best] = static_cast<double>(known);
  // Ordered by confidence, ties by index: an insertion sort, which keeps
  // the order of equals.
  out.count = n;
  for (size_t j = 0; j < n; ++j) {
    out.confidence[j] = j == best ? 1.0 : std::min(weight[j] / weight[best], 1.0);
    size_t at = j;
    for (; at > 0 && out.confidence[out.order[at - 1]] < out.confidence[j]; --at)
      out.order[at] = out.order[at - 1];
    out.order[at] = static_cast<uint8_t>(j);
  }
  return out;
}

std::vector<LangGuess> langIndex::detectLanguages(std::string_view text) const {
  const guesses g = guess(text);
  std::vector<LangGuess> out;
  out.reserve(g.count);
  for (size_t i = 0; i < g.count; ++i) out.push_back({langs[g.order[i]], g.confidence[g.order[i]]});
  return out;
}

std::vector<LangGuess> detectLanguages(std::string_view text) {
  const langIndex* idx = loadLangIndex();
  return idx == nullptr ? std::vector<LangGuess>{} : idx->detectLanguages(text);
}

std::optional<LanguageDetector> LanguageDetector::Load() {
  const langIndex* idx = loadLangIndex();
  if (idx == nullptr) return std::nullopt;
  return LanguageDetector(idx);
}

LanguageDetector::LanguageDetector(const langIndex* index) : index_(index) {
  rowOf_.fill(kNoRow);
  if (index == nullptr) return;
  for (size_t j = 0; j < index->langs.size() && j < rowOf_.size(); ++j)
    for (size_t r = 0; r < std::size(kLangLocales); ++r)
      if (kLangLocales[r].lang == index->langs[j]) rowOf_[j] = static_cast<uint8_t>(r);
}

std::vector<std::string> LanguageDetector::Detect(std::string_view text) const {
  std::vector<std::string> out;
  if (index_ == nullptr) return out;
  const langIndex::guesses g = index_->guess(text);
  for (size_t i = 0; i < g.count; ++i) {
    const size_t lang = g.order[i];
    if (i > 0 && g.confidence[lang] < 0.15) break;
    if (rowOf_[lang] == kNoRow) continue;
    for (std::string_view loc : kLangLocales[rowOf_[lang]].locales) {
      if (loc.empty()) break;
      if (std::find(out.begin(), out.end(), loc) != out.end()) continue;
      // Room for the locales of a few languages at once.
      if (out.empty()) out.reserve(8);
      out.emplace_back(loc);
    }
  }
  return out;
}

std::string LanguageDetector::Lang(std::string_view text) const {
  if (index_ == nullptr) return {};
  const langIndex::guesses g = index_->guess(text);
  return g.count == 0 ? std::string() : index_->langs[g.order[0]];
}

std::vector<std::string> LanguageDetector::FakeLocales(std::string_view text) const {
  auto locales = Detect(text);
  if (!locales.empty()) return locales;
  std::string lang = Lang(text);
  if (lang == "nld" && afrikaansText(text)) return {"af_ZA"};
  auto fallback = fallbackLangLocale(lang);
  if (!fallback.empty()) return {std::string(fallback)};
  return {};
}

std::string langRoot(std::string_view locale) {
  std::string s = toLower(locale);
  std::replace(s.begin(), s.end(), '-', '_');
  return s.substr(0, s.find('_'));
}

std::string regionOf(const Finding& f) {
  if (!f.Locale.empty()) return f.Locale;
  std::string_view src = f.Source;
  if (src.starts_with("regex:")) {
    std::string_view rest = src.substr(6);
    if (rest.starts_with("br_")) return "pt_BR";
    if (rest == "pt_cc") return "pt_PT";
    if (rest.starts_with("mx_")) return "es_MX";
    if (rest.starts_with("uk_")) return "en_GB";
    if (rest.starts_with("us_")) return "en_US";
  }
  static const RE2& phonePrefix = re(R"(^\s*(?:\+|00)\s?(55|351|52|44|34|33|39|49|46|1)\b)");
  static const RE2& brPostcode = re(R"(\b\d{5}-\d{3}\b)");
  if (f.Type == "PHONE") {
    std::string code;
    if (RE2::PartialMatch(f.Text, phonePrefix, &code)) return std::string(phoneCodeLocale(code));
  }
  if (f.Type == "ADDRESS" && RE2::PartialMatch(f.Text, brPostcode)) return "pt_BR";
  return {};
}

std::string refineRegion(const std::vector<Finding>& findings, std::string_view locale) {
  const std::string root = langRoot(locale);
  std::map<std::string, int> counts;
  for (const auto& f : findings) {
    std::string r = regionOf(f);
    if (r.empty() || (!root.empty() && langRoot(r) != root)) continue;
    ++counts[r];
  }
  if (counts.empty()) return std::string(locale);
  auto best = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it->second > best->second) best = it;
  return best->first;
}

bool afrikaansText(std::string_view text) {
  text = head(text);
  int af = 0, nl = 0;
  // The article 'n after white space, a bracket or an opening quote.
  for (size_t i = 0; i < text.size(); ++i) {
    size_t q = 0;
    if (text[i] == '\'') {
      q = 1;
    } else if (text.substr(i).starts_with("\u2019")) {
      q = 3;
    } else {
      continue;
    }
    if (i + q + 1 >= text.size() || text[i + q] != 'n') continue;
    auto ws = base::utf8::Decode(text, i + q + 1);
    if (!(ws.cp == ' ' || ws.cp == '\t' || ws.cp == '\n' || ws.cp == '\r' || ws.cp == '\f' ||
          ws.cp == '\v' || ws.cp == 0xA0))
      continue;
    bool ok = i == 0;
    if (!ok) {
      auto prev = base::utf8::DecodeLast(text, i);
      ok = prev.cp == ' ' || prev.cp == '\t' || prev.cp == '\n' || prev.cp == '\r' ||
           prev.cp == '(' || prev.cp == U'\u201c' || prev.cp == '"';
    }
    if (ok) ++af;
  }
  std::string room;
  for (wordWalk walk(text, room); walk.next();) {
    const std::string_view w = walk.word;
    if (inSet(afrikaansWords, w)) {
      ++af;
    } else if (inSet(dutchWords, w) || w.find("ij") != std::string::npos ||
               w.find("sch") != std::string::npos || w.starts_with('z')) {
      ++nl;
    }
  }
  return af > 2 && af > 2 * nl;
}

int zaEvidence(std::string_view text, const std::vector<Finding>& findings) {
  static const RE2& idShape = re(R"((\b\d{6}[ -]?\d{4}[ -]?\d{2}[ -]?\d\b))");
  static const RE2& phone = re(R"((?:\+|\b00)\s?27[\s.-]?(?:\(0\)\s?)?[1-8]\d)");
  static const RE2& domain =
      re(R"((?i)\b[a-z0-9-]+\.(?:co|org|gov|ac|net|nom|edu|law|mil|web|school)\.za\b)");
  static const RE2& company = re(R"((?i)\(pty\.?\)|\bpty\.?\s+ltd\b|\(edms\.?\)\s*bpk\b)");
  static const RE2& rand = re(
      "\\bZAR\\b|\\bR ?\\d{1,3}(?:[ \\x{00A0},]\\d{3})+(?:[.,]\\d{2})?\\b|\\bR ?\\d+[.,]\\d{2}\\b");
  static const RE2& place = re(
      R"(\b(Gauteng|Western Cape|Eastern Cape|Northern Cape|KwaZulu-Natal|Free State|Limpopo|Mpumalanga|Wes-Kaap|Oos-Kaap|Noord-Kaap|Vrystaat|Johannesburg|Cape Town|Kaapstad|Durban|Pretoria|Tshwane|Soweto|Sandton|Centurion|Midrand|Gqeberha|Port Elizabeth|Bloemfontein|Pietermaritzburg|Polokwane|Stellenbosch|Ekurhuleni|eThekwini|Mbombela|Nelspruit|Rustenburg|Umhlanga|Khayelitsha)\b)");
  int points = 0;
  bool zaSource = std::any_of(findings.begin(), findings.end(),
                              [](const Finding& f) { return f.Source.starts_with("regex:za_"); });
  if (zaSource) {
    points += 2;
  } else {
    re2::StringPiece in(text.data(), text.size());
    re2::StringPiece m;
    while (RE2::FindAndConsume(&in, idShape, &m)) {
      if (zaIDValid(std::string_view(m.data(), m.size()))) {
        points += 2;
        break;
      }
    }
  }
  re2::StringPiece whole(text.data(), text.size());
  for (const RE2* r : {&phone, &domain, &company})
    if (RE2::PartialMatch(whole, *r)) points += 2;
  if (RE2::PartialMatch(whole, rand)) points += 1;
  std::set<std::string> places;
  re2::StringPiece in(text.data(), text.size());
  std::string m;
  while (places.size() < 2 && RE2::FindAndConsume(&in, place, &m)) places.insert(m);
  return points + static_cast<int>(places.size());
}

std::string zaRegion(std::string_view text, const std::vector<Finding>& findings,
                     std::string_view locale) {
  const std::string root = langRoot(locale);
  if (root == "af") return "af_ZA";
  if (!root.empty() && root != "en") return std::string(locale);
  return zaEvidence(text, findings) >= 2 ? "en_ZA" : std::string(locale);
}

}  // namespace velisk::lite
