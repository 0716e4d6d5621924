#include "lite/recognizers/dates.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <unicode/uchar.h>

#include "base/utf8.h"
#include "lite/core/context_window.h"
#include "lite/lexicon/month_names.h"
#include "lite/text/ascii.h"
#include "lite/text/fold.h"
#include "lite/validators/validators.h"

namespace velisk::lite {
namespace {

base::Time At(int y, unsigned m, unsigned d) {
  // Noon, so the local calendar day is the same in every time zone we run in.
  return base::Time(std::chrono::sys_days{std::chrono::year{y} / m / d} + std::chrono::hours(12));
}

TEST(ParseDate, AcceptsOnlyWholeDatesOfTheSixShapes) {
  base::FakeClock clock(At(2026, 6, 15));
  struct Case {
    const char* text;
    std::optional<DateParts> want;
  };
  const Case cases[] = {
      {" 5 de marzo de 2021 ", DateParts{2021, 3, 5}},
      {"March 2020", DateParts{2020, 3, 1}},
      {"1er mars 2020", DateParts{2020, 3, 1}},
      {"12/03/2020 ", DateParts{2020, 3, 12}},
      {"05/13/2020", DateParts{2020, 5, 13}},
      {"2020-2-3", DateParts{2020, 2, 3}},
      {"3rd of September 2020", DateParts{2020, 9, 3}},
      {"March 12th, 2020", DateParts{2020, 3, 12}},
      {"14 d'agost 2019", DateParts{2019, 8, 14}},
      {"12. März 1985", DateParts{1985, 3, 12}},
      {"12/03/85", DateParts{1985, 3, 12}},
      {"29/02/2000", DateParts{2000, 2, 29}},
      {"01/01/1500", DateParts{1500, 1, 1}},  // no upper or 1900 bound here
      {"2020-02-30", std::nullopt},
      {"31/02/1990", std::nullopt},
      {"29/02/1900", std::nullopt},
      {"13/13/2020", std::nullopt},
      {"1/2/3", std::nullopt},
      {"12.03.85", std::nullopt},
      {"12/03/2020 10:00", std::nullopt},
      {"Born 12/03/2020", std::nullopt},
      {"March 0999", std::nullopt},
      {"2020", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDate(c.text, clock), c.want) << c.text;
    EXPECT_EQ(IsDate(c.text, clock), c.want.has_value()) << c.text;
  }
}

TEST(ParseDate, TwoDigitYearPivotFollowsTheClock) {
  base::FakeClock clock(At(2026, 12, 31));
  EXPECT_EQ(ParseDate("12/03/26", clock), (DateParts{2026, 3, 12}));
  EXPECT_EQ(ParseDate("12/03/27", clock), (DateParts{1927, 3, 12}));
  EXPECT_EQ(ParseDate("12/03/00", clock), (DateParts{2000, 3, 12}));
  clock.Set(At(2027, 1, 1));  // past New Year the new year's two digits read 2027
  EXPECT_EQ(ParseDate("12/03/27", clock), (DateParts{2027, 3, 12}));
  EXPECT_EQ(ParseDate("12/03/28", clock), (DateParts{1928, 3, 12}));
}

TEST(DateParts, NumbersOfAnyLengthAreReadWithoutOverflow) {
  const std::string huge(25, '9');
  EXPECT_EQ(splitNums("1/" + huge + "/3").size(), 3u);
  EXPECT_EQ(parseDateParts("1/2/" + huge, 2026), std::nullopt);
  EXPECT_EQ(parseDateParts("12 march " + huge, 2026), std::nullopt);
  EXPECT_FALSE(DateRecognizer().validDate("12 march " + huge));
}

TEST(DateParts, LongestMonthNameWins) {
  EXPECT_EQ(findMonthName("12 de marzo de 2020").second, 3);
  EXPECT_EQ(findMonthName("12 de marzo de 2020").first, "marzo");
  EXPECT_EQ(findMonthName("2020-03-01").second, 0);
  EXPECT_TRUE(isMonthWord("Sept."));
  EXPECT_TRUE(isMonthWord("MÄRZ"));
  EXPECT_FALSE(isMonthWord("Monday"));
}

TEST(DateParts, MonthWordsAnswerAsTheirFold) {
  // ASCII words are looked up without the fold: every key and its
  // neighbours answer as the fold and the month table do.
  const auto want = [](std::string_view word) {
    if (!word.empty() && word.back() == '.') word.remove_suffix(1);
    return monthNumberOf(foldLower(word)) > 0;
  };
  size_t months = 0;
  for (const auto& [key, number] : monthNumbers()) {
    std::string upper = key, capital = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    capital[0] = upper[0];
    for (const std::string& word : {key, upper, capital, key + ".", key + "..", key + "a",
                                    key.substr(0, key.size() - 1), "x" + key, key + "_"}) {
      ASSERT_EQ(isMonthWord(word), want(word)) << word;
      months += isMonthWord(word);
    }
  }
  EXPECT_GT(months, 3 * monthNumbers().size());
  for (const char* word : {"", ".", "m", "M.", "ma", "Ma.", "1a", "a1"}) {
    EXPECT_EQ(isMonthWord(word), want(word)) << word;
  }
}

TEST(ParseDate, NumericShapesAnswerAsTheirExpressions) {
  // The numeric shapes are read by hand, and a text without letters never
  // asks the month shapes: random digits, separators, blanks and a letter
  // parse as the six expressions and parseDateParts say.
  base::FakeClock clock(At(2026, 6, 15));
  const std::string alt = monthAlternation();
  std::vector<std::unique_ptr<RE2>> shapes;
  for (const std::string& p : {
           std::string(R"(^\d{1,2}[/.\-]\d{1,2}[/.\-]\d{4}$)"),
           std::string(R"(^\d{1,2}/\d{1,2}/\d{2}$)"),
           std::string(R"(^\d{4}[/.\-]\d{1,2}[/.\-]\d{1,2}$)"),
           R"((?i)^\d{1,2}(?:st|nd|rd|th|º|°|er)?\.?\s+(?:de\s+|d'|of\s+)?(?:)" + alt +
               R"()\.?,?\s+(?:de\s+|of\s+)?\d{4}$)",
           R"((?i)^(?:)" + alt + R"()\.?\s+\d{1,2}(?:st|nd|rd|th)?,?\s+\d{4}$)",
           R"((?i)^(?:)" + alt + R"()\.?\s+(?:de\s+|of\s+)?\d{4}$)",
       }) {
    shapes.push_back(std::make_unique<RE2>(p));
    ASSERT_TRUE(shapes.back()->ok());
  }
  const auto want = [&](std::string_view text) -> std::optional<DateParts> {
    // The blanks of the pieces below, which ParseDate trims.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
    const re2::StringPiece t(text.data(), text.size());
    if (std::none_of(shapes.begin(), shapes.end(),
                     [&](const auto& re) { return RE2::PartialMatch(t, *re); })) {
      return std::nullopt;
    }
    const auto d = parseDateParts(text, 2026);
    if (!d || d->year < 1000 || d->month < 1 || d->month > 12 || d->day < 1 ||
        d->day > daysInMonth(d->year, d->month)) {
      return std::nullopt;
    }
    return d;
  };
  std::mt19937 rng(29);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const std::string_view pieces[] = {"1", "2", "0", "9", "12", "31", "/", ".", "-", " ", "\n", "a"};
  size_t dates = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Mostly a day, a month and a year, padded or not, in either order and
    // with any separators, and with a piece or two put in anywhere.
    if (pick(4) != 0) {
      const auto number = [&](size_t value, size_t width) {
        std::string n = std::to_string(value);
        return std::string(n.size() < width && pick(2) == 0 ? width - n.size() : 0, '0') + n;
      };
      const std::string day = number(1 + pick(31), 2), month = number(1 + pick(12), 2);
      const std::string year = pick(3) == 0 ? number(pick(100), 2) : number(1890 + pick(150), 4);
      const auto sep = [&] { return "/.-"[pick(3)]; };
      text = pick(3) == 0 ? year + sep() + month + sep() + day : day + sep() + month + sep() + year;
    }
    for (size_t n = pick(4) == 0 ? 1 + pick(2) : 0; n > 0; --n) {
      text.insert(pick(text.size() + 1), pieces[pick(std::size(pieces))]);
    }
    const auto got = ParseDate(text, clock);
    dates += got.has_value();
    ASSERT_EQ(got, want(text)) << "'" << text << "'";
  }
  EXPECT_GT(dates, 5000u);
}

TEST(DateParts, MonthNameFoundAsByTryingEachKeyLongestFirst) {
  // findMonthName looks up keys by their first two letters; it finds what
  // trying every key, longest first and then alphabetically, finds first.
  std::vector<std::string> keys;
  for (const auto& [key, month] : monthNumbers()) keys.push_back(key);
  std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  std::mt19937 rng(37);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const std::string_view fillers[] = {" ", "de ", "12", ".", "x", "é", "ma", "ju", "no", "e"};
  size_t named = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    for (size_t n = 1 + pick(5); n > 0; --n) {
      if (pick(2) == 0) {
        const std::string& key = keys[pick(keys.size())];
        text += key.substr(0, key.size() - pick(2));  // a key, or one cut short
      } else {
        text += fillers[pick(std::size(fillers))];
      }
    }
    std::pair<std::string_view, int> want{"", 0};
    for (const std::string& key : keys) {
      if (text.find(key) != std::string::npos) {
        want = {key, monthNumbers().at(key)};
        break;
      }
    }
    named += want.second != 0;
    ASSERT_EQ(findMonthName(text), want) << text;
  }
  EXPECT_GT(named, 2500u);
}

