#include "lite/recognizers/dates.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>

#include "base/utf8.h"
#include "lite/core/built_in.h"
#include "lite/core/context_window.h"
#include "lite/core/matches.h"
#include "lite/core/one_line.h"
#include "lite/lexicon/month_names.h"
#include "lite/recognizers/byte_bits.h"
#include "lite/recognizers/recognizers.h"
#include "lite/text/ascii.h"
#include "lite/text/byte_masks.h"
#include "lite/text/fold.h"
#include "lite/validators/validators.h"

namespace velisk::lite {
namespace {

using re2::StringPiece;

// The month group of the textual patterns: 3 to 10 letters, then a dot.
constexpr std::string_view kMonthGroup = R"((\p{L}{3,10})\.?)";
// A class that holds every letter ((?i)\p{L}) and compiles to a few
// instructions: the ASCII letters and every code point past ASCII.
constexpr std::string_view kLetterOrPastAscii = R"([A-Za-z\x{80}-\x{10FFFF}])";
// The month group searched, its letters tested by hand.
constexpr std::string_view kWideMonthGroup = R"(([A-Za-z\x{80}-\x{10FFFF}]{3,10})\.?)";
// It is built on that class.
static_assert(kWideMonthGroup.substr(1).starts_with(kLetterOrPastAscii));
constexpr std::string_view kNonLetter = R"([^\p{L}])";
constexpr std::string_view kNotAsciiLetter = "[^A-Za-z]";
// How shapes that open with their month group begin: the text's start or a
// character that is no letter.
constexpr std::string_view kNonLetterLead = R"((?i)(?:^|[^\p{L}]))";

}  // namespace

bool allLetters(std::string_view s) {
  if (isAscii(s)) return true;  // only ASCII letters pass kLetterOrPastAscii
  // The Latin letters up to U+024F are read without the expression, whose
  // class of every letter and its case variants RE2 takes millions of
  // instructions to compile: ª, µ, º and U+00C0 to U+024F less × and ÷.
  bool plain = true;
  for (size_t i = 0; i < s.size() && plain;) {
    const base::utf8::Rune r = base::utf8::Decode(s, i);
    i += r.len;
    if (r.cp < 0x80) {
      if (!isAsciiLetter(static_cast<char>(r.cp))) return false;
    } else if (r.cp > 0x24f || r.cp == base::utf8::kReplacement) {
      plain = false;
    } else if (r.cp < 0xc0 ? r.cp != 0xaa && r.cp != 0xb5 && r.cp != 0xba
                           : r.cp == 0xd7 || r.cp == 0xf7) {
      return false;
    }
  }
  if (plain) return true;
  static const RE2 letters(R"((?i)\p{L}+)");
  return RE2::FullMatch(StringPiece(s.data(), s.size()), letters);
}

namespace {

// Patterns with letter classes repeated up to ten times need more room for
// RE2's lazy DFA than the default, or every search falls back to the NFA.
RE2::Options wideOptions() {
  RE2::Options o;
  o.set_max_mem(64 << 20);
  return o;
}

// Pieces longer than this are no date part; they read as kHuge.
constexpr size_t kMaxNumDigits = 9;
constexpr long long kHuge = std::numeric_limits<long long>::max();

const DateShape& bornYearShape() {
  static const DateShape shape(
      R"((?i)\b(?:born|nacid[oa]|nascid[oa]|nat[oa]|n[ée]e?|geboren|född|naixement|nacimiento)\b)"
      R"((?:\s+(?:in|en|em|nel|en el|el|im|år|le|on|the)){0,2}\s+((?:19|20)\d{2})\b)");
  return shape;
}

constexpr std::array<std::string_view, 29> kDOBCues = {
    "born",      "birth",        "dob",     "d.o.b",        "nacimiento", "nacida",
    "nacido",    "naixement",    "jaiotza", "nacemento",    "nascimento", "nascido",
    "naissance", "né",           "née",     "nato",         "nata",       "nascita",
    "geboren",   "geburtsdatum", "geb.",    "födelsedatum", "född",       "fodelsedatum",
    "fodd",      "nascut",       "nascuda", "nac.",         "nasc."};

// Fragments searched inside folded text; the blanks are part of them.
constexpr std::array<std::string_view, 66> kLegalCues = {"directive",
                                                         "directiva",
                                                         "richtlinie",
                                                         "direttiva",
                                                         "regulation",
                                                         "reglamento",
                                                         "reglament",
                                                         "reglement",
                                                         "regolamento",
                                                         "verordnung",
                                                         "forordning",
                                                         "ley ",
                                                         "law ",
                                                         " act ",
                                                         "loi ",
                                                         "legge",
                                                         "gesetz",
                                                         "lag ",
                                                         "decreto",
                                                         "decree",
                                                         "decret",
                                                         "real decreto",
                                                         "sentencia",
                                                         "sentenca",
                                                         "sentenza",
                                                         "judgment",
                                                         "judgement",
                                                         "ruling",
                                                         "arret",
                                                         "jugement",
                                                         "urteil",
                                                         "beschluss",
                                                         "auto de",
                                                         "resolucion",
                                                         "resolution",
                                                         "tribunal",
                                                         "court",
                                                         "cour ",
                                                         "gericht",
                                                         "domstol",
                                                         "boe",
                                                         "doue",
                                                         "diario oficial",
                                                         "official journal",
                                                         "journal officiel",
                                                         "gazzetta",
                                                         "bundesgesetzblatt",
                                                         "founded",
                                                         "fundada",
                                                         "fundado",
                                                         "constituida",
                                                         "constituido",
                                                         "constituee",
                                                         "fondee",
                                                         "costituita",
                                                         "gegrundet",
                                                         "grundad",
                                                         "incorporated",
                                                         "registered",
                                                         "inscrita",
                                                         "since ",
                                                         "desde ",
                                                         "depuis",
                                                         "seit ",
                                                         "sedan ",
                                                         "dal "};

std::string_view stripTrailingDots(std::string_view s) {
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

// The birth cues folded, in two groups: cues of more than five code points
// are found anywhere in a window, shorter ones (less their trailing dots) only
// as whole tokens. Each group is indexed by its cues' first bytes (and the
// long ones by their second bytes too), so a window byte that opens no cue
// costs one look-up.
// The first letters of the birth cues, which the cue scan looks for sixteen
// bytes at a time.
constexpr char kCueOpens[] = "bdfgjn";

struct DOBCues {
  std::vector<std::string> all;  // every cue folded, in order
  std::vector<std::string> longCues, shortCues;
  std::array<uint32_t, 256> longFirst{}, longSecond{}, shortFirst{}, shortSecond{};
  std::array<bool, 256> opens{};  // the first bytes of both groups, in either case
};

const DOBCues& dobCues() {
  static const DOBCues* cues = [] {
    auto* out = new DOBCues;
    for (std::string_view cue : kDOBCues) {
      std::string f = foldLower(cue);
      out->all.push_back(f);
      const bool isShort = base::utf8::Length(f) <= 5;
      auto& group = isShort ? out->shortCues : out->longCues;
      std::string key = isShort ? std::string(stripTrailingDots(f)) : f;
      if (group.size() == 32) std::abort();  // a cue's bit must fit the masks
      const uint32_t bit = uint32_t{1} << group.size();
      const auto byte = [&](size_t i) { return static_cast<unsigned char>(key[i]); };
      if (std::string_view(kCueOpens).find(key[0]) == std::string_view::npos) std::abort();
      for (size_t c = 0; c < out->opens.size(); ++c) {
        if (kAsciiLowerBytes[c] == byte(0)) out->opens[c] = true;
      }
      if (isShort) {
        // Short cues are found only where a token opens at an ASCII byte;
        // both scans look them up by two bytes.
        if (byte(0) >= 0x80 || key.size() < 2) std::abort();
        out->shortFirst[byte(0)] |= bit;
        out->shortSecond[byte(1)] |= bit;
      } else {
        out->longFirst[byte(0)] |= bit;
        out->longSecond[byte(1)] |= bit;  // long cues have at least six bytes
      }
      group.push_back(std::move(key));
    }
    return out;
  }();
  return *cues;
}

// Whether f holds the folded cue at i, its ASCII capitals read as lower case.
bool cueAt(std::string_view f, size_t i, std::string_view cue) {
  if (f.size() - i < cue.size()) return false;
  for (size_t k = 0; k < cue.size(); ++k) {
    if (kAsciiLowerBytes[static_cast<unsigned char>(f[i + k])] !=
        static_cast<unsigned char>(cue[k])) {
      return false;
    }
  }
  return true;
}

// The cues of mask (bits of group) one of which, compared against f at i,
// may match.
bool anyCueAt(std::string_view f, size_t i, uint32_t mask, const std::vector<std::string>& group) {
  for (; mask != 0; mask &= mask - 1) {
    if (cueAt(f, i, group[std::countr_zero(mask)])) return true;
  }
  return false;
}

// The shapes ParseDate accepts that name a month; numericDateShape tests the
// others.
const std::vector<std::unique_ptr<RE2>>& monthDateShapes() {
  static const auto* shapes = [] {
    const std::string& alt = monthAlternation();
    auto* out = new std::vector<std::unique_ptr<RE2>>;
    for (const std::string& p : {
             R"((?i)^\d{1,2}(?:st|nd|rd|th|º|°|er)?\.?\s+(?:de\s+|d'|of\s+)?(?:)" + alt +
                 R"()\.?,?\s+(?:de\s+|of\s+)?\d{4}$)",
             R"((?i)^(?:)" + alt + R"()\.?\s+\d{1,2}(?:st|nd|rd|th)?,?\s+\d{4}$)",
             R"((?i)^(?:)" + alt + R"()\.?\s+(?:de\s+|of\s+)?\d{4}$)",
         }) {
      out->push_back(std::make_unique<RE2>(p, wideOptions()));
    }
    return out;
  }();
  return *shapes;
}

bool dateSeparator(char c) { return c == '/' || c == '.' || c == '-'; }

// The numbers of a text that is exactly three runs of one to four digits
// split by single date separators, as every numeric date is.
struct NumericRuns {
  std::array<long long, 3> value{};
  std::array<size_t, 3> length{};
  std::array<char, 2> separator{};
};

std::optional<NumericRuns> numericRuns(std::string_view s) {
  NumericRuns r;
  size_t i = 0;
  for (size_t k = 0; k < 3; ++k) {
    const size_t from = i;
    long long v = 0;
    while (i < s.size() && i - from < 4 && isDigit(s[i])) v = v * 10 + (s[i++] - '0');
    if (i == from) return std::nullopt;
    r.value[k] = v, r.length[k] = i - from;
    if (k < 2) {
      if (i == s.size() || !dateSeparator(s[i])) return std::nullopt;
      r.separator[k] = s[i++];
    }
  }
  if (i != s.size()) return std::nullopt;
  return r;
}

// Whether the runs are one of the numeric shapes ParseDate accepts:
// ^\d{1,2}[/.\-]\d{1,2}[/.\-]\d{4}$, ^\d{1,2}/\d{1,2}/\d{2}$ or
// ^\d{4}[/.\-]\d{1,2}[/.\-]\d{1,2}$ (RE2's $ is the text's end).
bool numericDateShape(const NumericRuns& r) {
  const auto dayOrMonth = [](size_t n) { return n == 1 || n == 2; };
  const auto& run = r.length;
  return (dayOrMonth(run[0]) && dayOrMonth(run[1]) &&
          (run[2] == 4 || (run[2] == 2 && r.separator[0] == '/' && r.separator[1] == '/'))) ||
         (run[0] == 4 && dayOrMonth(run[1]) && dayOrMonth(run[2]));
}

// Month keys longest first (then alphabetically), so the first hit is the answer.
const std::vector<std::pair<std::string, int>>& monthKeysLongestFirst() {
  static const auto* keys = [] {
    auto* out =
        new std::vector<std::pair<std::string, int>>(monthNumbers().begin(), monthNumbers().end());
    std::sort(out->begin(), out->end(), [](const auto& a, const auto& b) {
      return a.first.size() != b.first.size() ? a.first.size() > b.first.size() : a.first < b.first;
    });
    return out;
  }();
  return *keys;
}

bool isLetterOrDigit(char32_t c) { return u_isalpha(c) || u_isdigit(c); }

// White space as ICU reads it; an ASCII byte is told without it (ICU's
// ASCII white space is isSpace's).
bool whiteSpaceAt(std::string_view s, bool last, size_t& len) {
  const auto c = static_cast<unsigned char>(last ? s.back() : s.front());
  if (c < 0x80) {
    len = 1;
    return isSpace(static_cast<char>(c));
  }
  const base::utf8::Rune r = last ? base::utf8::DecodeLast(s, s.size()) : base::utf8::Decode(s, 0);
  len = r.len;
  return u_isUWhiteSpace(r.cp);
}

std::string_view trimSpace(std::string_view s) {
  size_t len = 0;
  while (!s.empty() && whiteSpaceAt(s, false, len)) s.remove_prefix(len);
  while (!s.empty() && whiteSpaceAt(s, true, len)) s.remove_suffix(len);
  return s;
}

// Calls f(groups) for every match of re in text, in the order and with the
// spans of a search of the whole text, reading only the windows: sorted,
// disjoint ranges that hold every match re has in text.
template <class F>
void forEachMatchIn(const RE2& re, std::string_view text, std::span<const TextRange> windows,
                    F&& f) {
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<StringPiece> m(n);
  lite::forEachMatchIn(text, windows, re, m.data(), n, EmptyStep::Rune, [&] { f(m); });
}

// Where a day of one or two digits, perhaps with a comma, that ends at i
// starts; it stands after a blank at or after floor. npos when there is none.
size_t dayEndingAt(std::string_view text, size_t i, size_t floor) {
  if (i > floor && text[i - 1] == ',') --i;
  size_t d = i;
  while (d > floor && i - d < 3 && isDigit(text[d - 1])) --d;
  if (d == i || i - d > 2 || d == floor || !isReSpace(text[d - 1])) return std::string_view::npos;
  return d;
}

// The month-day-year shape: a month group after a non-letter (or the text's
// start), blanks, a day, an optional comma, blanks and a year.
const std::string& monthDayYear() {
  static const std::string p =
      std::string(kNonLetterLead) + std::string(kMonthGroup) + R"(\s+\d{1,2},?\s+\d{4}\b)";
  return p;
}

// The steps of each shape's widened expression, read by hand
// (DateShape.AnswersAsItsExpression holds them to the expressions).
DateStep dot() { return maybe({{"."}}); }
DateStep separatorStep() { return oneOf({{"-"}, {"/"}, {"."}}); }

std::vector<DateStep> monthDayYearSteps() {
  return {lead(),         group(),   dot(),        blanks(1), digits(1, 2),
          maybe({{","}}), blanks(1), digits(4, 4), bound()};
}

// How shapes that open with a day number begin.
constexpr std::string_view kDayLead = R"((?i)\b\d)";

bool dayLed(std::string_view pattern) { return pattern.starts_with(kDayLead); }

// The run of digits a day-led shape opens with, from its \d{a} or \d{a,b};
// what follows it in each such shape is no digit, so a run of another length
// starts no match. rest is the pattern after the count.
DateShape::DayRun readDayRun(std::string_view pattern, std::string_view* rest) {
  std::string_view p = pattern.substr(kDayLead.size());
  DateShape::DayRun run;
  if (p.starts_with('{')) {
    size_t i = 1;
    auto number = [&] {
      size_t n = 0;
      for (; i < p.size() && isDigit(p[i]); ++i) n = n * 10 + static_cast<size_t>(p[i] - '0');
      return n;
    };
    run.min = number();
    run.max = i < p.size() && p[i] == ',' ? (++i, number()) : run.min;
    p.remove_prefix(std::min(i + 1, p.size()));  // and the closing brace
  }
  *rest = p;
  return run;
}

// The month-year range: a month group after a non-letter (or the text's
// start), blanks, a year, a dash, a month group, blanks and a year.
const std::string& monthYearRange() {
  static const std::string p = std::string(kNonLetterLead) + std::string(kMonthGroup) +
                               R"(\s+\d{4}\s*[-–—]\s*)" + std::string(kMonthGroup) +
                               R"(\s+\d{4}\b)";
  return p;
}

std::vector<DateStep> monthYearRangeSteps() {
  return {
      lead(),    group(), dot(), blanks(1), digits(4, 4), blanks(0), oneOf({{"-"}, {"–"}, {"—"}}),
      blanks(0), group(), dot(), blanks(1), digits(4, 4), bound()};
}

// Places where a match of the shape may start within w, in order, for the
// shapes whose starts are known:
//  - Shapes that open with a day number (\b\d): the digits that open words,
//    in runs of the shape's length.
//  - The month-day-year shape and the month-year range: walking back from
//    each year after a blank (the range's first year, before its dash) over
//    the day and the month, the character before the month (or the text's
//    start). Any code point other than ASCII may be a letter there or not,
//    so each place it leaves open is a start.
void startsIn(const std::optional<DateShape::DayRun>& day, bool range, std::string_view text,
              TextRange w, std::vector<size_t>& starts) {
  starts.clear();
  if (day) {
    // The run of digits within the window: the match cannot read past it,
    // and what follows the run within the window opens the rest.
    forEachWordDigitRun(text, w.start, w.end, [&](size_t p, size_t q) {
      if (q - p < day->min || q - p > day->max) return;
      if (day->next && (q == w.end || !(*day->next)[static_cast<unsigned char>(text[q])])) {
        return;
      }
      starts.push_back(p);
    });
    return;
  }
  auto blanksBack = [&](size_t i) {
    while (i > w.start && isReSpace(text[i - 1])) --i;
    return i;
  };
  forEachWordDigitRun(text, w.start + 1, w.end, [&](size_t y, size_t next) {
    // A year: four digits after a blank, then no word byte.
    if (next - y != 4 || !isReSpace(text[y - 1]) || (next < text.size() && isReWord(text[next]))) {
      return;
    }
    size_t d = y;
    if (range) {
      // The first year of a range: a dash follows, after blanks.
      size_t k = y + 4;
      while (k < w.end && isReSpace(text[k])) ++k;
      const std::string_view rest = text.substr(k, w.end - k);
      if (!rest.starts_with('-') && !rest.starts_with("–") && !rest.starts_with("—")) return;
    } else {
      // The day before the year.
      d = dayEndingAt(text, blanksBack(y), w.start);
      if (d == std::string_view::npos) return;
    }
    size_t e = blanksBack(d);
    if (e == d) return;
    if (e > w.start && text[e - 1] == '.') --e;
    // The month group: 3 to 10 code points, each of which may be a letter.
    size_t q = e;
    for (int cps = 1; cps <= 10 && q > w.start; ++cps) {
      const auto c = static_cast<unsigned char>(text[q - 1]);
      if (c < 0x80 && !isAsciiLetter(text[q - 1])) break;
      q = base::utf8::CharStartAtOrBefore(text, q - 1);
      if (q < w.start) break;
      if (cps < 3) continue;
      if (q == 0) starts.push_back(0);  // the text's start
      // The character before: one byte, or up to four past ASCII, which RE2
      // reads as one character even when ill-formed (a surrogate): each
      // of them may open the match.
      size_t p = q;
      if (p > w.start) --p;
      while (p > w.start && q - p < 4 && static_cast<unsigned char>(text[p]) >= 0x80 &&
             static_cast<unsigned char>(text[p - 1]) >= 0x80) {
        --p;
      }
      for (; p < q; ++p) {
        if (!isAsciiLetter(text[p])) starts.push_back(p);
      }
    }
  });
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
}

// forEachMatchIn of the shape's exact(), tried anchored at the places where
// its matches may start when those are known (startsIn): the same matches,
// and RE2 never needs the reverse program it builds on an unanchored search's
// first match to find where it starts (slow to build for the month group).
template <class F>
void forEachWindowedMatch(const DateShape& shape, std::string_view text,
                          std::span<const TextRange> windows, F&& f) {
  const std::optional<DateShape::DayRun>& day = shape.dayRun();
  const bool range = !day && shape.pattern() == monthYearRange();
  if (!day && !range && shape.pattern() != monthDayYear()) {
    forEachMatchIn(shape.exact(), text, windows, std::forward<F>(f));
    return;
  }
  std::vector<size_t> starts;
  std::vector<StringPiece> m;
  const StringPiece input(text.data(), text.size());
  size_t pos = 0;
  for (const TextRange& w : windows) {
    startsIn(day, range, text, w, starts);
    for (size_t p : starts) {
      if (p < pos || !shape.MatchAt(input, p, w.end, m)) continue;
      f(m);
      pos = p + m[0].size();  // never empty
    }
  }
}

// Bytes other than blanks that a windowed shape's match may hold before its
// year, or after the dash of a range: at most 53 (a month group is ten
// letters of up to four bytes), with room to spare.
constexpr int kAroundYear = 64;

void addWindow(std::vector<TextRange>& windows, size_t start, size_t end) {
  if (!windows.empty() && start <= windows.back().end) {
    windows.back().end = std::max(windows.back().end, end);
  } else {
    windows.push_back({start, end});
  }
}

// The high bit of each byte of w that is zero, and of no other.
uint64_t zeroBytes(uint64_t w) {
  constexpr uint64_t kLow7 = kEachByte * 0x7f;
  return ~(((w & kLow7) + kLow7) | w | kLow7);
}

// How many of the eight bytes at p are not blanks (\s: the space, and 0x09
// to 0x0D less 0x0B).
inline int nonBlanksOfEight(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  constexpr uint64_t kHigh = kEachByte * 0x80, kLow7 = kEachByte * 0x7f;
  // The high bit of each byte below 0x0E, and of each below 0x09.
  const uint64_t low7 = w & kLow7, ascii = ~w & kHigh;
  const uint64_t below0E = ~(low7 + kEachByte * (0x80 - 0x0E)) & ascii;
  const uint64_t below09 = ~(low7 + kEachByte * (0x80 - 0x09)) & ascii;
  const uint64_t blanks =
      zeroBytes(w ^ (kEachByte * ' ')) | (below0E & ~below09 & ~zeroBytes(w ^ (kEachByte * 0x0B)));
  return 8 - static_cast<int>(((blanks >> 7) * kEachByte) >> 56);
}

int nonBlanksOf64(const char* p) { return 64 - std::popcount(classBits64<ByteClass::Blank>(p)); }

}  // namespace

size_t backOver(std::string_view text, size_t pos, int n, size_t floor) {
  if (pos <= floor) return pos;                             // nothing to walk over
  if (pos - floor <= static_cast<size_t>(n)) return floor;  // too few bytes to stop earlier
  // Sixty-four bytes at a time, then eight, while all of them are walked over.
  for (int k; pos - floor >= 64 && (k = nonBlanksOf64(text.data() + pos - 64)) <= n;) {
    n -= k, pos -= 64;
  }
  for (int k; pos - floor >= 8 && (k = nonBlanksOfEight(text.data() + pos - 8)) <= n;) {
    n -= k, pos -= 8;
  }
  while (pos > floor && (isReSpace(text[pos - 1]) || n-- > 0)) --pos;
  return pos;
}

namespace {

// A window from the first position before pos with at most n bytes other
// than blanks, to end: the walk back stops where the last window ends, since
// the two are merged anyway.
void addWindowBack(std::vector<TextRange>& windows, std::string_view text, size_t pos, int n,
                   size_t end) {
  const size_t floor = windows.empty() ? 0 : windows.back().end;
  addWindow(windows, backOver(text, pos, n, floor), end);
}

}  // namespace

size_t forwardOver(std::string_view text, size_t pos, int n) {
  for (int k; pos + 64 <= text.size() && (k = nonBlanksOf64(text.data() + pos)) <= n;) {
    n -= k, pos += 64;
  }
  for (int k; pos + 8 <= text.size() && (k = nonBlanksOfEight(text.data() + pos)) <= n;) {
    n -= k, pos += 8;
  }
  while (pos < text.size() && (isReSpace(text[pos]) || n-- > 0)) ++pos;
  return pos;
}

namespace {

bool calendarOK(const DateParts& d) {
  return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= daysInMonth(d.year, d.month);
}

// Lines of the text, found by looking for line feeds around a date; each
// line's ends and answers are kept in one entry, so a long line is looked at
// once however many dates in a row it holds. The line of a date is kept
// only until the next date's, unless a later line looks back at it: most
// lines are asked for once and cost no entry.
class Lines {
 public:
  struct Line {
    size_t start, end;     // end before its line feed
    int8_t tableRow = -1;  // -1 until asked
    int8_t cue = -1;       // likewise
  };

