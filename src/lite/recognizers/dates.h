// Dates: the "date" recognizer and the strict whole-value date parser.
//
// The recognizer finds written dates (numeric, ISO and with month names in ten
// languages) and scores each as a date of birth by what stands around it: a
// birth cue just before it (0.9), a table column headed by a birth cue (0.8), a
// plausible birth year with no legal cue before it (0.4), anything else (0.2).
// Spans of years come out as "OTHER" with source "date:range", a year after a
// birth verb as "DOB" with source "date:born_year".
//
// ParseDate accepts only a text that is exactly one date of six fixed shapes:
//
//   ParseDate("5 de marzo de 2021")  -> 2021-03-05
//   ParseDate("12.03.85")            -> nullopt (two-digit years need slashes)
//
// The current year (the upper bound of dates and the two-digit-year pivot) is
// read from the clock at each call, so a long-running process moves with it.
#pragma once

#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "base/time.h"
#include "lite/core/recognizer.h"
#include "lite/core/start_bytes.h"
#include "lite/recognizers/date_steps.h"

namespace velisk::lite {

struct DateParts {
  int year = 0;
  int month = 0;
  int day = 0;
  auto operator<=>(const DateParts&) const = default;
};

// The date a whole value (trimmed) stands for, when it has one of the six
// shapes and passes the calendar check; nullopt otherwise.
std::optional<DateParts> ParseDate(std::string_view text);
std::optional<DateParts> ParseDate(std::string_view text, const base::Clock& clock);
bool IsDate(std::string_view text);
bool IsDate(std::string_view text, const base::Clock& clock);

// nextDigit (text/ascii.h), sixteen bytes at a time.
size_t digitAtOrAfter(std::string_view text, size_t from);

// The index of the next line feed at or after pos, or the text's length.
size_t lineEnd(std::string_view text, size_t pos);

// The first position from which text[from, pos) holds at most n bytes that
// are not blanks (\s), or floor when that is earlier; and the last position
// up to which text[pos, to) holds at most n of them. 64 and eight bytes are
// read at a time where they can be.
size_t backOver(std::string_view text, size_t pos, int n, size_t floor);
size_t forwardOver(std::string_view text, size_t pos, int n);

// The calendar year of the clock in local time.
int LocalYear(const base::Clock& clock);

// Year, month and day read from a date text without any calendar check.
// clockYear decides two-digit years: Y reads 2000+Y up to clockYear, else 1900+Y.
std::optional<DateParts> parseDateParts(std::string_view text, int clockYear);

// The numbers of a text in order; pieces too long for a date part saturate.
std::vector<long long> splitNums(std::string_view text);

// The longest month name occurring anywhere in the folded text, with its
// number; {"", 0} when there is none.
std::pair<std::string_view, int> findMonthName(std::string_view folded);

// Whether every code point of s is a letter as RE2 reads (?i)\p{L}, for a
// text that holds no ASCII byte but letters (then true when it is ASCII).
bool allLetters(std::string_view s);

// Whether the word, less one trailing ".", is a month name after folding.
bool isMonthWord(std::string_view word);

// Whether a context window (contextWindow's text before a date) names a
// birth: after the last numeric date in it, folded (into the caller's reused
// buffer, unless it is ASCII), it holds a cue of more than five code points anywhere, or a
// shorter cue as a whole token of letters, digits and dots, less its
// trailing dots.
bool dobCueIn(std::string_view window, std::string& folded);

// dobCueIn of the context window (contextWindowInto) at pos, whose line
// starts at lineStart. The window is built, in the caller's buffer, unless
// its head and last words are ASCII and hold no cue's bytes.
bool dobContextAt(std::string_view text, size_t pos, size_t lineStart, std::string& window,
                  std::string& folded);

// Whether a line, trimmed, holds at least two column separators: a tab,
// "|", ";" or a run of two or more spaces.
bool tableRowShaped(std::string_view line);

// One expression of the recognizer. Its capturing groups are all month
// groups, (\p{L}{3,10}) and an optional dot, or it has no month group at
// all. RE2 compiles a letter class into about a thousand instructions, again
// for each count of a bounded repetition, so the expression is searched with
// the letters of each month group widened to a class of a few instructions
// (ASCII letters and anything past ASCII), and a leading [^\p{L}] to
// [^A-Za-z]. At a start where the widened expression matches with only
// letters in its groups and no letter in its lead, its match is the
// expression's own (the expression's ways to match are the widened one's,
// in the same order of preference, less those with other characters);
// elsewhere the expression itself answers, compiled on first need.
class DateShape {
 public:
  // steps, when given, are the widened expression's (date_steps.h), read
  // by hand before the expression is asked.
  explicit DateShape(std::string pattern, const RE2::Options& options = RE2::Options(),
                     std::vector<DateStep> steps = {});

  const std::string& pattern() const { return pattern_; }
  // The widened expression; the expression itself when it has no month group.
  const RE2& wide() const { return wide_; }
  // The expression itself (compiled on the first call; thread-safe).
  const RE2& exact() const;
  int groups() const { return wide_.NumberOfCapturingGroups(); }
  // For a shape that opens with a day number, (?i)\b\d or (?i)\b\d{a,b}
  // followed by no digit: the lengths the day's run of digits may have (any
  // without a count), and the bytes its match may hold right after them
  // (nullopt where that is not known). nullopt for other shapes.
  struct DayRun {
    size_t min = 1, max = std::numeric_limits<size_t>::max();
    std::optional<StartBytes> next;
  };
  const std::optional<DayRun>& dayRun() const { return day_; }