struct Want {
  std::string text;  // the finding's text
  std::string source;
  double score;
  std::string type = "DOB";
};

std::vector<Finding> Dates(const DateRecognizer& r, std::string_view text) {
  return r.Recognize(Scan(text));
}

void ExpectFindings(const std::vector<Finding>& got, const std::vector<Want>& want,
                    const std::string& label) {
  ASSERT_EQ(got.size(), want.size()) << label;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Text, want[i].text) << label;
    EXPECT_EQ(got[i].Source, want[i].source) << label << " " << got[i].Text;
    EXPECT_DOUBLE_EQ(got[i].Score, want[i].score) << label << " " << got[i].Text;
    EXPECT_EQ(got[i].Type, want[i].type) << label << " " << got[i].Text;
  }
}

TEST(DateRecognizer, ScoresDatesByTheirSurroundings) {
  base::FakeClock clock(At(2026, 6, 15));
  DateRecognizer r(clock);
  struct Case {
    std::string text;
    std::vector<Want> want;
  };
  const std::vector<Case> cases = {
      {"Born: 12/03/1985", {{"12/03/1985", "date", 0.9}}},
      {"D.O.B. 12.03.1985", {{"12.03.1985", "date", 0.9}}},
      {"geb 12.03.1985", {{"12.03.1985", "date", 0.9}}},
      {"Geburtsdatum 12. März 1985", {{"12. März 1985", "date", 0.9}}},
      {"on March 12, 1985", {{"March 12, 1985", "date:old", 0.4}}},
      {"fecha de nacimiento: 3 de mayo de 1990", {{"3 de mayo de 1990", "date", 0.9}}},
      {"12/03/1975 was the day", {{"12/03/1975", "date:old", 0.4}}},
      {"Real Decreto 12/03/1975", {{"12/03/1975", "date", 0.2}}},
      {"founded in 1975, on 12/03/1975", {{"12/03/1975", "date", 0.2}}},
      {"signed 2025-05-01", {{"2025-05-01", "date", 0.2}}},
      {"unborn date 1985-03-12", {{"1985-03-12", "date:old", 0.4}}},
      // A cue before an earlier date does not count for the next one.
      {"born 01/01/1980 and 12/03/1985",
       {{"01/01/1980", "date", 0.9}, {"12/03/1985", "date:old", 0.4}}},
      {"31/02/1990 29/02/1900 13/13/2020", {}},
      {"29/02/2000", {{"29/02/2000", "date:old", 0.4}}},
      {"12/03/85 and 12/03/05 and 12/03/15",
       {{"12/03/85", "date:old", 0.4}, {"12/03/05", "date:old", 0.4}, {"12/03/15", "date", 0.2}}},
      {"12/03/2027 12/03/1899", {}},
      {"12-Mar-20 3rd of September 2020", {}},
      {"née en 1962", {{"1962", "date:born_year", 0.7}}},
      {"born in the year 1980", {}},
      {"born 1899, born in the 1980s, né en 1962", {}},
      {"nacido el 1980", {{"1980", "date:born_year", 0.7}}},
      // Month names inside words, amounts and regulation numbers are no dates.
      {"Marchand 12, 2020; 3 Smarch 2020; 12-Marche-2020", {}},
      {"Reglamento (UE) 2016/679 and 1.234.567,89 EUR", {}},
  };
  for (const auto& c : cases) ExpectFindings(Dates(r, c.text), c.want, c.text);
}

