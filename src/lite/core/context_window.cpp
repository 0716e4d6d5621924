#include "lite/core/context_window.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "base/utf8.h"
#include "lite/text/byte_masks.h"

namespace velisk::lite {
namespace {

constexpr int64_t kLineLookBack = static_cast<int64_t>(kWindowLookBack);
constexpr int64_t kHeadBytes = static_cast<int64_t>(kWindowHeadBytes);

bool IsSpace(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(cp));
}

// Whether a character that starts at one of the bytes of wide (bit i:
// text[from + i]) is white space. Only 0xC2 (U+0085, U+00A0) and 0xE1 to
// 0xE3 (U+1680, U+2000 to U+205F, U+3000) start such characters.
bool SpaceAmong(std::string_view text, size_t from, uint64_t wide) {
  for (; wide != 0; wide &= wide - 1) {
    const size_t at = from + static_cast<size_t>(std::countr_zero(wide));
    const auto c = static_cast<unsigned char>(text[at]);
    if ((c == 0xC2 || (c >= 0xE1 && c <= 0xE3)) && IsSpace(base::utf8::Decode(text, at).cp))
      return true;
  }
  return false;
}

// The last n fields of text, as AppendLastFields takes them, when
// lastWordsByMask finds them and no character outside ASCII among them is
// white space.
std::optional<windowWords> LastFieldsByMask(std::string_view text, int n) {
  const size_t floor = text.size() > kWindowLookBack ? text.size() - kWindowLookBack : 0;
  std::optional<windowWords> words = lastWordsByMask(text, text.size(), floor, n);
  if (!words || SpaceAmong(text, words->from, words->wide)) return std::nullopt;
  return words;
}

// LastFieldsByMask(text, n) appended to out, each run of white space one
// blank. False, with out unchanged, when there are none.
bool AppendLastFieldsByMask(std::string_view text, int n, std::string& out) {
#ifdef __SSE2__
  const std::optional<windowWords> words = LastFieldsByMask(text, n);
  if (!words) return false;
  // Between the fields lies only white space: each run of it becomes one
  // blank, in place when every run is one byte.
  const uint64_t gaps = words->blank;
  const size_t at = out.size(), size = words->to - words->from;
  out.append(text.substr(words->from, size));
  if ((gaps & (gaps << 1)) == 0) {
    for (uint64_t g = gaps; g != 0; g &= g - 1)
      out[at + static_cast<size_t>(std::countr_zero(g))] = ' ';
    return true;
  }
  size_t put = at;
  for (size_t i = 0; i < size; ++i) {
    if ((gaps >> i & 1) == 0) {
      out[put++] = out[at + i];
    } else if ((gaps >> (i - 1) & 1) == 0) {  // the first field is no gap, so i > 0
      out[put++] = ' ';
    }
  }
  out.resize(put);
  return true;
#else
  return false;
#endif
}

// The last n fields of text, in order, appended to out with one blank
// between them. The fields are found back to front into a fixed array; when
// one byte parts each from the next, the text from the first to the end of
// the last goes out as one piece, each of those bytes set to a blank.
void AppendLastFields(std::string_view text, int n, std::string& out) {
  if (AppendLastFieldsByMask(text, n, out)) return;
  constexpr int kMaxFields = 8;
  std::string_view fixed[kMaxFields];
  std::vector<std::string_view> more;
  int count = 0;
  size_t first = 0, end = 0;  // the span from the first field to the end of the last
  bool one_piece = true;
  const size_t floor = text.size() > kWindowLookBack ? text.size() - kWindowLookBack : 0;
  forEachWordBefore(
      text, text.size(), floor, n,
      [&](size_t at) {
        const base::utf8::Rune r = base::utf8::DecodeLast(text, at);
        return windowChar{r.len, IsSpace(r.cp)};
      },
      [&](size_t from, size_t to) {
        const std::string_view word = text.substr(from, to - from);
        if (count == 0) {
          end = to;
        } else if (to + 1 != first) {
          one_piece = false;
        }
        first = from;
        if (count < kMaxFields) {
          fixed[count] = word;
        } else {
          one_piece = false;
          more.push_back(word);
        }
        ++count;
      });
  if (one_piece) {
    const size_t at = out.size();
    out.append(text.substr(first, end - first));
    for (int i = 1; i < count; ++i) {
      out[at + static_cast<size_t>(fixed[i].data() + fixed[i].size() - text.data()) - first] = ' ';
    }
    return;
  }
  const size_t start = out.size();
  for (int i = count - 1; i >= 0; --i) {
    if (out.size() > start) out.push_back(' ');
    out.append(i < kMaxFields ? fixed[i] : more[static_cast<size_t>(i - kMaxFields)]);
  }
}

// The head of the window at p on the line from line_start.
TextRange Head(int64_t p, int64_t line_start) {
  const auto start = static_cast<size_t>(line_start);
  return {start, start + static_cast<size_t>(std::min(kHeadBytes, p - line_start))};
}

void WindowInto(std::string_view text, int64_t p, int64_t line_start, std::string& out) {
  const TextRange head = Head(p, line_start);
  out.assign(text.substr(head.start, head.end - head.start));
  out.push_back(' ');
  AppendLastFields(text.substr(0, static_cast<size_t>(p)), kWindowWords, out);
}

int64_t Clamp(std::string_view text, int64_t position) {
  const int64_t n = static_cast<int64_t>(text.size());
  return position < 0 ? 0 : std::min(position, n);
}

}  // namespace