  explicit Lines(std::string_view text) : text_(text) {}

  // The line of a date at pos.
  Line& lineOf(size_t pos) {
    if (date_ && date_->start <= pos && pos <= date_->end) return *date_;
    const size_t end = lineEnd(text_, pos);
    if (const auto it = lines_.find(end); it != lines_.end()) return it->second;
    return date_.emplace(Line{startOf(pos), end});
  }

  // The line before one that starts after the text's start.
  Line& lineBefore(const Line& line) {
    const size_t end = line.start - 1;  // its line feed
    auto [it, fresh] = lines_.try_emplace(end, Line{0, end});
    if (fresh) it->second.start = startOf(end);
    return it->second;
  }

 private:
  // Just past the last line feed before pos, or the text's start.
  size_t startOf(size_t pos) const {
    pos = std::min(pos, text_.size());
    const void* lf = pos == 0 ? nullptr : memrchr(text_.data(), '\n', pos);
    return lf == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(lf) - text_.data()) + 1;
  }

  std::string_view text_;
  std::optional<Line> date_;                // the line of the date asked last
  std::unordered_map<size_t, Line> lines_;  // by their ends
};

bool containsAnyCue(std::string_view folded) {
  for (const std::string& cue : dobCues().all) {
    if (folded.find(cue) != std::string_view::npos) return true;
  }
  return false;
}

// Where the last match ends of a search, left to right, for
// \d{1,4}[/.\-]\d{1,2}[/.\-]\d{2,4}: 0 without one. A count followed by a
// separator must take the whole run of digits it stands in, so a match
// opens at the last four digits of a run (or from the search's start) when
// the separators and runs after it fit, and its last count takes up to four.
size_t lastNumericShapeEnd(std::string_view s) {
  const auto runEnd = [&](size_t i) {
    while (i < s.size() && isDigit(s[i])) ++i;
    return i;
  };
  size_t cut = 0;
  for (size_t r = digitAtOrAfter(s, 0); r < s.size(); r = digitAtOrAfter(s, r)) {
    const size_t e1 = runEnd(r);
    r = e1;
    if (e1 == s.size() || !dateSeparator(s[e1])) continue;
    const size_t e2 = runEnd(e1 + 1);
    if (e2 - (e1 + 1) < 1 || e2 - (e1 + 1) > 2 || e2 == s.size() || !dateSeparator(s[e2])) continue;
    const size_t e3 = runEnd(e2 + 1);
    if (e3 - (e2 + 1) < 2) continue;
    // A match ends here; the search goes on from its end, perhaps within a
    // run of digits.
    r = cut = e2 + 1 + std::min<size_t>(e3 - (e2 + 1), 4);
  }
  return cut;
}

std::string_view dobWindow(std::string_view window) {
  return window.substr(lastNumericShapeEnd(window));
}

// A token of the folded window: letters, digits and dots.
bool tokenPart(std::string_view f, size_t i, size_t& len) {
  const auto c = static_cast<unsigned char>(f[i]);
  if (c < 0x80) {
    len = 1;
    return c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  const auto r = base::utf8::Decode(f, i);
  len = r.len;
  return isLetterOrDigit(r.cp);
}

// Whether the character that ends at i (an ASCII byte), as a walk from the
// text's start reads it, is a token part. The walk lands on every byte that
// is no continuation byte, and reads one that opens no well-formed
// character, and each stray continuation byte, as a character of its own
// that is no letter.
bool tokenPartBefore(std::string_view f, size_t i) {
  size_t len = 1;
  if (static_cast<unsigned char>(f[i - 1]) < 0x80) return tokenPart(f, i - 1, len);
  for (size_t j = i; j-- > 0 && i - j <= 4;) {
    if ((static_cast<unsigned char>(f[j]) & 0xC0) == 0x80) continue;
    const base::utf8::Rune r = base::utf8::Decode(f, j);
    return j + r.len == i && isLetterOrDigit(r.cp);
  }
  return false;
}

// Whether a short cue of mask (bits of group) is the token that opens at i,
// less its trailing dots.
bool shortCueAt(std::string_view f, size_t i, uint32_t mask,
                const std::vector<std::string>& group) {
  for (; mask != 0; mask &= mask - 1) {
    const std::string& cue = group[std::countr_zero(mask)];
    if (!cueAt(f, i, cue)) continue;
    size_t end = i + cue.size(), len = 1;
    while (end < f.size() && f[end] == '.') ++end;
    if (end == f.size() || !tokenPart(f, end, len)) return true;
  }
  return false;
}

// Whether a birth cue opens at i of f: a long one, or, where a token may
// open (tokenStart()), a short one that is the token, less its trailing
// dots. Every cue has two bytes or more: both groups are looked up by the
// first two.
template <class TokenStart>
[[gnu::always_inline]] inline bool cueOpensAt(const DOBCues& cues, std::string_view f, size_t i,
                                              TokenStart&& tokenStart) {
  if (i + 1 == f.size()) return false;
  const unsigned char a = kAsciiLowerBytes[static_cast<unsigned char>(f[i])],
                      b = kAsciiLowerBytes[static_cast<unsigned char>(f[i + 1])];
  const uint32_t longs = cues.longFirst[a] & cues.longSecond[b];
  if (longs != 0 && anyCueAt(f, i, longs, cues.longCues)) return true;
  const uint32_t shorts = cues.shortFirst[a] & cues.shortSecond[b];
  return shorts != 0 && tokenStart() && shortCueAt(f, i, shorts, cues.shortCues);
}

// Whether opens(i) holds at one of the bytes of text[from, to) a cue may
// open at, looked for sixteen bytes at a time where the text has them.
template <class Opens>
bool anyCueOpens(const DOBCues& cues, std::string_view text, size_t from, size_t to,
                 Opens&& opens) {
  size_t i = from;
  for (; i < to && i + 16 <= text.size(); i += 16) {
    unsigned at = letterBits16(text.data() + i, kCueOpens);
    if (to - i < 16) at &= (1u << (to - i)) - 1;
    for (; at != 0; at &= at - 1) {
      if (opens(i + static_cast<size_t>(std::countr_zero(at)))) return true;
    }
  }
  for (; i < to; ++i) {
    if (cues.opens[static_cast<unsigned char>(text[i])] && opens(i)) return true;
  }
  return false;
}

}  // namespace

bool dobCueIn(std::string_view window, std::string& folded) {
  // An ASCII window folds to its lower case: it is read as it stands, each
  // byte lowered as it is compared.
  std::string_view f = dobWindow(window);
  if (!isAscii(f)) {
    foldLowerInto(f, folded);
    f = folded;
  }
  const DOBCues& cues = dobCues();
  return anyCueOpens(cues, f, 0, f.size(), [&](size_t i) {
    return cueOpensAt(cues, f, i, [&] { return i == 0 || !tokenPartBefore(f, i); });
  });
}

namespace {

// Whether text[from, to), ASCII and read in either case, may hold a birth
// cue where a window that holds those bytes as one of its pieces does: a
// short cue counts where a token may open in the window, at the piece's
// start, after a byte that is no token part, or after a digit (the window
// is read from the end of its last numeric date on).
bool holdsCueBytes(std::string_view text, size_t from, size_t to) {
  const DOBCues& cues = dobCues();
  const std::string_view f = text.substr(0, to);
  return anyCueOpens(cues, text, from, to, [&](size_t i) {
    return cueOpensAt(cues, f, i,
                      [&] { return i == from || !tokenPartBefore(f, i) || isDigit(f[i - 1]); });
  });
}

// Whether the context window at p surely holds no birth cue, told without
// building it: its line head and its last words are ASCII, so that the
// window holds their bytes as they stand, and neither holds a cue as the
// window would read it. The window's line starts at line, no earlier than floor.
bool cueFreeWindow(std::string_view text, size_t p, size_t line, size_t floor) {
  const size_t head = line + std::min(kWindowHeadBytes, p - line);
  if (!isAscii(text.substr(line, head - line))) return false;
  const std::optional<windowWords> words =
      lastWordsByMask(text.substr(0, p), p, floor, kWindowWords);
  if (!words || words->wide != 0) return false;
  // Words that end within the head (or before it) are read with it, the
  // bytes of both once; past it, the head's end parts the two.
  if (words->to <= head) return !holdsCueBytes(text, std::min(line, words->from), head);
  return !holdsCueBytes(text, line, head) && !holdsCueBytes(text, words->from, words->to);
}

}  // namespace

bool dobContextAt(std::string_view text, size_t pos, size_t lineStart, std::string& window,
                  std::string& folded) {
  const size_t p = std::min(pos, text.size());
  const size_t floor = p > kWindowLookBack ? p - kWindowLookBack : 0;
  const size_t line = std::max(lineStart, floor);
  if (cueFreeWindow(text, p, line, floor)) return false;
  contextWindowInto(text, static_cast<int64_t>(pos), line, window);
  return dobCueIn(window, folded);
}

namespace {

bool dobColumn(std::string_view text, size_t a, Lines& lines) {
  auto textOf = [&](const Lines::Line& l) { return text.substr(l.start, l.end - l.start); };
  auto rowAt = [&](Lines::Line& l) {
    if (l.tableRow < 0) l.tableRow = tableRowShaped(textOf(l));
    return l.tableRow != 0;
  };
  Lines::Line* at = &lines.lineOf(a);
  if (!rowAt(*at)) return false;
  for (int n = 0; n < 30 && at->start > 0; ++n) {
    Lines::Line& before = lines.lineBefore(*at);
    const std::string_view line = textOf(before);
    if (before.cue < 0) before.cue = containsAnyCue(foldLower(line));
    if (before.cue != 0) return rowAt(before);
    const std::string_view trimmed = trimSpace(line);
    if (!rowAt(before) && !trimmed.empty() && trimmed.front() != '-') return false;
    at = &before;
  }
  return false;
}

bool legalDateCue(std::string_view text, size_t a) {
  const size_t from = base::utf8::CharStartAtOrBefore(text, a >= 80 ? a - 80 : 0);
  const std::string folded = " " + foldLower(text.substr(from, a - from));
  for (std::string_view cue : kLegalCues) {
    if (folded.find(cue) != std::string::npos) return true;
  }
  return false;
}

// The types and sources of the findings, each looked up in the label table
// once rather than at every finding.
struct DateLabels {
  Label dob{"DOB"}, other{"OTHER"};
  Label date{"date"}, column{"date:column"}, old{"date:old"}, range{"date:range"},
      bornYear{"date:born_year"};
};

const DateLabels& dateLabels() {
  static const DateLabels labels;
  return labels;
}

Finding makeFinding(std::string_view text, size_t start, size_t end, const Label& type,
                    double score, const Label& source) {
  Finding f;
  f.Type = type;
  f.Start = static_cast<int64_t>(start);
  f.End = static_cast<int64_t>(end);
  f.Text = std::string(text.substr(start, end - start));
  f.Score = score;
  f.Source = source;
  return f;
}

}  // namespace

namespace {

// Whether the eight bytes at i hold no column separator and no blank followed
// by a blank (the ninth byte at i + 8 read for that).
bool noSeparatorIn(std::string_view line, size_t i) {
  uint64_t w, next;
  std::memcpy(&w, line.data() + i, 8);
  std::memcpy(&next, line.data() + i + 1, 8);
  if (hasByte(w, '\t') || hasByte(w, '|') || hasByte(w, ';')) return false;
  return (zeroBytes(w ^ (kEachByte * ' ')) & zeroBytes(next ^ (kEachByte * ' '))) == 0;
}

#ifdef __SSE2__
// noSeparatorIn for the sixteen bytes at i (the seventeenth read too).
bool noSeparatorIn16(std::string_view line, size_t i) {
  const __m128i v = load16(line.data() + i), next = load16(line.data() + i + 1);
  const auto is = [](__m128i w, char c) { return _mm_cmpeq_epi8(w, _mm_set1_epi8(c)); };
  const __m128i separator =
      _mm_or_si128(_mm_or_si128(is(v, '\t'), is(v, '|')),
                   _mm_or_si128(is(v, ';'), _mm_and_si128(is(v, ' '), is(next, ' '))));
  return byteBits(separator) == 0;
}
#endif

}  // namespace

bool tableRowShaped(std::string_view line) {
  line = trimSpace(line);
  int count = 0;
  for (size_t i = 0; i < line.size() && count < 2; ++i) {
    // Sixteen, then eight bytes at a time where they cannot count.
#ifdef __SSE2__
    while (i + 17 <= line.size() && noSeparatorIn16(line, i)) i += 16;
#endif
    while (i + 9 <= line.size() && noSeparatorIn(line, i)) i += 8;
    if (i >= line.size()) break;
    const char c = line[i];
    if (c == '\t' || c == '|' || c == ';') {
      ++count;
    } else if (c == ' ' && i + 1 < line.size() && line[i + 1] == ' ') {
      ++count;
      while (i + 1 < line.size() && line[i + 1] == ' ') ++i;
    }
  }
  return count >= 2;
}

int LocalYear(const base::Clock& clock) {
  const std::time_t t = static_cast<std::time_t>(clock.Now().UnixMillis() / 1000);
  // localtime_r costs hundreds of instructions, and every date parsed asks:
  // the year of the last second read is kept.
  thread_local std::optional<std::pair<std::time_t, int>> last;
  if (last && last->first == t) return last->second;
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return clock.Now().Year();
  last.emplace(t, tm.tm_year + 1900);
  return last->second;
}

size_t digitAtOrAfter(std::string_view text, size_t from) {
#ifdef __SSE2__
  for (; from + 16 <= text.size(); from += 16) {
    const unsigned digits = byteBits(bytesIn(load16(text.data() + from), '0', '9'));
    if (digits != 0) return from + static_cast<size_t>(std::countr_zero(digits));
  }
#endif
  return nextDigit(text, from);
}

size_t lineEnd(std::string_view text, size_t pos) {
  if (pos >= text.size()) return text.size();
  const size_t i = text.find('\n', pos);
  return i == std::string_view::npos ? text.size() : i;
}

namespace {

// Calls f(n) for each number of the text in order, as splitNums lists them.
template <class F>
void forEachNum(std::string_view text, F&& f) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i - start > kMaxNumDigits) {
      f(kHuge);
      continue;
    }
    long long v = 0;
    for (size_t k = start; k < i; ++k) v = v * 10 + (text[k] - '0');
    f(v);
  }
}