TEST(DateRecognizer, TextualSpansStartAtTheMonth) {
  base::FakeClock clock(At(2026, 6, 15));
  DateRecognizer r(clock);
  const std::string text = "on March 12, 1985";
  auto got = Dates(r, text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Start, text.find("March"));
  EXPECT_EQ(got[0].End, text.size());
}

TEST(DateRecognizer, BirthColumnsOfTables) {
  base::FakeClock clock(At(2026, 6, 15));
  DateRecognizer r(clock);
  const std::string rows = "\n12/03/1985 | Ann | Leeds | UK\n07/11/1979 | Bob | York | UK\n";
  ExpectFindings(Dates(r, "Date of birth | Name | City | Country" + rows),
                 {{"12/03/1985", "date:column", 0.8}, {"07/11/1979", "date:column", 0.8}},
                 "birth header");
  ExpectFindings(Dates(r, "Date | Name | City | Country" + rows),
                 {{"12/03/1985", "date:old", 0.4}, {"07/11/1979", "date:old", 0.4}},
                 "plain header");
  ExpectFindings(Dates(r, "Name | City | Date of birth" + rows),
                 {{"12/03/1985", "date", 0.9}, {"07/11/1979", "date:column", 0.8}},
                 "cue among the last words");
  ExpectFindings(Dates(r, "Date of birth | Name | City\nSome prose here\n12/03/1985 | Ann | Leeds"),
                 {{"12/03/1985", "date:old", 0.4}}, "prose line ends the walk");
  ExpectFindings(Dates(r, "Date of birth | Name | City\n|---|---|---|\n\n12/03/1985 | Ann | Leeds"),
                 {{"12/03/1985", "date:column", 0.8}}, "rules and blank lines are passed over");
}

TEST(DateRecognizer, ManyDatesAreNoLongerOldBirthDates) {
  base::FakeClock clock(At(2026, 6, 15));
  DateRecognizer r(clock);
  ExpectFindings(
      Dates(r, "Born: 01/02/1970. Then 03/04/1971, 05/06/1972, 07/08/1973 and 09/10/1974."),
      {{"01/02/1970", "date", 0.9},
       {"03/04/1971", "date", 0.2},
       {"05/06/1972", "date", 0.2},
       {"07/08/1973", "date", 0.2},
       {"09/10/1974", "date", 0.2}},
      "five");
  ExpectFindings(Dates(r, "Then 03/04/1971, 05/06/1972, 07/08/1973 and 09/10/1974."),
                 {{"03/04/1971", "date:old", 0.4},
                  {"05/06/1972", "date:old", 0.4},
                  {"07/08/1973", "date:old", 0.4},
                  {"09/10/1974", "date:old", 0.4}},
                 "four");
}

TEST(DateRecognizer, RangesCoverTheirDates) {
  base::FakeClock clock(At(2026, 6, 15));
  DateRecognizer r(clock);
  ExpectFindings(Dates(r, "2010-2015"), {{"2010-2015", "date:range", 0.5, "OTHER"}}, "years");
  ExpectFindings(Dates(r, "1998 – present"), {{"1998 – present", "date:range", 0.5, "OTHER"}},
                 "open end");
  ExpectFindings(Dates(r, "worked there from March 2010 – June 2015"),
                 {{"March 2010 – June 2015", "date:range", 0.5, "OTHER"}}, "month years");
  ExpectFindings(
      Dates(r, "from 12 March 2010 – June 2015"),
      {{"March 2010 – June 2015", "date:range", 0.5, "OTHER"}, {"12 March 2010", "date:old", 0.4}},
      "a date reaching out of the range stays");
  ExpectFindings(Dates(r, "1850-1900"), {}, "implausible");
  ExpectFindings(Dates(r, "2020-2036"), {{"2020-2036", "date:range", 0.5, "OTHER"}}, "ten ahead");
  ExpectFindings(Dates(r, "2020-2037"), {}, "eleven ahead");
  ExpectFindings(Dates(r, "Foo 2010 - Bar 2015"), {}, "no month words");
}

TEST(DateRecognizer, CurrentYearIsReadAtEachCall) {
  base::FakeClock clock(At(2026, 12, 31));
  DateRecognizer r(clock);
  EXPECT_TRUE(Dates(r, "on 02/01/2027").empty());
  EXPECT_FALSE(r.wholeDate("02/01/2027"));
  clock.Set(At(2027, 1, 2));
  ExpectFindings(Dates(r, "on 02/01/2027"), {{"02/01/2027", "date", 0.2}}, "new year");
  EXPECT_TRUE(r.wholeDate("02/01/2027"));
}

TEST(DateRecognizer, WholeDateNeedsOneMatchOverTheWholeText) {
  base::FakeClock clock(At(2026, 6, 15));
  DateRecognizer r(clock);
  for (const char* yes : {"12/03/1985", "1985-03-12", "12 de marzo de 1985", "March 12, 1985",
                          "12. März 1985", "12-Mar-1985"}) {
    EXPECT_TRUE(r.wholeDate(yes)) << yes;
  }
  for (const char* no :
       {"born 12/03/1985", "12/03/1985 x", "31/02/1985", "12-Mar-85", "", "1985"}) {
    EXPECT_FALSE(r.wholeDate(no)) << no;
  }
}

}  // namespace
}  // namespace velisk::lite