#ifdef __SSE2__
namespace {

// lastWordsByMask over the 64 bytes at block, which end at pos. AtStart
// when the text starts within them, the bytes before it blanks: the walk
// stops there, and fewer than n words (none: the empty span at pos) may be
// found.
template <bool AtStart>
[[gnu::always_inline]] inline std::optional<windowWords> LastWordsIn(const char* block, size_t pos,
                                                                    int n) {
  const size_t base = pos - 64;  // bit i of the masks stands for text[base + i], modulo 2^64
  uint64_t blank = 0, wide = 0;
  for (size_t k = 0; k < 4; ++k) {
    const __m128i v = load16(block + 16 * k);
    // ' ' and '\t' to '\r'; bytes past ASCII are negative as signed bytes.
    const __m128i space =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), bytesIn(v, '\t', '\r'));
    blank |= uint64_t{byteBits(space)} << (16 * k);
    wide |= uint64_t{byteBits(v)} << (16 * k);
  }
  // The words' starts, each a byte past a blank: the nth from the top is
  // the last word's start when the block holds n words with blanks before.
  const uint64_t words = ~blank;
  if (words == 0) {
    if (!AtStart) return std::nullopt;
    return windowWords{pos, pos, 0, 0};
  }
  const size_t end = 64 - static_cast<size_t>(std::countl_zero(words));
  uint64_t starts = words & blank << 1;
  size_t start = 0;
  int found = 0;
  for (; found < n && starts != 0; ++found) {
    start = 63 - static_cast<size_t>(std::countl_zero(starts));
    starts ^= uint64_t{1} << start;
  }
  // With fewer, a word may begin before base, unless the text begins there.
  if (!AtStart && found < n) return std::nullopt;
  const uint64_t span = (uint64_t{1} << (end - start)) - 1;  // start is above 0
  return windowWords{base + start, base + end, (blank >> start) & span, (wide >> start) & span};
}

// The same for pos below 64, from a copy of the text before it.
[[gnu::noinline]] std::optional<windowWords> LastWordsAtStart(std::string_view text, size_t pos,
                                                              int n) {
  alignas(16) char padded[64];
  std::memset(padded, ' ', 64 - pos);
  std::memcpy(padded + 64 - pos, text.data(), pos);
  return LastWordsIn<true>(padded, pos, n);
}

}  // namespace
#endif

std::optional<windowWords> lastWordsByMask(std::string_view text, size_t pos, size_t floor, int n) {
#ifdef __SSE2__
  if (n <= 0) return std::nullopt;
  if (pos >= floor + 64) return LastWordsIn<false>(text.data() + (pos - 64), pos, n);
  if (floor != 0) return std::nullopt;
  return LastWordsAtStart(text, pos, n);
#else
  return std::nullopt;
#endif
}

std::string lastFields(std::string_view text, int n) {
  std::string out;
  AppendLastFields(text, n, out);
  return out;
}

std::string contextWindow(std::string_view text, int64_t position) {
  std::string out;
  contextWindowInto(text, position, out);
  return out;
}

void contextWindowInto(std::string_view text, int64_t position, std::string& out) {
  const int64_t p = Clamp(text, position);
  const int64_t low = std::max<int64_t>(0, p - kLineLookBack);
  int64_t line_start = low;
  for (int64_t i = p - 1; i >= low; --i) {
    if (text[static_cast<size_t>(i)] == '\n') {
      line_start = i + 1;
      break;
    }
  }
  WindowInto(text, p, line_start, out);
}

void contextWindowInto(std::string_view text, int64_t position, size_t line_start,
                       std::string& out) {
  WindowInto(text, Clamp(text, position), static_cast<int64_t>(line_start), out);
}

std::optional<windowPieces> windowPiecesAt(std::string_view text, int64_t position,
                                           size_t line_start) {
  const int64_t p = Clamp(text, position);
  std::optional<windowWords> words =
      LastFieldsByMask(text.substr(0, static_cast<size_t>(p)), kWindowWords);
  if (!words) return std::nullopt;
  return windowPieces{Head(p, static_cast<int64_t>(line_start)), *words};
}

std::string contextWindow(const Scan& scan, int64_t position) {
  std::string out;
  contextWindowInto(scan, position, out);
  return out;
}

void contextWindowInto(const Scan& scan, int64_t position, std::string& out) {
  std::string_view text = scan.text();
  const int64_t p = Clamp(text, position);
  const int64_t line_start = std::max(scan.LineStart(p), std::max<int64_t>(0, p - kLineLookBack));
  WindowInto(text, p, line_start, out);
}

}  // namespace velisk::lite
