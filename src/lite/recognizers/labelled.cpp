#include "lite/recognizers/labelled.h"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <type_traits>

#include "base/utf8.h"
#include "lite/recognizers/ascii_lower.h"
#include "lite/recognizers/span_set.h"
#include "lite/text/aho_corasick.h"
#include "lite/text/ascii.h"
#include "lite/text/fold.h"
#include "lite/validators/validators.h"

namespace velisk::lite {

namespace {

const RE2& Re(const char* pattern) {
  // Patterns of this file: compiled once, never freed.
  return *new RE2(pattern);
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '|';
    out += parts[i];
  }
  return out;
}

// Each "(?:" whose group holds no parenthesis, with its ")" and a "?" or
// "*" after it, in s to a space; whether there was one.
bool blankInnerGroups(std::string& s) {
  std::string out;
  size_t i = 0;  // s is in out up to i
  for (size_t at = s.find("(?:"); at != std::string::npos;) {
    const size_t close = s.find_first_of("()", at + 3);
    if (close == std::string::npos) break;
    if (s[close] == '(') {
      at = s.find("(?:", close);
      continue;
    }
    out.append(s, i, at - i);
    out += ' ';
    i = close + 1;
    if (i < s.size() && (s[i] == '?' || s[i] == '*')) ++i;
    at = s.find("(?:", i);
  }
  if (i == 0) return false;
  out.append(s, i);
  s = std::move(out);
  return true;
}

// Each class ("[...]" or "\\p{...}", with a "?" or "*" after it) and each
// optional letter of s to a space.
void blankClasses(std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t end = i;  // past what starts at i, when something does
    if (s[i] == '[' || s.compare(i, 3, "\\p{") == 0) {
      if (const size_t close = s.find(s[i] == '[' ? ']' : '}', i + 1); close != std::string::npos) {
        end = close + 1;
        if (end < s.size() && (s[end] == '?' || s[end] == '*')) ++end;
      }
    } else if (s[i] >= 'a' && s[i] <= 'z' && i + 1 < s.size() && s[i + 1] == '?') {
      end = i + 2;
    }
    if (end == i) {
      out += s[i++];
    } else {
      out += ' ';
      i = end;
    }
  }
  s = std::move(out);
}

}  // namespace

std::string labelStem(std::string_view fragment) {
  if (size_t bar = fragment.find("||"); bar != std::string_view::npos) {
    return std::string(fragment.substr(bar + 2));
  }
  std::string s(fragment);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (blankInnerGroups(s)) {
  }
  blankClasses(s);
  std::string best;
  for (size_t i = 0; i < s.size();) {
    if (s[i] < 'a' || s[i] > 'z') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && s[j] >= 'a' && s[j] <= 'z') ++j;
    if (j - i >= 2 && j - i > best.size()) best = s.substr(i, j - i);
    i = j;
  }
  return best;
}

std::vector<labelEntry> labelEntries(const std::vector<std::string>& fragments, bool weak,
                                     const std::vector<std::string>& locales) {
  std::vector<labelEntry> out;
  out.reserve(fragments.size());
  for (const auto& f : fragments) {
    size_t bar = f.find("||");
    out.push_back({bar == std::string::npos ? f : f.substr(0, bar), labelStem(f), weak, locales});
  }
  return out;
}

namespace {

// lowerASCIILatin1 one byte at a time: a byte after an unpaired 0xC3 is the
// second byte of a Latin-1 letter.
struct latin1Lower {
  bool after_c3 = false;
  unsigned char operator()(unsigned char c) {
    if (after_c3) {
      after_c3 = false;
      return c >= 0x80 && c <= 0x9E && c != 0x97 ? static_cast<unsigned char>(c + 0x20) : c;
    }
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    after_c3 = c == 0xC3;
    return c;
  }
};

}  // namespace

std::string lowerASCIILatin1(std::string_view text) {
  std::string out(text);
  latin1Lower lower;
  for (char& c : out) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
  return out;
}

namespace {

// Every distinct stem of every label-anchored recognizer, and one matcher;
// their first 64 distinct locales, whose bits a scan's locales set.
struct AllStems {
  std::vector<std::string> stems;
  AhoCorasick ac;
  AhoCorasick::MappedBytes lowered;  // ASCII capitals to lower case, for ac
  std::vector<std::string> locales;
  std::vector<uint64_t> locale_words;  // localeWord of each
};

// A string of at most 7 bytes as one word that no other string gives; 0
// for a longer one.
uint64_t localeWord(std::string_view l) {
  if (l.size() > 7) return 0;
  uint64_t w = uint64_t{l.size()} << 56;
  for (size_t i = 0; i < l.size(); ++i) w |= uint64_t{static_cast<unsigned char>(l[i])} << 8 * i;
  return w;
}

const AllStems& allStems() {
  static const AllStems* all = [] {
    auto* a = new AllStems();
    std::set<std::string> seen;
    for (const auto& r : labelledRecognizers()) {
      for (const auto& e : static_cast<const labelledRecognizer&>(*r).entries()) {
        if (!e.stem.empty() && seen.insert(e.stem).second) a->stems.push_back(e.stem);
        for (const std::string& l : e.locales) {
          if (a->locales.size() < 64 && std::ranges::find(a->locales, l) == a->locales.end())
            a->locales.push_back(l);
        }
      }
    }
    for (const std::string& l : a->locales) a->locale_words.push_back(localeWord(l));
    a->ac = AhoCorasick(a->stems);
    a->lowered = a->ac.Mapped([](unsigned char c) {
      return static_cast<unsigned char>(asciiLower(static_cast<char>(c)));
    });
    return a;
  }();
  return *all;
}

// How far after a stem a digit must be for its hit to open a window.
constexpr size_t kDigitReach = 120;

// Whether text[p, limit) holds a digit, for queries whose p mostly grow:
// it remembers how far it has looked, so that a run of hits reads each byte
// about once.
class digitFinder {
 public:
  explicit digitFinder(std::string_view text) : text_(text) {}
  bool Any(size_t p, size_t limit) {
    // No digit in [from_, at_), and text_[at_] is one when found_.
    if (p < from_ || p > at_) {
      from_ = at_ = p;
      found_ = false;
    } else if (found_) {
      return at_ < limit;
    }
    // Eight bytes at a time, where digits become bytes below 10.
    for (uint64_t w; at_ + 8 <= limit; at_ += 8) {
      std::memcpy(&w, text_.data() + at_, 8);
      if (hasByteBelow(w ^ (kEachByte * '0'), 10)) break;
    }
    while (at_ < limit && !isDigit(text_[at_])) ++at_;
    found_ = at_ < limit;
    return found_;
  }