namespace velisk::lite {
namespace {

// Texts of random pieces, each followed by blanks of some kind or by nothing.
std::string randomText(std::mt19937& rng, const std::vector<std::string>& words,
                       const std::vector<std::string>& blanks) {
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
  };
  std::string text;
  for (int n = std::uniform_int_distribution<int>(1, 30)(rng); n > 0; --n) {
    text += pick(words) + pick(blanks);
  }
  return text;
}

const std::vector<std::string> kBlanks = {"", " ", " ", " ", "  ", "\n", "\t", "\r\n", " \n "};

// re's matches in the whole text, as the plain search loop finds them: the
// spans of every group, the whole match first.
std::vector<std::vector<TextRange>> plainMatches(const RE2& re, const std::string& text) {
  const re2::StringPiece input(text);
  const int groups = re.NumberOfCapturingGroups() + 1;
  std::vector<std::vector<TextRange>> whole;
  std::vector<re2::StringPiece> found(groups);
  for (size_t pos = 0; pos < text.size() &&
                       re.Match(input, pos, text.size(), RE2::UNANCHORED, found.data(), groups);) {
    std::vector<TextRange>& spans = whole.emplace_back();
    for (const re2::StringPiece& g : found) {
      const size_t at = g.data() == nullptr ? std::string::npos : g.data() - text.data();
      spans.push_back({at, g.data() == nullptr ? at : at + g.size()});
    }
    pos = spans[0].end + (found[0].empty() ? 1 : 0);
  }
  return whole;
}

void expectSameMatches(const std::vector<std::vector<TextRange>>& got,
                       const std::vector<std::vector<TextRange>>& want, const RE2& re,
                       const std::string& text) {
  ASSERT_EQ(got.size(), want.size()) << re.pattern() << "\nin: " << text;
  for (size_t k = 0; k < got.size(); ++k) {
    ASSERT_EQ(got[k].size(), want[k].size());
    for (size_t g = 0; g < got[k].size(); ++g) {
      ASSERT_TRUE(got[k][g].start == want[k][g].start && got[k][g].end == want[k][g].end)
          << re.pattern() << "\nmatch " << k << " group " << g << " in: " << text;
    }
  }
}

TEST(DateRecognizer, NumericShapesAreFoundAsByTheirExpressions) {
  // The numeric and ISO shapes are read by hand within the ranges the gate
  // gives; over the whole text and over each of its lines they find the
  // matches RE2's search of the whole text finds.
  const RE2 numeric(R"(\b\d{1,2}[/.\-]\d{1,2}[/.\-]\d{2,4}\b)");
  const RE2 iso(R"(\b\d{4}-\d{2}-\d{2}\b)");
  const std::vector<std::string> words = {
      "1",       "12",       "123",   "2021",  "12345",    "/",         ".",          "-",
      "-",       "a",        "_",     "é",     "\n",       " ",         ",",          "05",
      "1.",      "-0",       "x1",    "20-",   "/1990",    ".85",       "12/03/1985", "2021-03-04",
      "1-2-345", "05.06.07", "1/1/1", "12.3.", "2021-03-", "3/12/2021 "};
  std::mt19937 rng(43);
  size_t found = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    for (int n = std::uniform_int_distribution<int>(1, 16)(rng); n > 0; --n) {
      text += words[std::uniform_int_distribution<size_t>(0, words.size() - 1)(rng)];
    }
    std::vector<TextRange> lines;
    for (size_t start = 0; start <= text.size();) {
      const size_t end = std::min(text.find('\n', start), text.size());
      lines.push_back({start, end});
      start = end + 1;
    }
    const TextRange all{0, text.size()};
    for (const bool isISO : {false, true}) {
      std::vector<TextRange> want;
      for (const auto& m : plainMatches(isISO ? iso : numeric, text)) want.push_back(m[0]);
      found += want.size();
      for (const auto& ranges : {std::vector<TextRange>{all}, lines}) {
        const auto got = DateRecognizer::numericMatches(text, ranges, isISO);
        ASSERT_EQ(got.size(), want.size()) << text;
        for (size_t i = 0; i < got.size(); ++i) {
          ASSERT_TRUE(got[i].start == want[i].start && got[i].end == want[i].end) << text;
        }
      }
    }
  }
  EXPECT_GT(found, 2000u);
}

// The recognizer searches the shapes that may cross lines only in their
// windows. That finds what a search of the whole text finds as long as the
// match RE2 prefers at any start lies in the window holding that start:
// checked here at every start of random texts made of the pieces these
// shapes are made of, with blanks of every kind, long month-like words,
// four-byte letters and years touching letters. The windowed search itself
// (from the digits that open words, for the shapes that start with a day)
// must find match for match what the search of the whole text finds.
// The window walks, which read 64 and eight bytes at a time, stop where a
// walk of one byte at a time stops: on random texts of blanks, control
// bytes, letters and bytes past ASCII, from every position, for counts
// around eight and 64.
TEST(DateRecognizer, WindowWalksStopAsByteWalks) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
  };
  const auto back = [&](std::string_view t, size_t pos, int n, size_t floor) {
    if (pos <= floor) return pos;
    while (pos > floor && (blank(t[pos - 1]) || n-- > 0)) --pos;
    return pos;
  };
  const auto forward = [&](std::string_view t, size_t pos, int n) {
    while (pos < t.size() && (blank(t[pos]) || n-- > 0)) ++pos;
    return pos;
  };
  const std::string bytes = std::string("  \t\n\f\r\v\x01\x1F\x00!aZ9\x80\xC3\xA9\xFF", 19);
  std::mt19937 rng(17);
  for (int round = 0; round < 400; ++round) {
    std::string text(std::uniform_int_distribution<size_t>(0, 200)(rng), ' ');
    // Mostly one kind of byte, so that long blank and non-blank stretches occur.
    const size_t bias = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng);
    for (char& c : text) {
      const size_t k = std::uniform_int_distribution<size_t>(0, bytes.size() * 2)(rng);
      c = bytes[k < bytes.size() ? k : bias];
    }
    for (size_t pos = 0; pos <= text.size(); ++pos) {
      for (int n : {0, 1, 7, 8, 9, 16, 63, 64, 65, 130}) {
        const size_t floor = std::uniform_int_distribution<size_t>(0, pos)(rng);
        ASSERT_EQ(backOver(text, pos, n, floor), back(text, pos, n, floor))
            << pos << " " << n << " " << floor;
        ASSERT_EQ(forwardOver(text, pos, n), forward(text, pos, n)) << pos << " " << n;
      }
    }
  }
}

TEST(DateRecognizer, DigitSearchAnswersAsTheByteWalk) {
  // Digits and the bytes next to them ('/', ':', and 0xB0 to 0xB9, which are
  // digits less their high bit), sparse and dense, from every start.
  const std::string bytes = "0959/:a \xB0\xB9\xFF";
  std::mt19937 rng(23);
  for (int round = 0; round < 400; ++round) {
    std::string text(std::uniform_int_distribution<size_t>(0, 90)(rng), 'x');
    const int odds = std::uniform_int_distribution<int>(1, 40)(rng);
    for (char& c : text) {
      if (std::uniform_int_distribution<int>(0, odds)(rng) == 0) {
        c = bytes[std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng)];
      }
    }
    for (size_t from = 0; from <= text.size() + 1; ++from) {
      ASSERT_EQ(digitAtOrAfter(text, from), nextDigit(text, from)) << from << " in: " << text;
    }
  }
}