// The month keys by their first two bytes (lower-case ASCII letters, as all
// of them are), each bucket in the order of monthKeysLongestFirst.
struct MonthKeyIndex {
  std::array<std::vector<const std::pair<std::string, int>*>, 26 * 26> byPair;
  static int pair(std::string_view s, size_t i) {
    const auto a = static_cast<unsigned char>(s[i] - 'a'),
               b = static_cast<unsigned char>(s[i + 1] - 'a');
    return a < 26 && b < 26 ? a * 26 + b : -1;
  }
};

const MonthKeyIndex& monthKeyIndex() {
  static const auto* index = [] {
    auto* out = new MonthKeyIndex;
    for (const auto& key : monthKeysLongestFirst()) {
      const int p = key.first.size() >= 2 ? MonthKeyIndex::pair(key.first, 0) : -1;
      if (p < 0) std::abort();  // every key is two lower-case letters or more
      out->byPair[static_cast<size_t>(p)].push_back(&key);
    }
    return out;
  }();
  return *index;
}

}  // namespace

std::vector<long long> splitNums(std::string_view text) {
  std::vector<long long> out;
  forEachNum(text, [&](long long n) { out.push_back(n); });
  return out;
}

std::pair<std::string_view, int> findMonthName(std::string_view folded) {
  // The first key of monthKeysLongestFirst that occurs: of the keys found at
  // each position, the one that comes first in that order.
  const std::pair<std::string, int>* best = nullptr;
  const MonthKeyIndex& index = monthKeyIndex();
  for (size_t i = 0; i + 1 < folded.size(); ++i) {
    const int p = MonthKeyIndex::pair(folded, i);
    if (p < 0) continue;
    for (const auto* key : index.byPair[static_cast<size_t>(p)]) {
      if (best != nullptr && key >= best) break;  // the bucket is in order
      if (folded.substr(i).starts_with(key->first)) best = key;
    }
  }
  if (best == nullptr) return {"", 0};
  return {best->first, best->second};
}