  // exact().Match(text, pos, end, RE2::ANCHOR_START, ...) into sub, which
  // is first sized to groups() + 1: the whole match, then each group.
  bool MatchAt(const re2::StringPiece& text, size_t pos, size_t end,
               std::vector<re2::StringPiece>& sub) const;

 private:
  std::string pattern_;
  RE2::Options options_;
  RE2 wide_;
  bool monthGroups_;
  bool nonLetterLead_;  // month groups after (?:^|[^\p{L}]), searched as [^A-Za-z]
  std::optional<DayRun> day_;
  std::vector<DateStep> steps_;
  mutable std::once_flag compiled_;
  mutable std::unique_ptr<RE2> exact_;
};

class DateRecognizer final : public Recognizer {
 public:
  // clock must outlive the recognizer.
  explicit DateRecognizer(const base::Clock& clock = base::SystemClock());

  std::string_view Name() const override { return "date"; }
  std::vector<std::string> Types() const override { return {"DOB", "OTHER"}; }
  const std::vector<std::string>& Locales() const override { return locales_; }
  std::vector<Finding> Recognize(const Scan& scan) const override;
  std::vector<const re2::RE2*> GatePatterns() const override;

  // The ranges of a text that hold every match of the shapes that may cross
  // lines; each such shape is searched only there. Day-month-year shapes end
  // at a year of four digits after a blank, and so does a year after a birth
  // verb: only a year that has a letter, a dot or a day of one or two digits
  // before its blanks opens such a window. Ranges hold a year, blanks, a
  // dash and what may open a range's end: a letter, or a year and no word
  // byte. A window reaches 64 bytes other than blanks around its year.
  struct ShapeWindows {
    std::vector<TextRange> spacedYear;
    std::vector<TextRange> yearDash;
    // Where a year after a birth verb is looked for: the spaced-year
    // windows, or those of them that may hold a birth word.
    std::vector<TextRange> birth;
  };
  static ShapeWindows shapeWindows(std::string_view text);
  // Each windowed shape with its windows among w.
  std::vector<std::pair<const DateShape*, const std::vector<TextRange>*>> windowedShapes(
      const ShapeWindows& w) const;
  // The shapes with month groups, each searched as monthMatches searches it.
  std::vector<const DateShape*> monthShapes() const;

  // The shape's matches, searched in the windows as the recognizer searches
  // them: a shape that opens with a day number (\b\d) is tried only at the
  // digits that open words. Each match is the spans of its groups, the whole
  // match first; a group that took no part is {npos, npos}.
  static std::vector<std::vector<TextRange>> windowedMatches(const DateShape& shape,
                                                             std::string_view text,
                                                             std::span<const TextRange> windows);
  // The windows of w that each shape searching them may have a match in;
  // each shape finds nothing in the others. The spaced-year windows are
  // kept whole: their shapes are read by hand at their starts; so are the
  // year-dash windows, which hold a range's opening already.
  ShapeWindows windowsWithMatches(std::string_view text, const ShapeWindows& w) const;

  // The matches of the numeric shape (\b\d{1,2}[/.\-]\d{1,2}[/.\-]\d{2,4}\b),
  // or with iso of the ISO one (\b\d{4}-\d{2}-\d{2}\b), that lie in the
  // ranges: those a search of the whole text finds, in order, read by hand.
  // Each run of digits is taken whole (what follows each is no digit), so
  // there is one way to match at each start.
  static std::vector<TextRange> numericMatches(std::string_view text,
                                               std::span<const TextRange> ranges, bool iso);

  // Whether one date match covers the whole text and is a valid date.
  bool wholeDate(std::string_view text) const;

  // Span tests against the current year of the recognizer's clock.
  bool validDate(std::string_view span) const { return validDate(span, LocalYear(*clock_)); }
  bool birthYear(std::string_view span) const { return birthYear(span, LocalYear(*clock_)); }
  bool plausibleYears(std::string_view span) const {
    return plausibleYears(span, LocalYear(*clock_));
  }

 private:
  struct Span {
    size_t start;
    size_t end;
  };

  bool validDate(std::string_view span, int thisYear) const;
  bool birthYear(std::string_view span, int thisYear) const;
  bool plausibleYears(std::string_view span, int thisYear) const;
  // Matches of the shape whose month groups are month words; with windows,
  // it is searched only there, else in the scan's ranges of its wide().
  // The windows of w a shape is searched in; nullptr for one not windowed.
  const std::vector<TextRange>* windowsOf(const DateShape& shape, const ShapeWindows& w) const;
  std::vector<Span> monthMatches(const DateShape& shape, const Scan& scan,
                                 const std::vector<TextRange>* windows = nullptr) const;

  const std::vector<std::string> locales_;
  const base::Clock* clock_;
  RE2 numeric_;
  RE2 iso_;
  std::vector<std::unique_ptr<DateShape>> textual_;
  DateShape yearRange_;
  DateShape monthYRng_;
  // Each windowed shape with the windows of ShapeWindows it is searched in.
  std::vector<std::pair<const DateShape*, std::vector<TextRange> ShapeWindows::*>> windowed_;
};

}  // namespace velisk::lite