TEST(DateRecognizer, WindowsHoldEveryMatchOfTheShapesThatCrossLines) {
  const DateRecognizer r;
  const std::vector<std::string> words = {
      "5", "12", "2021", "1999", "20210", "5th", "5ſt", "de", "of", "d'", "d’", "marzo", "Sept",
      "mai", "März", ".", ",", "-", "–", "—", "present", "heute", "x", "_", "𝐀𝐁𝐂𝐃𝐄", "abcdefghij",
      "Ñandú", "(", "/", "é", "a2021", "2021a", "K", "2021-", "5.", "5-", "-2021",
      // more of what dates are made of
      "5", "12", "2021", "1999", "marzo", "Sept", "März", "de", "-", "–", "born", "née",
      "nacimiento", "in", "en el", "the", "1985", "Sept.", "mai.", "12,", "\xC3",
      // birth words in either case, and words that open as they do
      "Born", "GEBOREN", "NÉE", "Née", "FÖDD", "nato", "NATA", "naſcido", "nascida", "ne", "name",
      "xborn",
      // what may stand before a year that ends no shape
      "123", "123,", "1,", "05", "x5", ":", ")", "2021,"};
  std::mt19937 rng(11);
  int matches = 0;
  size_t allBytes = 0, keptBytes = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = randomText(rng, words, kBlanks);
    // Every match lies in a window, and in one of the windows kept as
    // holding a match.
    const auto windows = DateRecognizer::shapeWindows(text);
    const auto shapes = r.windowedShapes(windows);
    const auto kept = r.windowsWithMatches(text, windows);
    const auto keptShapes = r.windowedShapes(kept);
    for (const auto& w : windows.birth) allBytes += w.end - w.start;
    for (const auto& w : kept.birth) keptBytes += w.end - w.start;
    const re2::StringPiece input(text);
    for (size_t i = 0; i < shapes.size(); ++i) {
      const DateShape& shape = *shapes[i].first;
      const RE2& re = shape.exact();
      // The windowed search finds what the search of the whole text finds,
      // group for group.
      const auto whole = plainMatches(re, text);
      for (const auto* ranges : {shapes[i].second, keptShapes[i].second}) {
        expectSameMatches(DateRecognizer::windowedMatches(shape, text, *ranges), whole, re, text);
      }
      for (size_t s = 0; s < text.size(); ++s) {
        re2::StringPiece m;
        if (!re.Match(input, s, text.size(), RE2::ANCHOR_START, &m, 1)) continue;
        ++matches;
        const size_t end = s + m.size();
        for (const auto* ranges : {shapes[i].second, keptShapes[i].second}) {
          const bool inside = std::any_of(ranges->begin(), ranges->end(), [&](const TextRange& w) {
            return w.start <= s && end <= w.end;
          });
          ASSERT_TRUE(inside) << re.pattern() << "\nat " << s << " in: " << text;
        }
      }
    }
  }
  EXPECT_GT(matches, 300);         // the texts do hold matches
  EXPECT_LT(keptBytes, allBytes);  // and windows without one are dropped
}