 private:
  std::string_view text_;
  size_t from_ = 0, at_ = 0;
  bool found_ = false;
};

// From how long a text on windows' matches are kept.
constexpr size_t kMemoText = 16 << 10;

// Whether text holds "ſ" or the Kelvin sign, which match "s" and "k" where
// case is ignored.
bool readsAsAsciiLetter(std::string_view text) {
  return text.find("\xC5\xBF") != std::string_view::npos ||
         text.find("\xE2\x84\xAA") != std::string_view::npos;
}

// The starts of each stem's hits, by its index in allStems(): all of them,
// as a window may hold a label whose stem has no digit within reach. Those
// of a stem t with hits are starts[range[2t], range[2t + 1]), ascending;
// neither array is written where no hit needs it.
struct hitsByStem {
  std::unique_ptr<uint32_t[]> range;
  std::unique_ptr<size_t[]> starts;
  std::vector<uint64_t> bits;  // bit t % 64 of word t / 64 for each stem t with hits
  uint64_t mask = 0;           // stemBit of each stem with hits
  // Whether a window may hold what readsAsAsciiLetter looks for: a short
  // text with hits is read for it once, a long one (whose windows are
  // mostly kept) window by window.
  bool reads_as_ascii = true;
  bool has(size_t t) const { return (bits[t / 64] >> (t % 64) & 1) != 0; }
  // Whether a stem of others (bits as bits') has hits.
  bool meets(std::span<const uint64_t> others) const {
    for (size_t k = 0; k < others.size(); ++k) {
      if ((others[k] & bits[k]) != 0) return true;
    }
    return false;
  }
  std::span<const size_t> of(size_t t) const {
    if (!has(t)) return {};
    return {starts.get() + range[2 * t], range[2 * t + 1] - range[2 * t]};
  }
};

// One bit for a set of stems, by index: a set whose bits miss a text's
// mask has no hits there.
uint64_t stemBit(size_t t) { return uint64_t{1} << (t % 64); }

hitsByStem stemStarts(std::string_view text) {
  const AllStems& all = allStems();
  hitsByStem hits;
  hits.bits.assign((all.stems.size() + 63) / 64, 0);
  // The matcher reports by end; starts of one stem come out ascending too,
  // and keep their order as they are put by stem.
  std::vector<std::pair<uint32_t, size_t>> found;  // stem, start
  found.reserve(text.size() / 32);                 // a hit every 32 bytes, which few texts pass
  // The stems are ASCII, so that lower-casing ASCII alone finds what
  // lowerASCIILatin1 would.
  all.ac.ForEachClassed(text, all.lowered, [&](size_t end, uint32_t len, uint32_t term) {
    hits.bits[term / 64] |= stemBit(term);
    found.emplace_back(term, end - len);
  });
  if (found.empty()) return hits;
  hits.reads_as_ascii = text.size() >= kMemoText || readsAsAsciiLetter(text);
  // Each stem with hits counts them in its range's end, then takes its
  // range, then its starts.
  hits.range = std::make_unique_for_overwrite<uint32_t[]>(2 * all.stems.size());
  const auto eachStem = [&](auto&& fn) {
    for (size_t k = 0; k < hits.bits.size(); ++k) {
      for (uint64_t w = hits.bits[k]; w != 0; w &= w - 1)
        fn(64 * k + static_cast<size_t>(std::countr_zero(w)));
    }
  };
  eachStem([&](size_t t) { hits.range[2 * t + 1] = 0; });
  for (const auto& [term, start] : found) ++hits.range[2 * term + 1];
  uint32_t from = 0;
  eachStem([&](size_t t) {
    const uint32_t n = hits.range[2 * t + 1];
    hits.range[2 * t] = hits.range[2 * t + 1] = from;
    from += n;
  });
  hits.starts = std::make_unique_for_overwrite<size_t[]>(found.size());
  for (const auto& [term, start] : found) hits.starts[hits.range[2 * term + 1]++] = start;
  for (const uint64_t w : hits.bits) hits.mask |= w;
  return hits;
}

// A stem and its hits' starts.
struct stemRef {
  size_t len;
  std::span<const size_t> starts;
};

// The windows around the stems' hits, into wins.
void windowsAround(std::string_view text, const std::vector<stemRef>& stems,
                   std::vector<LabelWindow>& wins) {
  const size_t n = text.size();
  auto continuation = [&](size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  wins.clear();
  for (const stemRef& stem : stems) {
    digitFinder digits(text);
    for (size_t p : stem.starts) {
      size_t k = std::min(p + stem.len + kDigitReach, n);
      if (!digits.Any(p, k)) continue;
      size_t s = p >= 32 ? p - 32 : 0;
      while (s > 0 && continuation(s)) --s;
      size_t e = k;
      while (e < n && continuation(e)) ++e;
      wins.push_back({s, e});
    }
  }
  if (wins.empty()) return;
  const auto byStart = [](const LabelWindow& a, const LabelWindow& b) { return a.start < b.start; };
  if (!std::ranges::is_sorted(wins, byStart)) std::ranges::stable_sort(wins, byStart);
  // Merged in place: out windows before wins[i].
  size_t out = 1;
  for (size_t i = 1; i < wins.size(); ++i) {
    LabelWindow& last = wins[out - 1];
    const LabelWindow w = wins[i];
    size_t merged = std::max(last.end, w.end);
    if (w.start > last.end || merged - last.start > 512) {
      wins[out++] = w;
    } else {
      last.end = merged;
    }
  }
  wins.resize(out);
}

}  // namespace

stemHits stemHitsFor(std::string_view text) {
  const AllStems& all = allStems();
  const hitsByStem starts = stemStarts(text);
  stemHits hits;
  for (size_t t = 0; t < all.stems.size(); ++t) {
    digitFinder digits(text);
    std::vector<size_t> kept;
    for (size_t p : starts.of(t)) {
      if (digits.Any(p, std::min(p + all.stems[t].size() + kDigitReach, text.size())))
        kept.push_back(p);
    }
    if (!kept.empty()) hits.emplace(all.stems[t], std::move(kept));
  }
  return hits;
}

std::vector<LabelWindow> labelWindows(std::string_view text, const stemHits& hits,
                                      const std::vector<std::string>& hit_stems) {
  std::vector<stemRef> stems;
  for (const auto& stem : hit_stems) {
    if (auto it = hits.find(stem); it != hits.end()) stems.push_back({stem.size(), it->second});
  }
  std::vector<LabelWindow> wins;
  windowsAround(text, stems, wins);
  return wins;
}

namespace {

// The frame's first part: "^" or one character.
constexpr std::string_view kFrameChar = R"((?:^|[^\p{L}\p{N}_]))";

// Blocks past Latin-1 that text often holds, each all letters (word) or
// all without letters and numbers, as RE2's classes have them.
struct knownBlock {
  char32_t lo, hi;
  bool word;
};
constexpr knownBlock kKnownBlocks[] = {
    {0x0100, 0x024F, true},     // Latin Extended-A and -B
    {0x2000, 0x206F, false},    // General Punctuation
    {0x20A0, 0x20CF, false},    // Currency Symbols
    {0x1F300, 0x1F64F, false},  // pictographs and emoticons
};

// frameCharBefore where the byte before q is past ASCII. Past Latin-1 and
// the known blocks, RE2 says whether a sequence of 2 to 4 bytes is such a
// character, so that ill-formed bytes and the letter classes answer as in
// the whole expression.
[[gnu::noinline]] size_t frameCharPastAscii(std::string_view win, size_t q, size_t pos) {
  // The frame's characters here take 2 to 4 bytes and end in a
  // continuation byte.
  const auto c = static_cast<unsigned char>(win[q - 1]);
  if ((c & 0xC0) != 0x80 || q - pos < 2) return 0;
  // The letters and numbers of Latin-1 past ASCII, which are the Unicode
  // classes' there, by code point less 0x80.
  static constexpr auto kLatin1Word = [] {
    std::array<bool, 128> word{};  // U+0080 to U+00FF
    for (unsigned cp : {0xAAu, 0xB2u, 0xB3u, 0xB5u, 0xB9u, 0xBAu, 0xBCu, 0xBDu, 0xBEu})
      word[cp - 0x80] = true;
    for (unsigned cp = 0xC0; cp <= 0xFF; ++cp) word[cp - 0x80] = cp != 0xD7 && cp != 0xF7;
    return word;
  }();
  if (const auto lead = static_cast<unsigned char>(win[q - 2]); lead == 0xC2 || lead == 0xC3)
    return kLatin1Word[((lead & 1u) << 6) | (c & 0x3Fu)] ? 0 : 2;
  // At most one length ends a well-formed character at q: its lead byte
  // opens it. Where none ends there, RE2 may still take the bytes of a
  // surrogate.
  if (const base::utf8::Rune r = base::utf8::DecodeLast(win, q); r.len >= 2) {
    const auto block = std::ranges::find_if(
        kKnownBlocks, [&](const knownBlock& b) { return r.cp >= b.lo && r.cp <= b.hi; });
    if (block != std::end(kKnownBlocks)) return block->word || r.len > q - pos ? 0 : r.len;
  } else if (q < 3 || static_cast<unsigned char>(win[q - 3]) != 0xED ||
             (static_cast<unsigned char>(win[q - 2]) & 0xE0) != 0xA0) {
    return 0;
  }
  static const RE2& other = Re(R"([^\p{L}\p{N}_])");
  for (size_t len = 2; len <= 4 && len <= q - pos; ++len) {
    if (RE2::FullMatch(re2::StringPiece(win.data() + q - len, len), other)) return len;
  }
  return 0;
}

// isReWord of each ASCII byte.
const std::array<bool, 128> kReWord = [] {
  std::array<bool, 128> out{};
  for (size_t c = 0; c < out.size(); ++c) out[c] = isReWord(static_cast<char>(c));
  return out;
}();

// The length of the character before q of win that the frame accepts, when
// it starts at pos or later; 0 when there is none. Most are ASCII, asked of
// every place a label may start.
inline size_t frameCharBefore(std::string_view win, size_t q, size_t pos) {
  const auto c = static_cast<unsigned char>(win[q - 1]);
  if (c >= 0x80) return frameCharPastAscii(win, q, pos);
  return kReWord[c] || q - 1 < pos ? 0 : 1;
}

// The large classes the label expressions write: each with a small class
// that agrees with it on every character whose bytes are all below
// agrees_below (ASCII, or Latin-1 for the classes of non-letters, which
// refuse its letters too) and takes every character beyond, and what a run
// of the small class holding such a character must match to be one of the
// large class. The check is exact only where a group takes the class's run
// whole, i.e. outside repetitions, and where case counts, unless folds:
// ignoring case adds characters to a class before "^" negates it, and the
// check is compiled case-sensitive. A folding class's check refuses what
// ignoring case adds, so such a run is searched again with the whole
// expression.
struct wideClass {
  std::string_view exact, small;
  const char* run;
  bool folds;
  unsigned char agrees_below;
};
constexpr wideClass kWide[] = {
    {R"([^\p{L}\n]{1,4})",
     R"([^A-Za-z\n\x{AA}\x{B5}\x{BA}\x{C0}-\x{D6}\x{D8}-\x{F6}\x{F8}-\x{FF}]{1,4})", R"([^\p{L}]*)",
     false, 0xC4},
    {R"([^\p{L}\d\n]{1,4})",
     R"([^A-Za-z\d\n\x{AA}\x{B5}\x{BA}\x{C0}-\x{D6}\x{D8}-\x{F6}\x{F8}-\x{FF}]{1,4})",
     R"([^\p{L}]*)", false, 0xC4},
    {R"([^\p{L}\n])", R"([^A-Za-z\n\x{AA}\x{B5}\x{BA}\x{C0}-\x{D6}\x{D8}-\x{F6}\x{F8}-\x{FF}])",
     R"([^\p{L}]*)", false, 0xC4},
    {R"(\p{L}*)", R"([^\x00-\x40\x5B-\x60\x7B-\x7F]*)", R"(\p{L}*)", true, 0x80},
    {R"([\p{L} ]{0,30}?)", R"([^\x00-\x1F\x21-\x40\x5B-\x60\x7B-\x7F]{0,30}?)", R"([\p{L} ]*)",
     true, 0x80},
    {R"([^\d\n€$£]{0,20}?)", R"([^\d\n$]{0,20}?)", R"([^€£]*)", false, 0x80},
    {R"([^\d\n€$£]{0,20})", R"([^\d\n$]{0,20})", R"([^€£]*)", false, 0x80},
};
// looseClasses looks for them only at "[" and "\\".
static_assert(std::ranges::all_of(kWide, [](const wideClass& w) {
  return w.exact.starts_with('[') || w.exact.starts_with('\\');
}));

// Whether every byte of run is below limit.
bool bytesBelow(re2::StringPiece run, unsigned char limit) {
  return std::ranges::all_of(run, [&](char c) { return static_cast<unsigned char>(c) < limit; });
}

// The expression a run of kWide[k]'s small class must match, compiled on
// first need, once for the entries that share it.
const RE2& wideRun(size_t k) {
  static std::array<std::once_flag, std::size(kWide)> once;
  static std::array<const RE2*, std::size(kWide)> runs;
  const size_t first = static_cast<size_t>(
      std::ranges::find_if(
          kWide, [&](const wideClass& w) { return std::string_view(w.run) == kWide[k].run; }) -
      std::begin(kWide));
  std::call_once(once[first], [&] { runs[first] = &Re(kWide[first].run); });
  return *runs[first];
}

// A kWide class of a source: its place, its index in kWide, and how many
// capturing groups open before it.
struct looseClass {
  size_t at, wide;
  int groups_before;
};

// The kWide classes of source that can run small, in order. A class is
// passed over inside a bracket class, under a repetition, or where case is
// ignored unless it folds. caseless is the case mode at the start.
std::vector<looseClass> looseClasses(std::string_view source, bool caseless) {
  struct open {
    bool caseless;
    size_t first;  // the first of out inside
  };
  std::vector<looseClass> out;
  std::vector<bool> refused;
  std::vector<open> groups;
  int captures = 0;
  for (size_t i = 0; i < source.size();) {
    // Each of kWide opens with "[" or "\\".
    const auto at =
        source[i] != '[' && source[i] != '\\'
            ? std::end(kWide)
            : std::ranges::find_if(kWide, [&](const wideClass& w) {
                const size_t after = i + w.exact.size();
                return source.compare(i, w.exact.size(), w.exact) == 0 &&
                       (after == source.size() ||
                        std::string_view("*+?{").find(source[after]) == std::string_view::npos);
              });
    if (at != std::end(kWide)) {
      out.push_back({i, static_cast<size_t>(at - std::begin(kWide)), captures});
      refused.push_back(caseless && !at->folds);
      i += at->exact.size();
      continue;
    }
    const char c = source[i];
    if (c == '\\') {
      i += 2;
    } else if (c == '[') {
      // To the "]" that closes it; one right after "[" or "[^" is literal.
      size_t j = i + 1;
      if (j < source.size() && source[j] == '^') ++j;
      if (j < source.size() && source[j] == ']') ++j;
      while (j < source.size() && source[j] != ']') {
        if (source[j] == '\\') {
          ++j;
        } else if (source.compare(j, 2, "[:") == 0) {
          const size_t end = source.find(":]", j + 2);
          if (end != std::string_view::npos) j = end + 1;
        }
        ++j;
      }
      i = j + 1;
    } else if (c == '(') {
      groups.push_back({caseless, out.size()});
      ++i;
      if (source.compare(i, 1, "?") != 0 || source.compare(i, 2, "?P") == 0 ||
          source.compare(i, 2, "?<") == 0) {
        ++captures;
        continue;
      }
      // Flags: "(?i)" sets them for the rest of the group, "(?i:" for its own.
      bool on = true;
      for (++i; i < source.size() && source[i] != ':' && source[i] != ')'; ++i) {
        if (source[i] == '-') on = false;
        if (source[i] == 'i') caseless = on;
      }
      if (i < source.size() && source[i] == ')') groups.pop_back();
      ++i;
    } else if (c == ')') {
      ++i;
      if (groups.empty()) continue;
      const open g = groups.back();
      groups.pop_back();
      caseless = g.caseless;
      if (i < source.size() && std::string_view("*+{").find(source[i]) != std::string_view::npos)
        std::fill(refused.begin() + static_cast<std::ptrdiff_t>(g.first), refused.end(), true);
    } else {
      ++i;
    }
  }
  std::vector<looseClass> loose;
  for (size_t n = 0; n < out.size(); ++n) {
    if (!refused[n]) loose.push_back(out[n]);
  }
  return loose;
}

// source with each of classes (looseClasses of it) in its small form, in a
// group of its own where grouped.
std::string smallForm(std::string_view source, std::span<const looseClass> classes, bool grouped) {
  std::string out;
  size_t from = 0;
  for (const looseClass& c : classes) {
    out.append(source, from, c.at - from);
    if (grouped) out += '(';
    out += kWide[c.wide].small;
    if (grouped) out += ')';
    from = c.at + kWide[c.wide].exact.size();
  }
  out.append(source, from);
  return out;
}

// Room for a match's groups with those of the small classes.
constexpr int kMaxGroups = 16;

// Past this many places to try, an unanchored search first says whether
// there is a match at all, when the caller asks for it.
constexpr size_t kProbeSpan = 48;

// A hash of bytes and a seed, sixteen bytes a step: each step folds the
// 128-bit product of two words. A hash only spreads keys over slots, which
// compare the bytes themselves.
uint64_t hashBytes(std::string_view s, uint64_t seed) {
  constexpr uint64_t k0 = 0x9E3779B97F4A7C15u, k1 = 0xA0761D6478BD642Fu, k2 = 0xE7037ED1A0B428DBu;
  const auto fold = [](uint64_t a, uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
  };
  const auto word = [&](size_t i) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    return w;
  };
  const size_t n = s.size();
  uint64_t h = fold(seed ^ k0, n ^ k1);
  if (n < 8) {
    uint64_t w = 0;
    if (n != 0) std::memcpy(&w, s.data(), n);
    return fold(h ^ w ^ k1, k2);
  }
  size_t i = 0;
  for (; i + 16 <= n; i += 16) h = fold(word(i) ^ k1 ^ h, word(i + 8) ^ k2);
  // The last one to fifteen bytes, in words that may overlap those read.
  if (n - i > 8) {
    h = fold(word(i) ^ k1 ^ h, word(n - 8) ^ k2);
  } else if (n > i) {
    h = fold(word(n - 8) ^ k1 ^ h, k2);
  }
  return fold(h ^ k2, k0);
}

// Answers a thread keeps for text read again: one slot per hash of a key
// (a number and bytes). The keys' bytes and the answers go to one store,
// which starts afresh when full.
class answerMemo {
 public:
  answerMemo(int slot_bits, size_t bytes)
      : bits_(slot_bits),
        bytes_(bytes),
        slots_(static_cast<Slot*>(std::calloc(size_t{1} << slot_bits, sizeof(Slot)))) {
    if (!slots_) throw std::bad_alloc();
    store_.reserve(bytes);
  }