bool isMonthWord(std::string_view word) {
  if (!word.empty() && word.back() == '.') word.remove_suffix(1);
  if (!isAscii(word)) return monthNumberOf(foldLower(word)) > 0;
  // An ASCII word folds to its lower case: it is compared with the keys of
  // its first two letters, without a fold or a hash.
  const auto lower = [](char c) {
    return static_cast<char>(kAsciiLowerBytes[static_cast<unsigned char>(c)]);
  };
  if (word.size() < 2) return false;  // every key has two letters or more
  const char head[2] = {lower(word[0]), lower(word[1])};
  const int p = MonthKeyIndex::pair(std::string_view(head, 2), 0);
  if (p < 0) return false;
  for (const auto* key : monthKeyIndex().byPair[static_cast<size_t>(p)]) {
    if (key->first.size() == word.size() &&
        std::equal(word.begin(), word.end(), key->first.begin(),
                   [&](char w, char k) { return lower(w) == k; })) {
      return key->second > 0;
    }
  }
  return false;
}

namespace {

// Month names are letters: a text without an ASCII letter or a non-ASCII
// byte names no month.
bool mayNameMonth(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// A date of three numbers, the year first or last.
std::optional<DateParts> numericPartsOf(const std::array<long long, 3>& nums, int clockYear) {
  for (long long n : nums) {
    if (n > std::numeric_limits<int>::max()) return std::nullopt;
  }
  const int first = static_cast<int>(nums[0]), second = static_cast<int>(nums[1]);
  int year = static_cast<int>(nums[2]);
  if (first >= 1000) return DateParts{first, second, year};
  if (year < 100) year = clockYear < 2000 + year ? 1900 + year : 2000 + year;
  if (first >= 1 && first <= 31 && second >= 1 && second <= 12)
    return DateParts{year, second, first};
  if (first >= 1 && first <= 12 && second >= 1 && second <= 31)
    return DateParts{year, first, second};
  return std::nullopt;
}

// parseDateParts of a text that names no month: three numbers.
std::optional<DateParts> numericParts(std::string_view text, int clockYear) {
  std::array<long long, 3> nums{};
  size_t count = 0;
  forEachNum(text, [&](long long n) {
    if (count < nums.size()) nums[count] = n;
    ++count;
  });
  if (count != nums.size()) return std::nullopt;
  return numericPartsOf(nums, clockYear);
}

}  // namespace

std::optional<DateParts> parseDateParts(std::string_view text, int clockYear) {
  std::string folded = mayNameMonth(text) ? foldLower(text) : std::string();
  const auto [name, month] =
      folded.empty() ? std::pair<std::string_view, int>{"", 0} : findMonthName(folded);
  if (month > 0) {
    folded.replace(folded.find(name), name.size(), " ");
    std::optional<long long> year, day;
    forEachNum(folded, [&](long long n) {
      if (n >= 1000) {
        year = n;
      } else if (!day && n >= 1 && n <= 31) {
        day = n;
      }
    });
    if (!year || *year > std::numeric_limits<int>::max()) return std::nullopt;
    return DateParts{static_cast<int>(*year), month, static_cast<int>(day.value_or(1))};
  }
  return numericParts(text, clockYear);
}

std::optional<DateParts> ParseDate(std::string_view text, const base::Clock& clock) {
  const std::string_view trimmed = trimSpace(text);
  std::optional<DateParts> d;
  if (const auto runs = numericRuns(trimmed); runs && numericDateShape(*runs)) {
    // What parseDateParts makes of a text without letters, from the runs
    // already read; only a two-digit year asks the clock.
    d = numericPartsOf(runs->value, runs->value[2] < 100 ? LocalYear(clock) : 0);
  } else {
    // A month name needs letters; without one only the numeric shapes apply,
    // and the month shapes are not even compiled.
    if (!mayNameMonth(trimmed)) return std::nullopt;
    const StringPiece t(trimmed.data(), trimmed.size());
    const auto& shapes = monthDateShapes();
    if (std::none_of(shapes.begin(), shapes.end(),
                     [&](const auto& re) { return RE2::PartialMatch(t, *re); })) {
      return std::nullopt;
    }
    d = parseDateParts(trimmed, LocalYear(clock));
  }
  if (!d || d->year < 1000 || !calendarOK(*d)) return std::nullopt;
  return d;
}

std::optional<DateParts> ParseDate(std::string_view text) {
  return ParseDate(text, base::SystemClock());
}

bool IsDate(std::string_view text, const base::Clock& clock) {
  return ParseDate(text, clock).has_value();
}

bool IsDate(std::string_view text) { return ParseDate(text).has_value(); }

namespace {

// Whether the year after blanks at y may end a spaced-year shape. Before
// its blanks stands the end of a month name, "de", "of" or a birth word (an
// ASCII letter or a dot; a byte past ASCII may end a letter), or a day of
// one or two digits after a blank, perhaps with a comma.
bool mayCloseSpacedShape(std::string_view text, size_t y) {
  size_t k = y;
  while (k > 0 && isReSpace(text[k - 1])) --k;
  if (k == 0) return false;
  const auto c = static_cast<unsigned char>(text[k - 1]);
  if (c >= 0x80 || c == '.' || isAsciiLetter(text[k - 1])) return true;
  return dayEndingAt(text, k, 0) != std::string_view::npos;
}

// The bytes of the dash ([-–—]) that opens rest, or 0.
size_t dashLength(std::string_view rest) {
  return rest.starts_with('-') ? 1 : rest.starts_with("–") || rest.starts_with("—") ? 3 : 0;
}

// Whether what follows a range's dash at i may open the range's end: after
// blanks, a letter (a byte past ASCII may open one) or four digits and no
// word byte. An ISO date or a span of numbers has none.
bool opensRangeEnd(std::string_view text, size_t i) {
  while (i < text.size() && isReSpace(text[i])) ++i;
  if (i == text.size()) return false;
  if (static_cast<unsigned char>(text[i]) >= 0x80 || isAsciiLetter(text[i])) return true;
  size_t e = i;
  while (e < text.size() && e - i <= 4 && isDigit(text[e])) ++e;
  return e - i == 4 && (e == text.size() || !isReWord(text[e]));
}

}  // namespace

DateRecognizer::ShapeWindows DateRecognizer::shapeWindows(std::string_view text) {
  ShapeWindows w;
  forEachFourDigitRun(text, [&](size_t year) {
    const size_t i = year + 4;
    if (year > 0 && isReSpace(text[year - 1]) && (i == text.size() || !isReWord(text[i])) &&
        mayCloseSpacedShape(text, year)) {
      addWindowBack(w.spacedYear, text, year, kAroundYear, i);
    }
    size_t d = i;
    while (d < text.size() && isReSpace(text[d])) ++d;
    const size_t dash = dashLength(text.substr(d));
    if (dash > 0 && (year == 0 || !isReWord(text[year - 1])) && opensRangeEnd(text, d + dash)) {
      addWindowBack(w.yearDash, text, year, kAroundYear, forwardOver(text, d + dash, kAroundYear));
    }
  });
  w.birth = w.spacedYear;
  return w;
}

std::vector<std::pair<const DateShape*, const std::vector<TextRange>*>>
DateRecognizer::windowedShapes(const ShapeWindows& w) const {
  std::vector<std::pair<const DateShape*, const std::vector<TextRange>*>> out;
  for (const auto& [shape, windows] : windowed_) out.emplace_back(shape, &(w.*windows));
  return out;
}

const std::vector<TextRange>* DateRecognizer::windowsOf(const DateShape& shape,
                                                        const ShapeWindows& w) const {
  for (const auto& [s, windows] : windowed_) {
    if (s == &shape) return &(w.*windows);
  }
  return nullptr;
}

std::vector<const DateShape*> DateRecognizer::monthShapes() const {
  std::vector<const DateShape*> out = {&monthYRng_};
  for (const auto& shape : textual_) out.push_back(shape.get());
  return out;
}

DateShape::DateShape(std::string pattern, const RE2::Options& options, std::vector<DateStep> steps)
    : pattern_(std::move(pattern)),
      options_(options),
      wide_(
          [&] {
            std::string wide = pattern_;
            for (size_t at; (at = wide.find(kMonthGroup)) != std::string::npos;) {
              wide.replace(at, kMonthGroup.size(), kWideMonthGroup);
            }
            // The lead is read before the first month group: without one it
            // stays as it is.
            if (wide != pattern_ && wide.starts_with(kNonLetterLead)) {
              wide.replace(kNonLetterLead.size() - kNonLetter.size() - 1, kNonLetter.size(),
                           kNotAsciiLetter);
            }
            return wide;
          }(),
          options_),
      monthGroups_(wide_.pattern() != pattern_),
      nonLetterLead_(monthGroups_ && pattern_.starts_with(kNonLetterLead)),
      steps_(std::move(steps)) {
  prepareSteps(steps_);
  if (dayLed(pattern_)) {
    std::string_view rest;
    day_ = readDayRun(pattern_, &rest);
    day_->next = startBytes("(?i)" + std::string(rest));
  }
  builtIn(wide_);
  // Every capturing group must be a month group for MatchAt's length test.
  if (monthGroups_) {
    int count = 0;
    for (size_t at = 0; (at = pattern_.find(kMonthGroup, at)) != std::string::npos; ++at) ++count;
    if (count != groups()) std::abort();
  }
  if (groups() > kMaxStepGroups && !steps_.empty()) std::abort();
}

const RE2& DateShape::exact() const {
  if (!monthGroups_) return wide_;
  std::call_once(compiled_, [&] {
    exact_ = std::make_unique<RE2>(pattern_, options_);
    builtIn(*exact_);
  });
  return *exact_;
}

bool DateShape::MatchAt(const StringPiece& text, size_t pos, size_t end,
                        std::vector<StringPiece>& sub) const {
  const int n = groups() + 1;
  sub.resize(n);  // a no-op after the first call
  StringPiece* const m = sub.data();
  // The steps read only ASCII, where the widened match is the answer.
  if (!steps_.empty()) {
    const StepAnswer a = matchSteps(steps_, text, pos, end, m, n);
    if (a != StepAnswer::Unknown) return a == StepAnswer::Yes;
  }
  if (!wide_.Match(text, pos, end, RE2::ANCHOR_START, m, n)) return false;
  if (!monthGroups_) return true;
  const bool letters = std::all_of(m + 1, m + n, [](const StringPiece& g) {
    return allLetters(std::string_view(g.data(), g.size()));
  });
  // The character the lead took, if any, before the first group (there is
  // one: a shape with the lead has month groups).
  const std::string_view lead(m[0].data(), m[1].data() - m[0].data());
  const bool nonLetter = !nonLetterLead_ || isAscii(lead) || !allLetters(lead);
  return (letters && nonLetter) || exact().Match(text, pos, end, RE2::ANCHOR_START, m, n);
}

DateRecognizer::DateRecognizer(const base::Clock& clock)
    : clock_(&clock),
      numeric_(R"(\b\d{1,2}[/.\-]\d{1,2}[/.\-]\d{2,4}\b)"),
      iso_(R"(\b\d{4}-\d{2}-\d{2}\b)"),
      yearRange_(
          R"((?i)\b\d{4}\s*[-–—]\s*(?:\d{4}|present|actualidad|presente|aujourd'hui|oggi|heute)\b)",
          RE2::Options(),
          {bound(), digits(4, 4), blanks(0), oneOf({{"-"}, {"–"}, {"—"}}), blanks(0),
           oneOf({{"", false, 4},
                  {"present"},
                  {"actualidad"},
                  {"presente"},
                  {"aujourd'hui"},
                  {"oggi"},
                  {"heute"}}),
           bound()}),
      monthYRng_(monthYearRange(), wideOptions(), monthYearRangeSteps()),
      windowed_{{&monthYRng_, &ShapeWindows::yearDash}, {&yearRange_, &ShapeWindows::yearDash}} {
  const std::string m(kMonthGroup);
  // The first three shapes end at a year after a blank and may cross lines:
  // they are searched in the spaced-year windows.
  struct Textual {
    std::string pattern;
    bool spacedYear;
    std::vector<DateStep> steps;
  };
  const Textual shapes[] = {
      {R"((?i)\b\d{1,2}(?:st|nd|rd|th)?\s+(?:de\s+|d['’])?)" + m + R"(\s+(?:de\s+|of\s+)?\d{4}\b)",
       true,
       {bound(), digits(1, 2), maybe({{"st"}, {"nd"}, {"rd"}, {"th"}}), blanks(1),
        maybe({{"de", true}, {"d'"}, {"d’"}}), group(), dot(), blanks(1),
        maybe({{"de", true}, {"of", true}}), digits(4, 4), bound()}},
      {monthDayYear(), true, monthDayYearSteps()},
      {R"((?i)\b\d{1,2}\.\s?)" + m + R"(\s\d{4}\b)",
       true,
       {bound(), digits(1, 2), oneOf({{"."}}), blanks(0, 1), group(), dot(), blanks(1, 1),
        digits(4, 4), bound()}},
      {R"((?i)\b\d{1,2}[\-/.])" + m + R"([\-/.]\d{2,4}\b)",
       false,
       {bound(), digits(1, 2), separatorStep(), group(), dot(), separatorStep(), digits(2, 4),
        bound()}},
  };
  for (const auto& [p, spacedYear, steps] : shapes) {
    textual_.push_back(std::make_unique<DateShape>(p, wideOptions(), steps));
    if (spacedYear) windowed_.emplace_back(textual_.back().get(), &ShapeWindows::spacedYear);
  }
  windowed_.emplace_back(&bornYearShape(), &ShapeWindows::birth);  // its year follows a blank too
}

namespace {

// The bytes, in either case, that open a birth word of the born-year shape
// (born, geboren, née, nato, född, ...).
constexpr auto kBirthOpens = [] {
  std::array<bool, 256> opens{};
  for (unsigned char c : {'b', 'B', 'g', 'G', 'n', 'N', 'f', 'F'}) opens[c] = true;
  return opens;
}();

// Whether the window may hold a birth word of the born-year shape as a word:
// at the start of a word, "born" or "geboren", "n" before "a", "e" or a byte
// past ASCII ("né"), or "f" before one ("född"), in either case.
bool mayHoldBirthWord(std::string_view text, TextRange w) {
  const auto lower = [&](size_t i) {
    return i < w.end ? kAsciiLowerBytes[static_cast<unsigned char>(text[i])] : 0;
  };
  const auto wordAt = [&](size_t i, std::string_view s) {
    for (size_t k = 0; k < s.size(); ++k) {
      if (lower(i + k) != static_cast<unsigned char>(s[k])) return false;
    }
    return true;
  };
  const auto holdsAt = [&](size_t i) {
    const unsigned char c = lower(i), next = lower(i + 1);
    return (c == 'n' && (next == 'a' || next == 'e' || next >= 0x80)) ||
           (c == 'f' && next >= 0x80) || wordAt(i, "born") || wordAt(i, "geboren");
  };
  size_t i = w.start;
  // Sixty-four bytes at a time: the bytes that open a birth word and a word.
  for (uint64_t wordBefore = 0; i < w.end && i + 64 <= text.size(); i += 64) {
    const uint64_t words = classBits64<ByteClass::Word>(text.data() + i);
    uint64_t opens = letterBits64(text.data() + i, "bgnf") & ~((words << 1) | wordBefore);
    if (w.end - i < 64) opens &= (uint64_t{1} << (w.end - i)) - 1;
    for (; opens != 0; opens &= opens - 1) {
      if (holdsAt(i + static_cast<size_t>(std::countr_zero(opens)))) return true;
    }
    wordBefore = words >> 63;
  }
  for (; i < w.end; ++i) {
    if (kBirthOpens[static_cast<unsigned char>(text[i])] &&
        (i == w.start || !isReWord(text[i - 1])) && holdsAt(i)) {
      return true;
    }
  }
  return false;
}

}  // namespace

DateRecognizer::ShapeWindows DateRecognizer::windowsWithMatches(std::string_view text,
                                                                const ShapeWindows& w) const {
  const auto keep = [&](const std::vector<TextRange>& from, auto&& mayHold) {
    std::vector<TextRange> out;
    std::copy_if(from.begin(), from.end(), std::back_inserter(out), mayHold);
    return out;
  };
  return {w.spacedYear, w.yearDash,
          keep(w.birth, [&](TextRange r) { return mayHoldBirthWord(text, r); })};
}

std::vector<const re2::RE2*> DateRecognizer::GatePatterns() const {
  // The shapes whose matches stay on one line: the gate gives them their line
  // ranges. The others match somewhere in nearly every text that holds a
  // date, and would only slow the gate's pass over the whole text.
  std::vector<const re2::RE2*> out = {&numeric_, &iso_};
  for (const auto& shape : textual_) {
    if (oneLineOnly(shape->pattern())) out.push_back(&shape->wide());
  }
  return out;
}

namespace {

// numericMatches, calling f(start, end) for each match.
template <class F>
void forEachNumericMatch(std::string_view text, std::span<const TextRange> ranges, bool iso,
                         F&& f) {
  const size_t n = text.size();
  // The end of the run of digits at i.
  const auto runEnd = [&](size_t i) {
    while (i < n && isDigit(text[i])) ++i;
    return i;
  };
  size_t pos = 0;  // where the last match ended
  for (const TextRange& r : ranges) {
    const std::string_view inRange = text.substr(0, r.end);
    for (size_t s = digitAtOrAfter(inRange, std::max(r.start, pos)), e = s; s < r.end;
         s = digitAtOrAfter(inRange, e)) {
      e = runEnd(s);
      if (s > 0 && isReWord(text[s - 1])) continue;  // \b before the first digit
      // Three runs of digits with a separator after each of the first two,
      // and no word byte after the last (\b); a first run of another length
      // is no match, and what follows it is not read.
      std::array<size_t, 3> length{e - s};
      if (iso ? length[0] != 4 : length[0] > 2) continue;
      size_t at = e;
      bool shaped = true;
      for (size_t k = 1; k < 3; ++k) {
        shaped = at < n && (iso ? text[at] == '-' : dateSeparator(text[at]));
        if (!shaped) break;
        const size_t end = runEnd(++at);
        length[k] = end - at;
        at = end;
      }
      if (!shaped || (at < n && isReWord(text[at]))) continue;
      const bool match = iso ? length[1] == 2 && length[2] == 2
                             : length[1] >= 1 && length[1] <= 2 && length[2] >= 2 && length[2] <= 4;
      if (!match) continue;
      f(s, at);
      pos = e = at;
    }
  }
}

}  // namespace

std::vector<TextRange> DateRecognizer::numericMatches(std::string_view text,
                                                      std::span<const TextRange> ranges, bool iso) {
  std::vector<TextRange> out;
  forEachNumericMatch(text, ranges, iso, [&](size_t s, size_t e) { out.push_back({s, e}); });
  return out;
}

std::vector<std::vector<TextRange>> DateRecognizer::windowedMatches(
    const DateShape& shape, std::string_view text, std::span<const TextRange> windows) {
  std::vector<std::vector<TextRange>> out;
  forEachWindowedMatch(shape, text, windows, [&](const std::vector<StringPiece>& m) {
    std::vector<TextRange>& spans = out.emplace_back();
    for (const StringPiece& g : m) {
      const size_t start = g.data() == nullptr ? std::string_view::npos : g.data() - text.data();
      spans.push_back({start, g.data() == nullptr ? start : start + g.size()});
    }
  });
  return out;
}

std::vector<DateRecognizer::Span> DateRecognizer::monthMatches(
    const DateShape& shape, const Scan& scan, const std::vector<TextRange>* windows) const {
  const std::string_view text = scan.text();
  std::vector<Span> out;
  auto add = [&](const std::vector<StringPiece>& m) {
    for (size_t g = 1; g < m.size(); ++g) {
      if (m[g].data() != nullptr && !isMonthWord(std::string_view(m[g].data(), m[g].size()))) {
        return;
      }
    }
    size_t start = m[0].data() - text.data();
    const size_t end = start + m[0].size();
    while (start < end) {
      const auto r = base::utf8::Decode(text, start);
      if (isLetterOrDigit(r.cp)) break;
      start += r.len;
    }
    out.push_back({start, end});
  };
  forEachWindowedMatch(
      shape, text,
      windows != nullptr ? std::span<const TextRange>(*windows) : scan.Ranges(shape.wide()), add);
  return out;
}

namespace {

// validDate and birthYear of a span already parsed.
bool validParts(const std::optional<DateParts>& d, int thisYear) {
  return d && d->year >= 1900 && d->year <= thisYear && calendarOK(*d);
}

bool birthParts(const std::optional<DateParts>& d, int thisYear) {
  return d && d->year >= 1920 && d->year <= thisYear - 14;
}

}  // namespace

bool DateRecognizer::validDate(std::string_view span, int thisYear) const {
  return validParts(parseDateParts(span, thisYear), thisYear);
}

bool DateRecognizer::birthYear(std::string_view span, int thisYear) const {
  return birthParts(parseDateParts(span, thisYear), thisYear);
}

bool DateRecognizer::plausibleYears(std::string_view span, int thisYear) const {
  for (long long n : splitNums(span)) {
    if (n >= 1000 && (n < 1900 || n > thisYear + 10)) return false;
  }
  return true;
}

bool DateRecognizer::wholeDate(std::string_view text) const {
  const int thisYear = LocalYear(*clock_);
  const StringPiece t(text.data(), text.size());
  for (const RE2* re : {&numeric_, &iso_}) {
    StringPiece m;
    if (re->Match(t, 0, text.size(), RE2::UNANCHORED, &m, 1) && m.data() == text.data() &&
        m.size() == text.size()) {
      return validDate(text, thisYear);
    }
  }
  const Scan scan(text);
  for (const auto& shape : textual_) {
    for (const Span& s : monthMatches(*shape, scan)) {
      if (s.start == 0 && s.end == text.size()) return validDate(text, thisYear);
    }
  }
  return false;
}

std::vector<Finding> DateRecognizer::Recognize(const Scan& scan) const {
  const std::string_view text = scan.text();
  const int thisYear = LocalYear(*clock_);
  const DateLabels& labels = dateLabels();
  auto spanText = [&](const Span& s) { return text.substr(s.start, s.end - s.start); };

  // Ranges of years or month-years; one set of starts serves both patterns.
  std::vector<Finding> out;
  std::vector<Span> ranges;
  std::unordered_set<size_t> rangeStarts;
  const ShapeWindows windows = windowsWithMatches(text, shapeWindows(text));
  for (const DateShape* shape : {&monthYRng_, &yearRange_}) {
    for (const Span& s : monthMatches(*shape, scan, windowsOf(*shape, windows))) {
      if (rangeStarts.contains(s.start) || !plausibleYears(spanText(s), thisYear)) continue;
      rangeStarts.insert(s.start);
      ranges.push_back(s);
      out.push_back(makeFinding(text, s.start, s.end, labels.other, 0.5, labels.range));
    }
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  for (size_t i = 1; i < ranges.size(); ++i)
    ranges[i].end = std::max(ranges[i].end, ranges[i - 1].end);
  auto covered = [&](const Span& c) {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), c.start,
                               [](size_t a, const Span& r) { return a < r.start; });
    return it != ranges.begin() && (it - 1)->end >= c.end;
  };