// Each shape with month groups is searched widened, its groups' letters
// checked by hand and the expression itself asked where they are not all
// letters. At every start of random texts with runs of one to twelve
// letters (ASCII, two- and four-byte), runs that hold marks, signs and
// punctuation past ASCII, "de"/"of"/"d'" before them, days, years and the
// separators of every shape, the answer is the expression's own, group for
// group; and the search of a whole text finds what the expression's plain
// search finds.
TEST(DateShape, AnswersAsItsExpression) {
  const DateRecognizer r;
  const std::vector<std::string> mixed = {
      // days and what follows them
      "5", "12", "123", "5th", "5.", "5-", "12/", "5 de", "12 of", "5 d'", "3rd", "5.\n",
      // letter runs
      "de", "of", "d'", "d’", "x", "Mä", "abc", "marzo", "März", "Sept.", "septiembre",
      "abcdefghij", "abcdefghijk", "abcdefghijkl", "éééééééééé", "ééééééééééé", "𝐀𝐁", "𝐀𝐁𝐂",
      "𝐀𝐁𝐂𝐃𝐄𝐀𝐁𝐂𝐃𝐄", "𝐀𝐁𝐂𝐃𝐄𝐀𝐁𝐂𝐃𝐄𝐀", "mar-", "de-", "abcdefghijk-", "x.", "Mä/",
      // what is past ASCII but no letter
      "Ma\u0301rz", "½½½", "mar€", "“März”", "März—", "ma\u00A0rzo", "\u0345ab", "ab😀c", "𝟎𝟎𝟎",
      // ill-formed UTF-8, which the widened class takes: surrogates,
      // overlongs, past U+10FFFF and lone bytes, alone and inside runs
      "\xED\xA0\x80", "\xE0\x80\x80", "\xF4\x90\x80\x80", "\xC0\xAF", "\xFF", "\x80", "\xC3",
      "ma\xED\xA0\x80rz",
      "\xE0\x80\x80"
      "abc",
      "abc\xF4\x90\x80\x80", "mar\xC3", "\xC3\xA9\xC3\xA9\xC3",
      // letters that fold to others, alone (as leads) and in runs
      "\u212A", "ſ", "İ", "ı", "ß", "ẞ", "\u212Aal", "ſept", "İstan", "ıııı", "maßß", "ẞẞẞ",
      // years and what leads to them
      "2021", "85", "1999", "-2021", "/85", ".2021", "de 2021", "of 1999", "12, 2021", "5 2021",
      "2021 -", "– 1999",
      // separators
      "-", "/", ".", ",", "–"};
  // ASCII alone, which the shapes' steps read by hand: every way of each
  // step to match or not, in both cases.
  const std::vector<std::string> ascii = {"5",           "12",
                                          "31",          "123",
                                          "1st",         "2ND",
                                          "3rd",         "4Th",
                                          "5sT",         "5 st",
                                          "de",          "DE",
                                          "dE",          "of",
                                          "OF",          "d'",
                                          "D'",          "d'abril",
                                          "de marzo",    "MARZO",
                                          "Sept",        "sept.",
                                          "dec",         "ab",
                                          "abc",         "abcdefghij",
                                          "abcdefghijk", "mar-",
                                          "mar.",        "mar.-85",
                                          "mar..",       "12-dec-85",
                                          "5.mai 2021",  ".",
                                          "..",          ",",
                                          "-",           "/",
                                          "_",           "x",
                                          "a1",          ":",
                                          "2021",        "1999",
                                          "20210",       "85",
                                          "123456",      "2021x",
                                          "2021_",       "-2021",
                                          "de 2021",     "of 1999",
                                          "12, 2021",    "12,2021",
                                          "2021 - ",     "2021-",
                                          "-jan 2022",   "2021 -mar 2022",
                                          "5 de",        "12 dec",
                                          "jan 2021",    "Sept 5,"};
  std::mt19937 rng(5);
  int matches = 0, unfit = 0, cutMatches = 0;
  for (int round = 0; round < 8000; ++round) {
    const std::string text = randomText(rng, round % 2 == 0 ? mixed : ascii, kBlanks);
    const re2::StringPiece input(text);
    for (const DateShape* shape : r.monthShapes()) {
      const RE2& re = shape->exact();
      const int n = shape->groups() + 1;
      std::vector<re2::StringPiece> got(n), want(n);
      for (size_t p = 0; p <= text.size(); ++p) {
        const bool wide =
            shape->wide().Match(input, p, text.size(), RE2::ANCHOR_START, got.data(), n);
        got.resize(p % 3);  // MatchAt sizes it
        const bool matched = shape->MatchAt(input, p, text.size(), got);
        ASSERT_EQ(got.size(), static_cast<size_t>(n));
        ASSERT_EQ(matched, re.Match(input, p, text.size(), RE2::ANCHOR_START, want.data(), n))
            << re.pattern() << "\nat " << p << " in: " << text;
        // A window's end before the text's, as the windowed search passes.
        const size_t end = std::uniform_int_distribution<size_t>(p, text.size())(rng);
        std::vector<re2::StringPiece> cut, cutWant(n);
        const bool cutMatched = shape->MatchAt(input, p, end, cut);
        ASSERT_EQ(cutMatched, re.Match(input, p, end, RE2::ANCHOR_START, cutWant.data(), n))
            << re.pattern() << "\nat " << p << " to " << end << " in: " << text;
        if (cutMatched) {
          ++cutMatches;
          ASSERT_EQ(cut, cutWant) << re.pattern() << "\nat " << p << " to " << end
                                  << " in: " << text;
        }
        // Starts where the widened match alone would be wrong.
        unfit += wide && !matched;
        if (!matched) continue;
        ++matches;
        for (int g = 0; g < n; ++g) {
          ASSERT_TRUE(got[g].data() == want[g].data() && got[g].size() == want[g].size())
              << re.pattern() << "\ngroup " << g << " at " << p << " in: " << text;
        }
      }
      const TextRange all{0, text.size()};
      expectSameMatches(DateRecognizer::windowedMatches(*shape, text, {&all, 1}),
                        plainMatches(re, text), re, text);
    }
  }
  EXPECT_GT(matches, 200);    // the texts hold the shapes' matches
  EXPECT_GT(unfit, 100);      // and starts where the widened match alone is wrong
  EXPECT_GT(cutMatches, 50);  // and matches within a window shorter than the text
}

// The year range is read by its steps where they read only ASCII. At every
// start of random texts of years, dashes and the words that end a range (in
// either case, glued to letters, and with letters that fold to theirs), and
// with a window's end before the text's, it answers as its expression.
TEST(DateShape, YearRangeAnswersAsItsExpression) {
  const DateRecognizer r;
  const DateShape* range = nullptr;
  for (const auto& [shape, windows] : r.windowedShapes({})) {
    if (shape->pattern().find("heute") != std::string::npos) range = shape;
  }
  ASSERT_NE(range, nullptr);
  const std::vector<std::string> words = {
      "2021",    "1999",    "20210",   "202",      "-",           "–",
      "—",       "present", "PRESENT", "presente", "presentes",   "preſent",
      "heute",   "Heute",   "heutex",  "oggi",     "OGGI",        "actualidad",
      "x",       "_",       "é",       "\u212A",   "aujourd'hui", "AUJOURD'HUI",
      "aujourd", "’hui",    "2021-",   "-2021",    "2021–oggi",   "\xC3"};
  const RE2& re = range->exact();
  std::mt19937 rng(13);
  int matches = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string text = randomText(rng, words, kBlanks);
    const re2::StringPiece input(text);
    for (size_t p = 0; p <= text.size(); ++p) {
      const size_t end = std::uniform_int_distribution<size_t>(p, text.size())(rng);
      for (const size_t to : {text.size(), end}) {
        std::vector<re2::StringPiece> got;
        re2::StringPiece want;
        const bool matched = range->MatchAt(input, p, to, got);
        ASSERT_EQ(matched, re.Match(input, p, to, RE2::ANCHOR_START, &want, 1))
            << "at " << p << " to " << to << " in: " << text;
        if (!matched) continue;
        ++matches;
        ASSERT_TRUE(got[0].data() == want.data() && got[0].size() == want.size())
            << "at " << p << " to " << to << " in: " << text;
      }
    }
  }
  EXPECT_GT(matches, 300);  // the texts hold ranges
}

// A shape that opens with the non-letter lead but has no month group is
// searched as it is written: a letter past ASCII is no lead.
TEST(DateShape, LettersPastASCIIAreReadAsTheirExpression) {
  // The Latin letters up to U+024F are told without RE2; every code point
  // from U+0080 to U+0300, alone and after "a", and a few past it, reads as
  // (?i)\p{L}+ reads it.
  const RE2 letters(R"((?i)\p{L}+)");
  std::vector<char32_t> points;
  for (char32_t cp = 0x80; cp <= 0x300; ++cp) points.push_back(cp);
  for (char32_t cp : {0x345, 0x391, 0x3c2, 0x1e9e, 0x212a, 0x2c65, 0xff21, 0x1d400, 0xfffd}) {
    points.push_back(cp);
  }
  for (char32_t cp : points) {
    for (const std::string& text : {base::utf8::Encode(cp), "a" + base::utf8::Encode(cp) + "b"}) {
      EXPECT_EQ(allLetters(text), RE2::FullMatch(text, letters))
          << std::hex << static_cast<uint32_t>(cp);
    }
  }
  EXPECT_FALSE(allLetters("a\xC3"));  // a byte that opens no whole character
}