  // A kept answer's ints, read in place until the next Keep.
  struct Answer {
    const char* ints;
    size_t size;
    int32_t operator[](size_t i) const {
      int32_t v;
      std::memcpy(&v, ints + 4 * i, 4);
      return v;
    }
  };
  // A key with its hash, for a Find and the Keep that may follow it.
  struct Key {
    uint64_t id;
    std::string_view bytes;
    uint64_t hash;
    Key(uint64_t i, std::string_view b) : id(i), bytes(b), hash(hashBytes(b, i)) {}
  };
  std::optional<Answer> Find(const Key& k) const {
    const Slot& s = slots_[slot(k.hash)];
    if (s.round != round_ || s.hash != k.hash || s.id != k.id || s.size != k.bytes.size() ||
        std::memcmp(store_.data() + s.at, k.bytes.data(), k.bytes.size()) != 0)
      return std::nullopt;
    return Answer{store_.data() + s.at + s.size, s.answer};
  }
  void Keep(const Key& k, std::span<const int32_t> answer) {
    if (store_.size() + k.bytes.size() + 4 * answer.size() > bytes_) {
      store_.clear();
      ++round_;
    }
    slots_[slot(k.hash)] = {k.hash,
                            k.id,
                            round_,
                            static_cast<uint32_t>(store_.size()),
                            static_cast<uint32_t>(k.bytes.size()),
                            static_cast<uint32_t>(answer.size())};
    store_.append(k.bytes);
    store_.append(reinterpret_cast<const char*>(answer.data()), 4 * answer.size());
  }

 private:
  struct Slot {
    uint64_t hash, id;
    uint32_t round;             // of the store; none is 0
    uint32_t at, size, answer;  // the key's bytes in the store, then the answer's ints
  };
  // Zero bytes are empty slots, and calloc's fresh pages need no clearing.
  static_assert(std::is_trivial_v<Slot>);
  struct freeSlots {
    void operator()(Slot* p) const { std::free(p); }
  };
  size_t slot(uint64_t h) const { return (h * 0x9E3779B97F4A7C15u) >> (64 - bits_); }

  int bits_;
  size_t bytes_;
  std::unique_ptr<Slot[], freeSlots> slots_;
  std::string store_;
  uint32_t round_ = 1;
};

// Matches up to this long have their groups kept by matchGroups.
constexpr size_t kMemoMatch = 1024;

// RE2's groups of re's match text[q, q + len), anchored at q (re is the
// one numbered id). The answer depends only on re, the number of groups
// asked for, the match's bytes with one byte either side ("\b", and "^" or
// "$" by line, look no further) and whether the text starts or ends there,
// so that a thread keeps it for text read again: the search for groups
// costs thousands of instructions a match.
bool matchGroups(const RE2& re, uint64_t id, const re2::StringPiece& text, size_t q, size_t len,
                 re2::StringPiece* sub, int nsub) {
  if (len > kMemoMatch || nsub > kMaxGroups + 1)
    return re.Match(text, q, q + len, RE2::ANCHOR_START, sub, nsub);
  thread_local answerMemo memo(12, 256 << 10);
  const size_t from = q == 0 ? 0 : q - 1, to = std::min(q + len + 1, text.size());
  const std::string_view key(text.data() + from, to - from);
  const uint64_t kid = id << 7 | static_cast<uint64_t>(nsub) << 2 | (q == 0 ? 1 : 0) |
                       (q + len == text.size() ? 2 : 0);
  const char* const at = text.data() + q;
  const answerMemo::Key k(kid, key);
  if (const auto kept = memo.Find(k)) {
    for (size_t i = 0; 2 * i < kept->size; ++i) {
      sub[i] = (*kept)[2 * i] < 0
                   ? re2::StringPiece()
                   : re2::StringPiece(at + (*kept)[2 * i], static_cast<size_t>((*kept)[2 * i + 1]));
    }
    return kept->size > 0;
  }
  // Each group's start from q (-1: none) and length; none when no match.
  std::array<int32_t, 2 * (kMaxGroups + 1)> groups;
  const bool found = re.Match(text, q, q + len, RE2::ANCHOR_START, sub, nsub);
  const size_t n = found ? static_cast<size_t>(nsub) : 0;
  for (size_t i = 0; i < n; ++i) {
    groups[2 * i] = sub[i].data() == nullptr ? -1 : static_cast<int32_t>(sub[i].data() - at);
    groups[2 * i + 1] = static_cast<int32_t>(sub[i].size());
  }
  memo.Keep(k, std::span(groups.data(), 2 * n));
  return found;
}

// The match of re (numbered id) whose rest starts at q of text, where its
// frame holds with the frame's character at pos or later; starts and
// pairs, when given, tell the bytes a match may begin with.
bool tryFramed(const RE2& re, uint64_t id, const StartBytes* starts, const StartPairs* pairs,
               const re2::StringPiece& text, size_t q, size_t pos, re2::StringPiece* sub, int nsub,
               size_t* frame) {
  const std::string_view win(text.data(), text.size());
  if (starts != nullptr && !(*starts)[static_cast<unsigned char>(win[q])]) return false;
  if (pairs != nullptr && !mayStartPair(win, q, *pairs)) return false;
  const size_t len = q == 0 ? 0 : frameCharBefore(win, q, pos);
  if (q != 0 && len == 0) return false;
  // The automaton refuses most places at once and gives the match's end
  // where there is one; the groups come from a search of just that match
  // (asked for groups from q, RE2 would backtrack over the whole rest of
  // the window). Cut at that end, the text has the same first match, and
  // RE2 finds it again with the automaton whose states it has just built
  // (asked to end there, it would build those of another).
  if (!re.Match(text, q, text.size(), RE2::ANCHOR_START, sub, 1)) return false;
  if (nsub > 1 && !matchGroups(re, id, text, q, sub[0].size(), sub, nsub)) return false;
  sub[0] = re2::StringPiece(sub[0].data() - len, sub[0].size() + len);
  if (frame != nullptr) *frame = len;
  return true;
}

// The leftmost match of re (numbered id) at pos or later in win whose
// frame holds, its rest starting at last at the latest, and at one of
// places when given; a match begins with one of starts and of pairs, when
// given.
bool nextFramed(const RE2& re, uint64_t id, const StartBytes* starts, const StartPairs* pairs,
                std::string_view win, size_t pos, size_t last, bool probe,
                const std::vector<size_t>* places, re2::StringPiece* sub, int nsub, size_t* frame) {
  const re2::StringPiece text(win.data(), win.size());
  // The leftmost start of the rest whose frame holds: "^" at the window's
  // start, else the character before it. RE2's match there is the whole
  // expression's, the frame having no choice of its own. An unanchored
  // search for a match's start would make RE2 compile a reverse program;
  // an anchored match at each place the frame holds finds the leftmost.
  // Over many places the forward automaton may first say whether there is
  // a match at all, though its states cost more to build than the anchored
  // ones.
  const size_t stop = std::min(last, win.size());
  if (pos > stop) return false;
  if (places != nullptr) {
    // A few places: each is tried anchored, and none needs the probe.
    const auto from = std::ranges::lower_bound(*places, pos);
    for (auto it = from; it != places->end() && *it <= stop && *it < win.size(); ++it) {
      if (tryFramed(re, id, starts, pairs, text, *it, pos, sub, nsub, frame)) return true;
    }
    return false;
  }
  if (probe && stop - pos > kProbeSpan &&
      !re.Match(text, pos, text.size(), RE2::UNANCHORED, nullptr, 0))
    return false;
  for (size_t q = pos; q <= stop; ++q) {
    if (starts != nullptr) {
      // No match is empty, so none starts at the window's end.
      q = nextStart(win, q, std::min(stop + 1, win.size()), *starts);
      if (q == win.size() || q > stop) break;
      // Most places with a first byte of some label lack its second.
      if (pairs != nullptr && !mayStartPair(win, q, *pairs)) continue;
    }
    if (tryFramed(re, id, nullptr, nullptr, text, q, pos, sub, nsub, frame)) return true;
  }
  return false;
}

}  // namespace