  std::vector<Span> candidates;
  for (const RE2* re : {&numeric_, &iso_}) {
    forEachNumericMatch(text, scan.Ranges(*re), re == &iso_, [&](size_t s, size_t e) {
      candidates.push_back({s, e});
    });
  }
  const size_t numeric = candidates.size();  // these hold digits and separators alone
  for (const auto& shape : textual_) {
    for (const Span& s : monthMatches(*shape, scan, windowsOf(*shape, windows))) {
      candidates.push_back(s);
    }
  }

  Lines lines(text);
  out.reserve(out.size() + candidates.size());
  const size_t firstDate = out.size();
  int dobCount = 0;
  std::string window, folded;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Span& c = candidates[i];
    if (covered(c)) continue;
    // Parsed once for both tests; the numeric shapes name no month.
    const auto parts =
        i < numeric ? numericParts(spanText(c), thisYear) : parseDateParts(spanText(c), thisYear);
    if (!validParts(parts, thisYear)) continue;
    double score = 0.2;
    const Label* source = &labels.date;
    if (dobContextAt(text, c.start, lines.lineOf(c.start).start, window, folded)) {
      score = 0.9;
    } else if (dobColumn(text, c.start, lines)) {
      score = 0.8, source = &labels.column;
    } else if (birthParts(parts, thisYear) && !legalDateCue(text, c.start)) {
      score = 0.4, source = &labels.old;
    }
    out.push_back(makeFinding(text, c.start, c.end, labels.dob, score, *source));
    ++dobCount;
  }
  // Many dates in one text are more likely a record than a person's birth.
  if (dobCount > 4) {
    for (size_t i = firstDate; i < out.size(); ++i) {
      if (out[i].Source == labels.old) out[i].Source = labels.date, out[i].Score = 0.2;
    }
  }

  forEachMatchIn(
      bornYearShape().exact(), text, windows.birth, [&](const std::vector<StringPiece>& m) {
        const int year = static_cast<int>(splitNums(std::string_view(m[1].data(), m[1].size()))[0]);
        if (year < 1900 || year > thisYear) return;
        const size_t s = m[1].data() - text.data();
        out.push_back(makeFinding(text, s, s + m[1].size(), labels.dob, 0.7, labels.bornYear));
      });
  return out;
}

RecognizerPtr newDateRecognizer() { return std::make_unique<DateRecognizer>(); }

}  // namespace velisk::lite