TEST(DateShape, WithoutMonthGroupsIsItsExpression) {
  const DateShape shape(R"((?i)(?:^|[^\p{L}])\d{4}\b)");
  const RE2 re(shape.pattern());
  for (const std::string text : {"é2021", "x 2021", "-2021", "2021", "ß2021", "\u212A2021"}) {
    const re2::StringPiece input(text);
    std::vector<re2::StringPiece> got, want(1);
    for (size_t p = 0; p <= text.size(); ++p) {
      const bool matched = shape.MatchAt(input, p, text.size(), got);
      ASSERT_EQ(matched, re.Match(input, p, text.size(), RE2::ANCHOR_START, want.data(), 1))
          << text << " at " << p;
      if (matched) {
        EXPECT_EQ(got, want) << text << " at " << p;
      }
    }
  }
}

// A shape is one of the recognizer's own expressions: one that does not
// compile stops the program instead of matching nothing.
TEST(DateShapeDeathTest, AnExpressionThatDoesNotCompileStops) {
  EXPECT_DEATH(DateShape(R"((?i)\b\d{1,2}\s+(\p{L}{3,10})\.?\s+(\d{4})"), "does not compile");
  EXPECT_DEATH(DateShape(R"(\d{1,2}[)"), "does not compile");
}

// The birth-cue test as plainly written: the window after its last numeric
// date, folded whole; each long cue searched for, each token compared with
// each short cue.
bool plainDOBCue(std::string_view window) {
  static const RE2 numeric(R"((\d{1,4}[/.\-]\d{1,2}[/.\-]\d{2,4}))");
  re2::StringPiece in(window), m;
  size_t cut = 0;
  while (RE2::FindAndConsume(&in, numeric, &m)) {
    cut = m.data() - window.data() + m.size();
  }
  const std::string f = foldLower(window.substr(cut));
  const std::vector<std::string> cues = {
      "born",      "birth",        "dob",     "d.o.b",        "nacimiento", "nacida",
      "nacido",    "naixement",    "jaiotza", "nacemento",    "nascimento", "nascido",
      "naissance", "né",           "née",     "nato",         "nata",       "nascita",
      "geboren",   "geburtsdatum", "geb.",    "födelsedatum", "född",       "fodelsedatum",
      "fodd",      "nascut",       "nascuda", "nac.",         "nasc."};
  std::vector<std::string> shortCues;
  for (const std::string& cue : cues) {
    const std::string c = foldLower(cue);
    if (base::utf8::Length(c) > 5) {
      if (f.find(c) != std::string::npos) return true;
    } else {
      shortCues.push_back(c.substr(0, c.find_last_not_of('.') + 1));
    }
  }
  // Tokens: runs of letters, digits (by ICU) and dots.
  std::string tok;
  for (size_t i = 0; i <= f.size();) {
    const auto r = i < f.size() ? base::utf8::Decode(f, i) : base::utf8::Rune{0, 1};
    const bool part = i < f.size() && (r.cp == '.' || u_isalpha(r.cp) || u_isdigit(r.cp));
    if (part) {
      tok.append(f, i, r.len);
    } else if (!tok.empty()) {
      const std::string bare = tok.substr(0, tok.find_last_not_of('.') + 1);
      if (std::find(shortCues.begin(), shortCues.end(), bare) != shortCues.end()) return true;
      tok.clear();
    }
    i += r.len;
  }
  return false;
}

TEST(DateRecognizer, ShortBirthCuesOpenWhereNoLetterOrDigitEnds) {
  // A short cue counts only as a whole token: what ends just before it, read
  // from the window's start, decides, however its bytes are formed.
  const std::pair<std::string, bool> cases[] = {
      {"ne", true},
      {"1ne", false},
      {"éne", false},
      {"é\xA9ne", true},     // a stray continuation byte after a letter
      {"\xC3ne", true},      // a lead byte with no continuation
      {"\xE2\x82ne", true},  // a character cut short
      {"\xF0\x9F\x98ne", true},
      {"€ne", true},
      {"アne", false},
      {"٣ne", false},  // a digit past ASCII
      {"😀dob", true},
      {"𝐀dob", false},
      {"x\xA9\xA9\xA9\xA9"
       "dob",
       true},
      {"nee.", true},
      {"nee.x", false},
      {"..geb..", false},
  };
  std::string folded;
  for (const auto& [window, want] : cases) {
    EXPECT_EQ(dobCueIn(window, folded), want) << window;
    EXPECT_EQ(plainDOBCue(window), want) << window;
  }
}

TEST(DateRecognizer, BirthCueTestAnswersAsTheWholeFold) {
  // Windows of cues in several cases and spellings, their pieces, dates,
  // dots and letters that fold outside ASCII or do not fold at all.
  const std::vector<std::string> pieces = {"born",
                                           "BORN",
                                           "Birth",
                                           "birthday",
                                           "dob",
                                           "D.O.B",
                                           "d.o.b.",
                                           "DOB:",
                                           "nacimiento",
                                           "NACIMIENTO",
                                           "nacida",
                                           "Nacido",
                                           "naixement",
                                           "jaiotza",
                                           "Nacemento",
                                           "nascimento",
                                           "nascido",
                                           "naissance",
                                           "Naissance",
                                           "né",
                                           "NÉ",
                                           "Née",
                                           "nee",
                                           "ne\xCC\x81",
                                           "nato",
                                           "nata",
                                           "nascita",
                                           "Geboren",
                                           "Geburtsdatum",
                                           "geb.",
                                           "geb",
                                           "GEB..",
                                           "Födelsedatum",
                                           "fodelsedatum",
                                           "född",
                                           "FÖDD",
                                           "fodd",
                                           "nascut",
                                           "nascuda",
                                           "nac.",
                                           "nac",
                                           "nasc.",
                                           "nasc",
                                           "na",
                                           "nac",
                                           "bor",
                                           "geburts",
                                           "datum",
                                           "fecha",
                                           "de",
                                           "le",
                                           "Straße",
                                           "ſ",
                                           "K",
                                           "Æ",
                                           "ÿ",
                                           "Ÿ",
                                           "İ",
                                           "σ",
                                           "𝐀",
                                           "\xC3",
                                           "\xC3(",
                                           "\xFF",
                                           "\xA9",
                                           "\xE2\x82",
                                           "€",
                                           "ア",
                                           "😀",
                                           "12/03/1985",
                                           "1.2.85",
                                           "5-5-2020",
                                           "123456",
                                           "/1",
                                           "2021-",
                                           "1/22/333333",
                                           "7/123/45",
                                           "03/1985",
                                           "1985",
                                           "12",
                                           ".",
                                           "..",
                                           ":",
                                           ",",
                                           "-",
                                           "/",
                                           "(",
                                           "x",
                                           "é",
                                           "É",
                                           "Ñ"};
  const std::vector<std::string> gaps = {"", " ", " ", " ", "  ", "\t", ".", ":"};
  std::mt19937 rng(23);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
  };
  int cued = 0;
  std::string folded;
  for (int round = 0; round < 20000; ++round) {
    std::string window;
    for (int n = std::uniform_int_distribution<int>(0, 12)(rng); n > 0; --n) {
      window += pick(pieces) + pick(gaps);
    }
    const bool want = plainDOBCue(window);
    cued += want;
    ASSERT_EQ(dobCueIn(window, folded), want) << window;
  }
  EXPECT_GT(cued, 2000);
  EXPECT_LT(cued, 18000);
}