// The groups the small classes hold, the rest's own groups among all
// groups, and the whole rest, compiled on first need.
struct framedExpr::loose {
  std::vector<std::pair<int, size_t>> runs;  // group, index in kWide
  std::vector<int> groups;                   // of the rest's groups, from 1
  int ngroups = 0;                           // all groups
  std::once_flag once;
  std::unique_ptr<RE2> exact;
};

uint64_t framedExpr::NewId() {
  static std::atomic<uint64_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

framedExpr::framedExpr(std::string_view source, const RE2::Options& options)
    : framedExpr(source, options, NewId()) {}

framedExpr::framedExpr(std::string_view source, const RE2::Options& options, uint64_t id)
    : source_(source.substr(kFrameChar.size())), options_(options), id_(id) {
  // Each small class in a group of its own, numbered by the groups opened
  // before it (unnamed: RE2's first named group costs millions of
  // instructions to check its name).
  const std::vector<looseClass> classes = looseClasses(source_, !options.case_sensitive());
  const std::string small = smallForm(source_, classes, true);
  std::vector<std::pair<int, size_t>> runs;
  for (const looseClass& c : classes)
    runs.emplace_back(c.groups_before + static_cast<int>(runs.size()) + 1, c.wide);
  if (!runs.empty()) {
    auto re = std::make_unique<RE2>(small, options);
    if (re->ok() && re->NumberOfCapturingGroups() < kMaxGroups) {
      auto l = std::make_unique<loose>();
      l->ngroups = re->NumberOfCapturingGroups();
      l->runs = std::move(runs);
      for (int g = 1; g <= l->ngroups; ++g) {
        if (std::ranges::none_of(l->runs, [&](const auto& r) { return r.first == g; }))
          l->groups.push_back(g);
      }
      body_ = std::move(re);
      loose_ = std::move(l);
    }
  }
  if (!body_) body_ = std::make_unique<RE2>(source_, options);
  // The bytes a match can begin with, and the first two, as startPairs
  // reads them under RE2's usual options; the whole rest begins with no
  // bytes its small form lacks.
  if (options.encoding() == RE2::Options::EncodingUTF8 && options.case_sensitive() &&
      !options.posix_syntax() && !options.literal()) {
    if (auto pairs = startPairs(body_->pattern())) {
      pairs_ = std::make_unique<const StartPairs>(*pairs);
      starts_.emplace();
      for (size_t b = 0; b < 256; ++b) (*starts_)[b] = (*pairs_)[b].any();
    }
  }
}

framedExpr::~framedExpr() = default;

bool framedExpr::ok() const { return body_->ok(); }

bool framedExpr::WholeOk() const { return ok() && (!loose_ || exact().ok()); }

int framedExpr::NumberOfCapturingGroups() const {
  return loose_ ? static_cast<int>(loose_->groups.size()) : body_->NumberOfCapturingGroups();
}

size_t framedExpr::SmallClasses() const { return loose_ ? loose_->runs.size() : 0; }

const RE2& framedExpr::exact() const {
  std::call_once(loose_->once, [&] { loose_->exact = std::make_unique<RE2>(source_, options_); });
  return *loose_->exact;
}

bool framedExpr::Next(std::string_view win, size_t pos, re2::StringPiece* sub, int nsub,
                      size_t* frame, size_t last, bool probe,
                      const std::vector<size_t>* places) const {
  const StartBytes* starts = starts_ ? &*starts_ : nullptr;
  const StartPairs* pairs = pairs_.get();
  if (!loose_)
    return nextFramed(*body_, 2 * id_, starts, pairs, win, pos, last, probe, places, sub, nsub,
                      frame);
  std::array<re2::StringPiece, kMaxGroups + 1> all;
  if (!nextFramed(*body_, 2 * id_, starts, pairs, win, pos, last, probe, places, all.data(),
                  loose_->ngroups + 1, frame))
    return false;
  for (const auto& [g, k] : loose_->runs) {
    const re2::StringPiece run = all[static_cast<size_t>(g)];
    if (run.data() != nullptr && !bytesBelow(run, kWide[k].agrees_below) &&
        !RE2::FullMatch(run, wideRun(k)))
      return nextFramed(exact(), 2 * id_ + 1, starts, pairs, win, pos, last, probe, places, sub,
                        nsub, frame);
  }
  sub[0] = all[0];
  for (int i = 1; i < nsub; ++i) {
    const size_t at = static_cast<size_t>(i - 1);
    sub[i] = at < loose_->groups.size() ? all[static_cast<size_t>(loose_->groups[at])]
                                        : re2::StringPiece();
  }
  return true;
}

namespace {

// The expression of a source, compiled once per process on first use:
// every engine makes recognizers of its own, and they share their
// expressions. Its number is handed out when its group is made, so that
// the numbers, which key the groups each thread keeps of recent matches,
// do not hang on which texts come first. Never freed.
struct sharedExpr {
  std::string source;
  uint64_t id = framedExpr::NewId();
  std::once_flag once;
  std::unique_ptr<framedExpr> re;  // stays empty when the source does not compile
};

sharedExpr* sharedExprOf(std::string source) {
  static std::mutex mu;
  static auto* const entries = new std::map<std::string, sharedExpr, std::less<>>();
  std::lock_guard<std::mutex> lock(mu);
  const auto [at, fresh] = entries->try_emplace(source);
  if (fresh) at->second.source = std::move(source);
  return &at->second;
}

const framedExpr* compiled(sharedExpr& e) {
  std::call_once(e.once, [&] {
    if (!e.source.starts_with(labelFrame)) return;
    RE2::Options opt;
    opt.set_log_errors(false);
    auto re = std::make_unique<framedExpr>(e.source, opt, e.id);
    if (re->ok()) e.re = std::move(re);
  });
  return e.re.get();
}

}  // namespace

// A run of a group's labels in their order, with one expression. A group's
// parts together match as its one expression would: the leftmost match of
// any part, where "^" before a label goes first, then the earlier part.
struct labelledRecognizer::Part {
  std::vector<std::string> strong, weak;
  std::vector<uint32_t> stem_ids;  // in allStems()
  bool unstemmed = false;
  bool apart = false;
  // An apart part's stems, ignoring case as the expressions do: a window
  // where it finds none cannot hold a match of the part. Empty when a label
  // of the part does not open with one of them literally.
  std::unique_ptr<RE2> cue;
  // Stems that every match of the part's labels holds, each with what may
  // come before it there, so that the labels start only at places those
  // stems' hits allow. Empty where some match may hold none of them so.
  struct stemReach {
    uint32_t stem;  // in allStems()
    uint32_t min, max;
    uint8_t free;
    // Whether a label opens with the stem; the bytes a label that holds the
    // stem past its start may begin with.
    bool at_stem = false;
    std::bitset<256> opens;
    // The bytes a match may go on with right after the stem.
    StartBytes follows{};
  };
  std::vector<stemReach> reach;
  std::vector<uint64_t> reach_bits;     // of reach's stems, as hitsByStem's bits
  std::vector<uint16_t> reach_of_stem;  // by stem in allStems(): its place in reach
  sharedExpr* expr = nullptr;           // its expression, compiled on first use
  mutable std::once_flag once;
  mutable const framedExpr* re = nullptr;  // stays empty when the source does not compile
  mutable std::atomic<bool> compiled{false};
};

namespace {

uint64_t nextGroupId() {
  static std::atomic<uint64_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

struct labelledRecognizer::Group {
  std::string key;
  uint64_t id = nextGroupId();  // never the same for two groups of a process
  std::vector<std::string> locales;
  // locales as bits of allStems().locales, and those it lacks.
  uint64_t locale_bits = 0;
  std::vector<std::string> other_locales;
  std::vector<std::string> strong, weak, stems;
  struct stemOf {
    uint32_t id;  // in allStems()
    uint32_t len;
  };
  std::vector<stemOf> stem_ids;     // of stems
  uint64_t stem_mask = 0;           // stemBit of stem_ids
  std::vector<uint64_t> stem_bits;  // of stem_ids, as hitsByStem's bits
  bool unstemmed = false;
  bool unshipped = false;  // a label's stem is none of allStems()
  std::vector<std::unique_ptr<Part>> parts;
};

labelledRecognizer::labelledRecognizer(std::string name, std::string typ, double score,
                                       std::vector<labelEntry> entries, Builder build,
                                       Validator validate, Lead lead,
                                       std::map<std::string, std::string> roles)
    : name_(std::move(name)),
      typ_(std::move(typ)),
      type_(typ_),
      source_("label:" + name_),
      score_(score),
      entries_(std::move(entries)),
      build_(std::move(build)),
      validate_(std::move(validate)),
      lead_(std::move(lead)),
      roles_(std::move(roles)) {}

labelledRecognizer::~labelledRecognizer() = default;

const std::vector<std::string>& labelledRecognizer::Locales() const {
  static const std::vector<std::string> none;
  return none;
}

namespace {

// The literal text a label's expression opens with, lower-cased.
std::string literalHead(std::string_view frag) {
  std::string out;
  for (char c : frag) {
    if (std::string_view("\\()[]{}?*+|.^$").find(c) != std::string_view::npos) break;
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return out;
}

// The cue of an apart part: its stems as one case-blind expression, when
// every label of the part opens with one of them word for word; else none.
std::unique_ptr<RE2> stemCue(const labelledRecognizer::Part& part,
                             const std::vector<std::string>& stems) {
  if (part.unstemmed || part.stem_ids.empty()) return nullptr;
  std::string alt;
  for (uint32_t id : part.stem_ids) {
    if (!isAscii(stems[id])) return nullptr;
    alt += (alt.empty() ? "" : "|") + RE2::QuoteMeta(stems[id]);
  }
  for (const auto* frags : {&part.strong, &part.weak}) {
    for (const std::string& frag : *frags) {
      const std::string head = literalHead(frag);
      const bool opens = std::any_of(part.stem_ids.begin(), part.stem_ids.end(), [&](uint32_t id) {
        return head.find(stems[id]) != std::string::npos;
      });
      if (!opens) return nullptr;
    }
  }
  auto re = std::make_unique<RE2>("(?i)(?:" + alt + ")");
  return re->ok() ? std::move(re) : nullptr;
}

// What may come before a label's stem in its match: from min to max bytes,
// and besides any number of the bytes of free.
enum : uint8_t { kFreeSpace = 1, kFreeLetters = 2 };
struct stemLead {
  uint32_t min = 0, max = 0;
  uint8_t free = 0;  // kFreeSpace: \s runs; kFreeLetters: \p{L} runs
};

bool readLead(std::string_view src, size_t& j, stemLead& out);

// The kinds of free byte each byte is.
const std::array<uint8_t, 256> kFreeOf = [] {
  std::array<uint8_t, 256> out{};
  for (size_t b = 0; b < 256; ++b) {
    const auto c = static_cast<char>(b);
    out[b] = static_cast<uint8_t>((isReSpace(c) ? kFreeSpace : 0) |
                                  (b >= 0x80 || isAsciiLetter(c) ? kFreeLetters : 0));
  }
  return out;
}();

// The place of the "]" that closes a class whose body starts at src[j] (past
// its "["); src.size() or beyond when none does.
size_t classEnd(std::string_view src, size_t j) {
  if (j < src.size() && src[j] == '^') ++j;
  if (j < src.size() && src[j] == ']') ++j;
  while (j < src.size() && src[j] != ']') j += src[j] == '\\' ? 2 : 1;
  return j;
}

// Reads one character, maybe optional, a run of \s or \p{L}, or a group of
// alternatives of such, at src[j]; letters count one byte, as in text whose
// letters are ASCII where src's are. False on anything else.
bool readAtom(std::string_view src, size_t& j, stemLead& atom) {
  atom = {1, 1, 0};
  const auto c = static_cast<unsigned char>(src[j]);
  uint8_t run = 0;  // the free bytes of a run of this atom
  if (src.compare(j, 3, "(?:") == 0) {
    j += 3;
    for (bool first = true;; first = false) {
      stemLead alt;
      if (!readLead(src, j, alt) || j >= src.size()) return false;
      atom.min = first ? alt.min : std::min(atom.min, alt.min);
      atom.max = first ? alt.max : std::max(atom.max, alt.max);
      atom.free = static_cast<uint8_t>((first ? 0 : atom.free) | alt.free);
      if (src[j++] == ')') break;
    }
  } else if (c == '\\') {
    if (src.compare(j, 5, "\\p{L}") == 0) {
      atom.max = 4;
      run = kFreeLetters;
      j += 5;
    } else if (j + 1 < src.size() && !isAsciiLetter(src[j + 1]) && !isDigit(src[j + 1])) {
      j += 2;
    } else if (src.compare(j, 2, "\\s") == 0 || src.compare(j, 2, "\\d") == 0) {
      run = src[j + 1] == 's' ? kFreeSpace : 0;
      j += 2;
    } else {
      return false;
    }
  } else if (c == '[') {
    const size_t k = classEnd(src, j + 1);
    if (k >= src.size()) return false;
    atom.max = 4;  // a letter past ASCII may fold to one of another length
    j = k + 1;
  } else if (c >= 0x80) {
    atom.max = 4;
    j += base::utf8::Decode(src, j).len;
  } else if (std::string_view("(.^$?*+{}]|)").find(static_cast<char>(c)) !=
             std::string_view::npos) {
    return false;
  } else {
    ++j;
  }
  if (j < src.size() && (src[j] == '*' || src[j] == '+')) {
    if (run == 0) return false;
    atom = {0, 0, run};
    ++j;
  } else if (j < src.size() && src[j] == '?') {
    atom.min = 0;
    ++j;
  }
  return j >= src.size() || std::string_view("?*+{").find(src[j]) == std::string_view::npos;
}

// readAtom for each atom from src[j] to a "|" or ")" of its level or the
// end, added up into out.
bool readLead(std::string_view src, size_t& j, stemLead& out) {
  while (j < src.size() && src[j] != '|' && src[j] != ')') {
    stemLead atom;
    if (!readAtom(src, j, atom)) return false;
    out.min += atom.min;
    out.max += atom.max;
    out.free |= atom.free;
  }
  return true;
}

// From src[j] past the "|" or ")" that ends its level, or to the end.
void skipAlternative(std::string_view src, size_t& j) {
  for (int depth = 0; j < src.size(); ++j) {
    if (src[j] == '\\') {
      ++j;
    } else if (src[j] == '[') {
      j = classEnd(src, j + 1);
    } else if (src[j] == '(') {
      ++depth;
    } else if (src[j] == ')' || src[j] == '|') {
      if (depth == 0) return;
      if (src[j] == ')') --depth;
    }
  }
}

enum class located { yes, no, unread };

// Where the literal text lit, written in src from j (a sign maybe escaped),
// ends there, when nothing makes its last character optional or repeated;
// else npos.
size_t literalEnd(std::string_view src, size_t j, std::string_view lit) {
  for (char c : lit) {
    const bool escaped = j < src.size() && src[j] == '\\' && !isAsciiLetter(c) && !isDigit(c);
    j += escaped ? 1 : 0;
    if (j >= src.size() || src[j] != c ||
        (!escaped && std::string_view("\\()[]{}|?*+.^$").find(c) != std::string_view::npos))
      return std::string_view::npos;
    ++j;
  }
  if (j < src.size() && std::string_view("?*+{").find(src[j]) != std::string_view::npos)
    return std::string_view::npos;
  return j;
}

// The groups of a label expression: where the group of each "(" closes,
// and the "(" of each group open where a stem is read, the labels' own
// group first.
struct labelGroups {
  std::vector<size_t> close;  // by the place of a "(", that of its ")"
  std::vector<size_t> open;
};

labelGroups groupsOf(std::string_view src) {
  labelGroups g;
  g.close.assign(src.size(), std::string_view::npos);
  std::vector<size_t> opened;
  for (size_t i = 0; i < src.size(); ++i) {
    if (src[i] == '\\') {
      ++i;
    } else if (src[i] == '[') {
      i = classEnd(src, i + 1);
    } else if (src[i] == '(') {
      opened.push_back(i);
    } else if (src[i] == ')' && !opened.empty()) {
      g.close[opened.back()] = i;
      opened.pop_back();
    }
  }
  g.open.push_back(labelFrame.size() - std::string_view("(?i:").size());
  return g;
}

// The bytes a match of source may begin with, read with its large classes
// in their small forms, which take every character the large ones take;
// every byte where startBytes cannot tell.
StartBytes firstBytes(std::string_view source) {
  if (const auto starts = startBytes(smallForm(source, looseClasses(source, false), false)))
    return *starts;
  StartBytes every;
  every.fill(true);
  return every;
}

// Stands for what follows the labels in a continuation read by
// followingBytes: a byte no label opens with.
constexpr char kPastLabels = '\x01';

// The bytes a match of src may go on with once it has read src up to end,
// inside the groups open there: the rest of that alternative, then what
// follows each of those groups, the other alternatives of each passed over.
// Where a match may leave the labels from there, kPastLabels stands for
// what follows them. Every byte where that cannot be told.
StartBytes followingBytes(std::string_view src, size_t end, const labelGroups& groups) {
  StartBytes every;
  every.fill(true);
  std::string rest = "(?i:";
  for (size_t k = 1; k < groups.open.size(); ++k) rest += "(?:";
  size_t left = groups.open.size();  // of the groups open at end
  for (size_t i = end; i < src.size();) {
    const size_t at = src.find_first_of("\\[()|", i);
    if (at == std::string_view::npos) return every;
    rest.append(src, i, at - i);
    i = at;
    if (src[i] == '\\') {
      rest.append(src, i, 2);
      i += 2;
    } else if (src[i] == '[') {
      const size_t k = std::min(classEnd(src, i + 1) + 1, src.size());
      rest.append(src, i, k - i);
      i = k;
    } else if (src[i] == '(') {  // a group past end, taken whole
      if (groups.close[i] == std::string_view::npos) return every;
      rest.append(src, i, groups.close[i] + 1 - i);
      i = groups.close[i] + 1;
    } else if (src[i] == '|') {  // the group's other alternatives
      i = groups.close[groups.open[left - 1]];
      if (i == std::string_view::npos) return every;
    } else {
      ++i;
      if (--left == 0) {
        rest += kPastLabels;
        rest += ')';
        break;
      }
      rest += ')';  // locateStems enters no group with a count
    }
  }
  return firstBytes(rest);
}

// The bytes a match of a label alternative (matched ignoring case) may
// begin with; every byte where startBytes cannot tell.
std::bitset<256> openingBytes(std::string_view alternative) {
  std::bitset<256> out;
  if (const auto starts = startBytes("(?i:" + std::string(alternative) + ")")) {
    for (size_t b = 0; b < 256; ++b) out[b] = (*starts)[b];
  } else {
    out.set();
  }
  return out;
}

// Where one of stems (ASCII, in allStems()) stands in every match of the
// alternative at src[j], what may come before it added to lead, into out;
// j goes to the "|" or ")" that ends the alternative. Where the alternative
// begins every match it is part of (opens), the stems found in it that may
// stand past a label's start take the bytes it may begin with, or those of
// the alternative of a group that begins it. groups tells those open at
// src[j].
located locateStems(std::string_view src, size_t& j, std::span<const uint32_t> stems, stemLead lead,
                    bool opens, labelGroups& groups,
                    std::vector<labelledRecognizer::Part::stemReach>& out) {
  const auto& all = allStems().stems;
  const size_t from = j, first = out.size();
  located found = located::no;
  while (found == located::no && j < src.size() && src[j] != '|' && src[j] != ')') {
    for (uint32_t id : stems) {
      const size_t end = literalEnd(src, j, all[id]);
      if (end == std::string_view::npos) continue;
      out.push_back({id,
                     lead.min,
                     lead.max,
                     lead.free,
                     lead.max == 0 && lead.free == 0,
                     {},
                     followingBytes(src, end, groups)});
      skipAlternative(src, j);
      found = located::yes;
      break;
    }
    if (found == located::yes) break;
    // A group whose every alternative holds a stem.
    if (src.compare(j, 3, "(?:") == 0) {
      size_t k = j + 3;
      std::vector<labelledRecognizer::Part::stemReach> inside;
      located each = located::yes;
      while (each == located::yes) {
        groups.open.push_back(j);
        each = locateStems(src, k, stems, lead, opens && j == from, groups, inside);
        groups.open.pop_back();
        if (k >= src.size() || src[k++] == ')') break;
      }
      if (each == located::yes &&
          (k >= src.size() || std::string_view("?*+{").find(src[k]) == std::string_view::npos)) {
        out.insert(out.end(), inside.begin(), inside.end());
        j = k;
        skipAlternative(src, j);
        found = located::yes;
        break;
      }
    }
    stemLead atom;
    if (!readAtom(src, j, atom)) return located::unread;
    lead.min += atom.min;
    lead.max += atom.max;
    lead.free |= atom.free;
  }
  if (found == located::yes && opens) {
    const auto unset = [](const auto& r) { return !r.at_stem && r.opens.none(); };
    const auto from_here = std::span(out).subspan(first);
    if (std::ranges::any_of(from_here, unset)) {
      const std::bitset<256> bytes = openingBytes(src.substr(from, j - from));
      for (auto& r : from_here)
        if (unset(r)) r.opens = bytes;
    }
  }
  return found;
}

// The reach of a part's stems in its expression src, whose labels open it
// right after labelFrame: empty when some match may hold none of stems
// where locateStems finds them.
std::vector<labelledRecognizer::Part::stemReach> reachOf(std::string_view src,
                                                         std::span<const uint32_t> stems) {
  std::vector<labelledRecognizer::Part::stemReach> out;
  const auto& all = allStems().stems;
  if (!src.starts_with(labelFrame) ||
      std::ranges::any_of(stems, [&](uint32_t id) { return !isAscii(all[id]); }))
    return {};
  labelGroups groups = groupsOf(src);
  size_t j = labelFrame.size();
  for (;; ++j) {
    if (locateStems(src, j, stems, {}, true, groups, out) != located::yes) return {};
    if (j >= src.size()) return {};
    if (src[j] == ')') break;
  }
  // What may follow the labels, for the stems a match may leave them after.
  const StartBytes past = firstBytes(src.substr(j + 1));
  for (auto& r : out) {
    if (!r.follows[static_cast<unsigned char>(kPastLabels)]) continue;
    for (size_t b = 0; b < 256; ++b) r.follows[b] = r.follows[b] || past[b];
  }
  // One per stem, taking in what each place allows.
  std::vector<labelledRecognizer::Part::stemReach> merged;
  for (const auto& r : out) {
    const auto same = std::ranges::find(merged, r.stem, &labelledRecognizer::Part::stemReach::stem);
    if (same == merged.end()) {
      merged.push_back(r);
    } else {
      same->min = std::min(same->min, r.min);
      same->max = std::max(same->max, r.max);
      same->free |= r.free;
      same->at_stem = same->at_stem || r.at_stem;
      same->opens |= r.opens;
      for (size_t b = 0; b < 256; ++b) same->follows[b] = same->follows[b] || r.follows[b];
    }
  }
  return merged;
}

// The bits of allStems().locales among locales; the locales it lacks go to
// others when given.
uint64_t localeBits(std::span<const std::string> locales,
                    std::vector<std::string>* others = nullptr) {
  const auto& all = allStems();
  uint64_t bits = 0;
  for (const std::string& l : locales) {
    const uint64_t w = localeWord(l);
    const size_t at = w != 0 ? std::ranges::find(all.locale_words, w) - all.locale_words.begin()
                             : std::ranges::find(all.locales, l) - all.locales.begin();
    if (at < all.locales.size()) {
      bits |= uint64_t{1} << at;
    } else if (others != nullptr) {
      others->push_back(l);
    }
  }
  return bits;
}

// std::call_once(once, fn), done telling later calls at one load that it
// has run.
template <typename Fn>
void callOnce(std::once_flag& once, std::atomic<bool>& done, Fn&& fn) {
  if (done.load(std::memory_order_acquire)) return;
  std::call_once(once, [&] {
    fn();
    done.store(true, std::memory_order_release);
  });
}

}  // namespace

const std::vector<std::unique_ptr<labelledRecognizer::Group>>& labelledRecognizer::groups() const {
  callOnce(groups_once_, grouped_, [this] {
    auto keyOf = [](const labelEntry& e) {
      std::string key = Join(e.locales);
      for (char& c : key) c = c == '|' ? ',' : c;
      return key;
    };
    // A group with weak labels stays whole: its one expression ranks every
    // strong label before every weak one, which parts in order would not.
    std::set<std::string> withWeak;
    for (const auto& e : entries_)
      if (e.weak) withWeak.insert(keyOf(e));
    std::set<const Part*> unreached;  // a label without a shipped stem
    for (const auto& e : entries_) {
      const std::string key = keyOf(e);
      auto it = std::find_if(groups_.begin(), groups_.end(),
                             [&](const auto& g) { return g->key == key; });
      Group* g;
      if (it == groups_.end()) {
        groups_.push_back(std::make_unique<Group>());
        g = groups_.back().get();
        g->key = key;
        g->locales = e.locales;
        g->locale_bits = localeBits(e.locales, &g->other_locales);
      } else {
        g = it->get();
      }
      (e.weak ? g->weak : g->strong).push_back(e.frag);
      const bool apart = e.apart && !e.weak && !withWeak.contains(key);
      if (g->parts.empty() || (!e.weak && (apart || g->parts.back()->apart))) {
        g->parts.push_back(std::make_unique<Part>());
        g->parts.back()->apart = apart;
      }
      Part& part = *g->parts.back();
      (e.weak ? part.weak : part.strong).push_back(e.frag);
      if (e.stem.empty()) {
        g->unstemmed = part.unstemmed = true;
        unreached.insert(&part);
        continue;
      }
      const auto& all = allStems().stems;
      const auto at = std::find(all.begin(), all.end(), e.stem);
      if (at == all.end()) {  // not a shipped stem: it never has hits
        g->unshipped = true;
        unreached.insert(&part);
        continue;
      }
      const auto id = static_cast<uint32_t>(at - all.begin());
      if (std::find(g->stems.begin(), g->stems.end(), e.stem) == g->stems.end()) {
        g->stems.push_back(e.stem);
        g->stem_ids.push_back({id, static_cast<uint32_t>(e.stem.size())});
        g->stem_mask |= stemBit(id);
        g->stem_bits.resize((all.size() + 63) / 64);
        g->stem_bits[id / 64] |= stemBit(id);
      }
      if (std::find(part.stem_ids.begin(), part.stem_ids.end(), id) == part.stem_ids.end())
        part.stem_ids.push_back(id);
    }
    for (const auto& g : groups_) {
      for (const auto& part : g->parts) {
        if (part->apart) part->cue = stemCue(*part, allStems().stems);
        const std::string source = build_(part->strong, part->weak);
        if (!every_place_ && !unreached.contains(part.get())) {
          part->reach = reachOf(source, part->stem_ids);
          part->reach_bits.resize(g->stem_bits.size());
          part->reach_of_stem.resize(allStems().stems.size());
          for (size_t k = 0; k < part->reach.size(); ++k) {
            const uint32_t t = part->reach[k].stem;
            part->reach_bits[t / 64] |= stemBit(t);
            part->reach_of_stem[t] = static_cast<uint16_t>(k);
          }
        }
        part->expr = sharedExprOf(source);
      }
      stem_mask_ |= g->stem_mask;
      unstemmed_ = unstemmed_ || g->unstemmed;
    }
  });
  return groups_;
}

const framedExpr* labelledRecognizer::regex(const Part& g) const {
  callOnce(g.once, g.compiled, [&] { g.re = compiled(*g.expr); });
  return g.re;
}

std::vector<std::string> labelledRecognizer::GroupSources() const {
  std::vector<std::string> out;
  for (const auto& g : groups()) out.push_back(build_(g->strong, g->weak));
  return out;
}

std::vector<std::string> labelledRecognizer::PartSources() const {
  std::vector<std::string> out;
  for (const auto& g : groups()) {
    for (const auto& p : g->parts) out.push_back(build_(p->strong, p->weak));
  }
  return out;
}

std::vector<std::vector<std::string>> labelledRecognizer::GroupStems() const {
  std::vector<std::vector<std::string>> out;
  for (const auto& g : groups()) out.push_back(g->stems);
  return out;
}

std::vector<std::vector<std::string>> labelledRecognizer::PartGroupStems() const {
  std::vector<std::vector<std::string>> out;
  for (const auto& g : groups()) out.insert(out.end(), g->parts.size(), g->stems);
  return out;
}

bool labelledRecognizer::AllGroupsCompile() const {
  for (const auto& g : groups()) {
    for (const auto& p : g->parts) {
      const framedExpr* re = regex(*p);
      if (re == nullptr || !re->WholeOk()) return false;
    }
  }
  return true;
}

size_t labelledRecognizer::PartsTriedAtStems() const {
  size_t n = 0;
  for (const auto& g : groups())
    n += std::ranges::count_if(g->parts, [](const auto& p) { return !p->reach.empty(); });
  return n;
}

std::unique_ptr<labelledRecognizer> labelledRecognizer::TryingEveryPlace() const {
  auto out = std::make_unique<labelledRecognizer>(name_, typ_, score_, entries_, build_, validate_,
                                                  lead_, roles_);
  out->every_place_ = true;
  return out;
}

std::unique_ptr<labelledRecognizer> labelledRecognizer::WithoutApart() const {
  std::vector<labelEntry> entries = entries_;
  for (labelEntry& e : entries) e.apart = false;
  return std::make_unique<labelledRecognizer>(name_, typ_, score_, std::move(entries), build_,
                                              validate_, lead_, roles_);
}

namespace {

int kHitsKey;
int kLocalesKey;

// Up to how many stems with hits a group looks for the last in a window.
constexpr size_t kBoundStems = 8;

// From how many bytes of a text's windows on a group's searches probe first.
constexpr size_t kProbeText = 64 << 10;

// Up to how long a window its matches are kept.
constexpr size_t kMemoWindow = 1024;

// The matches of recent windows, by group and window bytes.
answerMemo& windowMemo() {
  thread_local answerMemo memo(14, 4 << 20);
  return memo;
}

// A part's expression where it may match in a window, and the only places
// its labels may start there, when known.
struct livePart {
  const framedExpr* re;
  const std::vector<size_t>* places;
};

// A stem of a part's reach that has hits in the text.
struct reachHits {
  const labelledRecognizer::Part::stemReach* reach;
  std::span<const size_t> starts;
  size_t len;
};

// The stems of part's reach that have hits, into out, by stem.
void reachWithHits(const labelledRecognizer::Part& part, const hitsByStem& hits,
                   std::vector<reachHits>& out) {
  out.clear();
  const auto& stems = allStems().stems;
  for (size_t k = 0; k < part.reach_bits.size(); ++k) {
    for (uint64_t w = part.reach_bits[k] & hits.bits[k]; w != 0; w &= w - 1) {
      const size_t t = 64 * k + static_cast<size_t>(std::countr_zero(w));
      out.push_back({&part.reach[part.reach_of_stem[t]], hits.of(t), stems[t].size()});
    }
  }
}

// The places of win (the window w) where a part's labels may start, by the
// hits of their stems, into out: those where the frame may hold.
void placesOfStems(std::span<const reachHits> reached, const LabelWindow& w, std::string_view win,
                   std::vector<size_t>& out) {
  out.clear();
  for (const auto& [reach, starts, len] : reached) {
    const auto& r = *reach;
    const auto isFree = [&](unsigned char c) { return (kFreeOf[c] & r.free) != 0; };
    for (auto it = std::ranges::lower_bound(starts, w.start);
         it != starts.end() && *it + len <= w.end; ++it) {
      const size_t h = *it - w.start;
      if (h < r.min) continue;
      if (h + len < win.size() && !r.follows[static_cast<unsigned char>(win[h + len])]) continue;
      // Back from the stem over at most max bytes that are not free.
      size_t q = h;
      for (size_t counted = 0; q > 0; --q) {
        const bool free = isFree(static_cast<unsigned char>(win[q - 1]));
        if (!free && counted == r.max) break;
        counted += free ? 0 : 1;
      }
      for (; q <= h - r.min; ++q) {
        if ((q == 0 || frameCharBefore(win, q, 0) > 0) &&
            ((q == h && r.at_stem) || r.opens[static_cast<unsigned char>(win[q])]))
          out.push_back(q);
      }
    }
  }
  if (!std::ranges::is_sorted(out)) std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

// What a call of Recognize fills for each group and window.
struct recognizeRoom {
  SpanSet taken;  // the spans of the findings and refusals so far
  std::vector<LabelWindow> wins;
  std::vector<stemRef> present;  // a group's stems with hits
  std::vector<livePart> live;
  std::vector<std::vector<size_t>> places;      // of each part of a group
  std::vector<std::vector<reachHits>> reached;  // of each part of a group
  std::vector<re2::StringPiece> sub, alt;
  std::vector<int32_t> matches;
};

// The next match of the parts together, into sub (alt is room for one
// part's answer): the leftmost, then the one where "^" held, then the
// earliest part, as in the order of the group's one expression. Its labels
// start at last at the latest.
bool nextOfParts(const std::vector<livePart>& parts, std::string_view win, size_t pos, size_t last,
                 bool probe, std::vector<re2::StringPiece>& sub,
                 std::vector<re2::StringPiece>& alt) {
  const int n = static_cast<int>(sub.size());
  if (parts.size() == 1)
    return parts[0].re->Next(win, pos, sub.data(), n, nullptr, last, probe, parts[0].places);
  bool found = false;
  size_t best_start = 0, best_frame = 0;
  for (const livePart& part : parts) {
    size_t frame = 0;
    if (!part.re->Next(win, pos, alt.data(), n, &frame, last, probe, part.places)) continue;
    const auto start = static_cast<size_t>(alt[0].data() - win.data());
    if (!found || start < best_start || (start == best_start && frame == 0 && best_frame > 0)) {
      found = true;
      best_start = start;
      best_frame = frame;
      sub.swap(alt);
    }
  }
  return found;
}

}  // namespace

std::vector<Finding> labelledRecognizer::Recognize(const Scan& scan) const {
  std::string_view text = scan.text();
  const hitsByStem& hits = scan.Memo<hitsByStem>(&kHitsKey, [&] { return stemStarts(text); });
  const auto& all_groups = groups();
  std::vector<Finding> out;
  if ((stem_mask_ & hits.mask) == 0 && !unstemmed_) return out;
  auto locales = scan.locales();
  const uint64_t active = scan.Memo<uint64_t>(&kLocalesKey, [&] { return localeBits(locales); });
  // The thread's room from its last call, for what each group fills anew.
  thread_local recognizeRoom room;
  auto& [taken, wins, present, live, places, reached, sub, alt, matches] = room;
  taken.Clear();
  // A match's finding, unless its value is empty, found before or refused.
  const auto take = [&](re2::StringPiece whole, re2::StringPiece value) {
    if (value.empty()) return;
    const auto start = static_cast<size_t>(value.data() - text.data());
    const size_t end = start + value.size();
    if (!taken.Insert(start, end)) return;
    std::string_view v(value.data(), value.size());
    if (lead_) {
      std::string_view label(whole.data(), static_cast<size_t>(value.data() - whole.data()));
      if (!lead_(label, v)) return;
    }
    double score = score_;
    if (validate_) {
      ValidationResult r = validate_(v);
      if (r == ValidationResult::Invalid) return;
      if (r == ValidationResult::Valid) score = 1.0;
    }
    Finding f;
    f.Type = type_;
    f.Start = static_cast<int64_t>(start);
    f.End = static_cast<int64_t>(end);
    f.Text = std::string(v);
    f.Score = score;
    f.Source = source_;
    f.Roles = roles_;
    out.push_back(std::move(f));
  };
  for (const auto& gp : all_groups) {
    const Group& g = *gp;
    if (!g.locales.empty() && !locales.empty()) {
      bool meet = (g.locale_bits & active) != 0 ||
                  std::ranges::any_of(g.other_locales, [&](const std::string& l) {
                    return std::ranges::find(locales, l) != locales.end();
                  });
      if (!meet) continue;
    }
    present.clear();
    if ((g.stem_mask & hits.mask) != 0 && hits.meets(g.stem_bits)) {
      for (const Group::stemOf& stem : g.stem_ids) {
        if (hits.has(stem.id)) present.push_back({stem.len, hits.of(stem.id)});
      }
    }
    if (present.empty() && !g.unstemmed) continue;
    if (g.unstemmed) {
      wins.assign(1, {0, text.size()});
    } else {
      windowsAround(text, present, wins);
    }
    if (wins.empty()) continue;
    reached.resize(g.parts.size());
    for (size_t k = 0; k < g.parts.size(); ++k) reachWithHits(*g.parts[k], hits, reached[k]);
    size_t span = 0;
    for (const auto& w : wins) span += w.end - w.start;
    const bool probe = span >= kProbeText;
    // The matches of g's parts in the window w, win, to take(whole, value),
    // and four ints each to matches when kept: whole's start in win and
    // length, value's.
    const auto search = [&](const LabelWindow& w, re2::StringPiece win, bool kept) {
      // A label holds its stem, so no match's labels start after the last
      // stem in the window; but for the two characters that ignoring case
      // reads as ASCII letters, "ſ" as "s" and the Kelvin sign as "k".
      size_t last = std::string_view::npos;
      const bool ascii_stems = !hits.reads_as_ascii || !readsAsAsciiLetter(win);
      if (!g.unstemmed && !g.unshipped && present.size() <= kBoundStems && ascii_stems) {
        last = 0;
        for (const stemRef& stem : present) {
          const auto after = std::upper_bound(stem.starts.begin(), stem.starts.end(),
                                              w.end - std::min(w.end, stem.len));
          if (after != stem.starts.begin() && after[-1] >= w.start)
            last = std::max(last, after[-1] - w.start);
        }
      }
      // The parts that may match here: all but an apart part whose stems
      // the window lacks, and one whose stems' places leave no place where
      // its frame may hold (then its expression need not be compiled).
      live.clear();
      places.resize(g.parts.size());
      for (size_t k = 0; k < g.parts.size(); ++k) {
        const Part& part = *g.parts[k];
        if (part.cue && !RE2::PartialMatch(win, *part.cue)) continue;
        const std::vector<size_t>* at = nullptr;
        if (!part.reach.empty() && ascii_stems) {
          placesOfStems(reached[k], w, win, places[k]);
          if (places[k].empty()) continue;
          at = &places[k];
        }
        if (const framedExpr* re = regex(part)) live.push_back({re, at});
      }
      if (live.empty()) return;
      const int ngroups = live[0].re->NumberOfCapturingGroups();
      sub.resize(static_cast<size_t>(std::max(ngroups, 1)) + 1);
      alt.resize(sub.size());
      size_t pos = 0;
      while (pos <= win.size() && nextOfParts(live, win, pos, last, probe, sub, alt)) {
        const re2::StringPiece whole = sub[0];
        size_t mend = static_cast<size_t>(whole.data() - win.data()) + whole.size();
        pos = whole.empty() ? mend + 1 : mend;
        const re2::StringPiece value = ngroups >= 1 && sub[1].data() != nullptr ? sub[1] : whole;
        if (kept) {
          for (const re2::StringPiece& piece : {whole, value}) {
            matches.push_back(static_cast<int32_t>(piece.data() - win.data()));
            matches.push_back(static_cast<int32_t>(piece.size()));
          }
        }
        take(whole, value);
      }
    };
    for (const auto& w : wins) {
      re2::StringPiece win(text.data() + w.start, w.end - w.start);
      // The window's matches depend on its bytes alone: a long text, which
      // repeats its windows more often than a short one does, reads them
      // from the thread's memo where it can.
      if (text.size() < kMemoText || win.size() > kMemoWindow) {
        search(w, win, false);
        continue;
      }
      const answerMemo::Key key(g.id, win);
      if (const auto kept = windowMemo().Find(key)) {
        for (size_t k = 0; k < kept->size; k += 4) {
          take(re2::StringPiece(win.data() + (*kept)[k], static_cast<size_t>((*kept)[k + 1])),
               re2::StringPiece(win.data() + (*kept)[k + 2], static_cast<size_t>((*kept)[k + 3])));
        }
        continue;
      }
      matches.clear();
      search(w, win, true);
      windowMemo().Keep(key, matches);
    }
  }
  return out;
}

// ---- value checks ----

namespace {

struct Counts {
  int digits = 0, letters = 0;
};

Counts Count(std::string_view v) {
  Counts c;
  for (char ch : v) {
    if (ch >= '0' && ch <= '9') ++c.digits;
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) ++c.letters;
  }
  return c;
}

// The shapes below are read by hand, each as its expression in the
// comment reads it: \d is ASCII, and $ is the end of the text.

// How many digits start at i.
size_t digitsAt(std::string_view v, size_t i) {
  size_t j = i;
  while (j < v.size() && isDigit(v[j])) ++j;
  return j - i;
}

bool isDot(char c) { return c == '.' || c == ','; }

// (?:19|20)\d\d, whole.
bool IsYear(std::string_view v) {
  return v.size() == 4 && ((v[0] == '1' && v[1] == '9') || (v[0] == '2' && v[1] == '0')) &&
         isDigit(v[2]) && isDigit(v[3]);
}

// \d{1,4}[./\-]\d{1,2}[./\-]\d{1,4}, whole.
bool IsDate(std::string_view v) {
  auto sep = [&](size_t i) { return i < v.size() && (v[i] == '.' || v[i] == '/' || v[i] == '-'); };
  const size_t a = digitsAt(v, 0);
  if (a < 1 || a > 4 || !sep(a)) return false;
  const size_t b = digitsAt(v, a + 1), i = a + 1 + b;
  if (b < 1 || b > 2 || !sep(i)) return false;
  const size_t c = digitsAt(v, i + 1);
  return c >= 1 && c <= 4 && i + 1 + c == v.size();
}

// ^\d{1,3}(?:[.,]\d{3})+$
bool IsThousands(std::string_view v) {
  size_t i = digitsAt(v, 0);
  if (i < 1 || i > 3 || i == v.size()) return false;
  while (i < v.size()) {
    if (!isDot(v[i]) || digitsAt(v, i + 1) != 3) return false;
    i += 4;
  }
  return true;
}

// ^\d{1,3}(?:[.,]\d{3})*[.,]\d{2}$|^\d+[.,]\d{2}$
bool IsMoney(std::string_view v) {
  const size_t lead = digitsAt(v, 0);
  if (lead == 0) return false;
  if (lead + 3 == v.size() && isDot(v[lead]) && digitsAt(v, lead + 1) == 2) return true;
  if (lead > 3) return false;
  for (size_t i = lead; i < v.size();) {
    if (!isDot(v[i])) return false;
    const size_t d = digitsAt(v, i + 1);
    i += 1 + d;
    if (d == 2 && i == v.size()) return true;
    if (d != 3) return false;
  }
  return false;
}

// (?i)^\d{2,4}/\d{1,4}/(?:EC|EU|CE|UE|EG|EEC|CEE|EWG|EGKS|JHA)$, where
// ignoring case "ſ" reads as "s" and the Kelvin sign as "k".
bool IsLegalAct(std::string_view v) {
  const size_t a = digitsAt(v, 0);
  if (a < 2 || a > 4 || a >= v.size() || v[a] != '/') return false;
  const size_t b = digitsAt(v, a + 1), i = a + 1 + b;
  if (b < 1 || b > 4 || i >= v.size() || v[i] != '/') return false;
  std::string code;
  for (size_t j = i + 1; j < v.size() && code.size() <= 4;) {
    if (v.compare(j, 2, "\xC5\xBF") == 0) {
      code += 's';
      j += 2;
    } else if (v.compare(j, 3, "\xE2\x84\xAA") == 0) {
      code += 'k';
      j += 3;
    } else {
      code += asciiLower(v[j++]);
    }
  }
  static constexpr std::string_view kCodes[] = {"ec",  "eu",  "ce",  "ue",   "eg",
                                                "eec", "cee", "ewg", "egks", "jha"};
  return std::ranges::find(kCodes, code) != std::end(kCodes);
}

bool AllDigits(std::string_view v) {
  return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

ValidationResult validateLabelledRef(std::string_view v) {
  Counts c = Count(v);
  if (c.digits < 3) return ValidationResult::Invalid;
  if (c.digits == 3 && c.letters < 2) return ValidationResult::Invalid;
  if (AllDigits(v) && allSameDigit(v)) return ValidationResult::Invalid;
  if (IsYear(v) || IsDate(v) || IsThousands(v) || IsMoney(v) || IsLegalAct(v)) {
    return ValidationResult::Invalid;
  }
  return ValidationResult::Neutral;
}

ValidationResult validateRegistryRef(std::string_view v) {
  return noneIf(Count(v).digits >= 4 && !IsYear(v));
}

ValidationResult validateLabelledID(std::string_view v) {
  if (Count(v).digits < 4) return ValidationResult::Invalid;
  std::string alnum = upperAlnum(v);
  if (AllDigits(alnum) && alnum.size() < 6) return ValidationResult::Invalid;
  return noneIf(!IsDate(v) && !IsYear(v));
}

ValidationResult validateCredential(std::string_view v) {
  bool first = true;
  for (size_t i = 0; i < v.size();) {
    auto r = base::utf8::Decode(v, i);
    i += r.len;
    UChar32 cp = static_cast<UChar32>(r.cp);
    if (u_isdigit(cp)) return ValidationResult::Neutral;
    if (!u_isalpha(cp) && !u_isUWhiteSpace(cp)) return ValidationResult::Neutral;
    if (!first && u_isupper(cp)) return ValidationResult::Neutral;
    first = false;
  }
  return ValidationResult::Invalid;
}

ValidationResult validateLabelledAccount(std::string_view v) {
  int d = Count(v).digits;
  return noneIf(d >= 7 && d <= 20 && !IsDate(v));
}

ValidationResult validateLabelledPlate(std::string_view v) {
  std::string a = upperAlnum(v);
  int digits = Count(a).digits;
  return noneIf(a.size() >= 4 && a.size() <= 9 && digits >= 2 && !AllDigits(a));
}

namespace {

// Words of amounts.
constexpr std::string_view kMoney[] = {
    "amount",     "premium",   "total",      "importe", "cuantia", "prima",  "montant", "prime ",
    "betrag",     "belopp",    "valor",      "price",   "precio",  "prix",   "prezzo",  "preis",
    "fee",        "cost",      "coste",      "sum ",    "suma",    "somme",  "premie",  "excess",
    "franquicia", "franchise", "deductible", "pagar",   "payer",   "zahlen", "betala"};
static_assert(std::size(kMoney) <= 32);

// Whether text holds a word of kMoney: each place is compared only with the
// words that open with its byte.
bool holdsMoneyWord(std::string_view text) {
  static constexpr auto kByFirst = [] {
    std::array<uint32_t, 256> by{};
    for (size_t k = 0; k < std::size(kMoney); ++k)
      by[static_cast<unsigned char>(kMoney[k][0])] |= uint32_t{1} << k;
    return by;
  }();
  for (size_t i = 0; i < text.size(); ++i) {
    for (uint32_t m = kByFirst[static_cast<unsigned char>(text[i])]; m != 0; m &= m - 1) {
      if (text.compare(i, kMoney[std::countr_zero(m)].size(), kMoney[std::countr_zero(m)]) == 0)
        return true;
    }
  }
  return false;
}

}  // namespace

bool refLead(std::string_view label, std::string_view value) {
  static const RE2& marker =
      Re(R"((?:n[º°o]|num|nr|numero|number|nummer|#|artigo)\.?\s*[:.]?\s*$)");
  std::string folded = foldLower(label);
  if (holdsMoneyWord(folded)) return false;
  bool other = std::any_of(value.begin(), value.end(), [](char c) { return c < '0' || c > '9'; });
  if (other || Count(value).digits >= 6) return true;
  return RE2::PartialMatch(folded, marker);
}

}  // namespace velisk::lite