TEST(DateRecognizer, BirthContextAnswersAsItsWindow) {
  // Texts of cues, their pieces and look-alikes, dates, words past ASCII,
  // long words and lines, at every position: the answer told without the
  // window is that of the window built and read. On a line of its own, the
  // last piece has a head that ends within its last word.
  const std::string headCut = "a b c d e f g h i j k l m n o p q r s t u v w x y z a b bornings";
  const std::vector<std::string> pieces = {"born",
                                           "BORN",
                                           "bor",
                                           "Birth",
                                           "birthday",
                                           "dob",
                                           "D.O.B",
                                           "d.o",
                                           "nacimiento",
                                           "naci",
                                           "nato",
                                           "nat",
                                           "na",
                                           "ne",
                                           "Anne",
                                           "nes.",
                                           "né",
                                           "NÉE",
                                           "geb.",
                                           "ge",
                                           "Geburtsdatum",
                                           "fodd",
                                           "född",
                                           "FÖDD",
                                           "jaiotza",
                                           "nascut",
                                           "fecha",
                                           "de",
                                           "12/03/1985",
                                           "1/2/1985born",
                                           "1985",
                                           "3",
                                           "é",
                                           "€",
                                           "\xC3",
                                           "\xA0",
                                           "\xC2\xA0",
                                           "x",
                                           "y,",
                                           "-",
                                           std::string(70, 'a'),
                                           std::string(130, 'n') + "born",
                                           std::string(40, 'z') + "dob",
                                           headCut};
  const std::vector<std::string> gaps = {
      "", " ", " ", " ", "  ", "\t", "\n", "\r\n", std::string(70, ' ')};
  std::mt19937 rng(29);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
  };
  int cued = 0, plain = 0;
  std::string window, folded, built;
  for (int round = 0; round < 1500; ++round) {
    std::string text;
    for (int n = std::uniform_int_distribution<int>(1, 40)(rng); n > 0; --n) {
      text += pick(pieces) + pick(gaps);
    }
    const Scan scan(text);
    for (size_t pos = 0; pos <= text.size(); ++pos) {
      contextWindowInto(scan, static_cast<int64_t>(pos), built);
      const bool want = dobCueIn(built, folded);
      (want ? cued : plain) += 1;
      const size_t line = static_cast<size_t>(scan.LineStart(static_cast<int64_t>(pos)));
      ASSERT_EQ(dobContextAt(text, pos, line, window, folded), want) << pos << " in: " << text;
    }
  }
  EXPECT_GT(cued, 10000);
  EXPECT_GT(plain, 10000);
}

TEST(DateRecognizer, TableRowsCountSeparatorsAsTheirExpression) {
  // The separators counted as a search for them finds them in the line
  // trimmed of white space of any script.
  const RE2 separator(R"((\t|\||;| {2,}))");
  const std::vector<std::string> pieces = {
      "\t", "|", ";", " ", " ", "  ", "   ", "a", "ab", "é", "12", "-", "\xC2\xA0", "\xE3\x80\x80",
      "\r", "\n", "\v", "\f", "||", ";;", "\xC3", "\x1C", "\xC2\x85",
      // long stretches without a separator, read many bytes at a time
      "abcdefghijklmnopq", "a b c d e f g h i j k", "0123456789-0123456789"};
  // The trim as the recognizer's: white space by ICU at both ends.
  const auto trim = [](std::string_view t) {
    while (!t.empty() && u_isUWhiteSpace(base::utf8::Decode(t, 0).cp)) {
      t.remove_prefix(base::utf8::Decode(t, 0).len);
    }
    while (!t.empty() && u_isUWhiteSpace(base::utf8::DecodeLast(t, t.size()).cp)) {
      t.remove_suffix(base::utf8::DecodeLast(t, t.size()).len);
    }
    return t;
  };
  std::mt19937 rng(31);
  int rows = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    for (int n = std::uniform_int_distribution<int>(0, 10)(rng); n > 0; --n) {
      line += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
    }
    const std::string_view t = trim(line);
    re2::StringPiece in(t.data(), t.size());
    int count = 0;
    while (RE2::FindAndConsume(&in, separator)) ++count;
    rows += count >= 2;
    ASSERT_EQ(tableRowShaped(line), count >= 2) << line;
  }
  EXPECT_GT(rows, 2000);
  EXPECT_LT(rows, 18000);
  // Long lines of words and single blanks, read eight bytes at a time, with
  // a separator or a second blank here and there.
  int longRows = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string line;
    for (int n = std::uniform_int_distribution<int>(1, 40)(rng); n > 0; --n) {
      line += std::uniform_int_distribution<int>(0, 15)(rng) == 0
                  ? pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)]
                  : std::string(std::uniform_int_distribution<int>(0, 1)(rng) ? "word " : "ab ");
    }
    const std::string_view t = trim(line);
    re2::StringPiece in(t.data(), t.size());
    int count = 0;
    while (RE2::FindAndConsume(&in, separator)) ++count;
    longRows += count >= 2;
    ASSERT_EQ(tableRowShaped(line), count >= 2) << line;
  }
  EXPECT_GT(longRows, 500);
}

}  // namespace
}  // namespace velisk::lite
