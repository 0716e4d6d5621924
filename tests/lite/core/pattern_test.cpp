#include "lite/core/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "lite/recognizers/registry.h"

namespace velisk::lite {
namespace {

std::vector<Finding> Find(const Recognizer& r, std::string_view text) {
  return recognizeText(r, text);
}

TEST(TextRuns, CountsDigitsAcrossSingleSeparators) {
  struct Row {
    const char* text;
    int64_t digits, alnum;
  } rows[] = {
      {"12 34-56", 6, 2},
      {"12  34", 2, 2},
      {"AB12-x", 2, 4},
      {"-12", 2, 2},
      {"1.2/3 4", 4, 1},
      {"", 0, 0},
      {"ES91 2100", 6, 4},
      {"x12a34", 2, 2},
      {"1 .2", 1, 1},
      {"9\xc3\xa9"
       "12",
       2, 2},
      {"1-2-", 2, 1},
  };
  for (const Row& r : rows) {
    TextRuns got = textRuns(r.text);
    EXPECT_EQ(got.digits, r.digits) << r.text;
    EXPECT_EQ(got.alnum, r.alnum) << r.text;
  }
}

// The runs read in random pieces, and the scan's run questions asked in a
// random order, answer as one textRuns pass over the whole text, which
// answers as a plain count.
TEST(TextRuns, ReadInPiecesAnswersAsOnePass) {
  // Also bytes just outside the digits and capitals, bytes above 0x7F, and
  // separators after letters.
  const std::vector<std::string> pieces = {
      "1",  "23",  " ",  ".",  "-",    "/",     "  ",   "A",    "BC",   "x",           "\xc3\xa9",
      "\n", "4 5", "9-", "Z9", ":@[`", "x. -/", "\xb0", "\xc1", "\xda", "\xb9\x80\xff"};
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const size_t len = std::uniform_int_distribution<size_t>(0, round % 10 == 0 ? 20000 : 200)(rng);
    while (text.size() < len) text += pieces[rng() % pieces.size()];
    const TextRuns whole = textRuns(text);
    // A plain count: the digits of each run, whose bytes are digits with
    // single separators between them, and each run of capitals and digits.
    TextRuns plain;
    int64_t digits = 0, alnum = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      const bool digit = c >= '0' && c <= '9';
      const bool sep = c == ' ' || c == '.' || c == '-' || c == '/';
      const bool kept = sep && i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9';
      digits = digit ? digits + 1 : kept ? digits : 0;
      alnum = digit || (c >= 'A' && c <= 'Z') ? alnum + 1 : 0;
      plain.digits = std::max(plain.digits, digits);
      plain.alnum = std::max(plain.alnum, alnum);
    }
    ASSERT_EQ(whole.digits, plain.digits) << text;
    ASSERT_EQ(whole.alnum, plain.alnum) << text;
    // Each run read in pieces of its own.
    RunReader reader;
    while (reader.digits.pos < text.size() || reader.alnum.pos < text.size()) {
      const size_t to =
          std::min(text.size(), std::max(reader.digits.pos, reader.alnum.pos) + rng() % 9);
      if (rng() % 2 == 0) {
        reader.ReadDigits(text, to);
      } else if (rng() % 2 == 0) {
        reader.ReadAlnum(text, to);
      } else {
        reader.Read(text, to);
      }
    }
    ASSERT_EQ(reader.digits.longest, whole.digits) << text;
    ASSERT_EQ(reader.alnum.longest, whole.alnum) << text;
    Scan scan(text);
    for (int q = 0; q < 8; ++q) {
      const auto n = static_cast<int64_t>(rng() % 30) - 2;
      if (rng() % 2 == 0) {
        ASSERT_EQ(scan.HasDigitRun(n), whole.digits >= n) << text << " " << n;
      } else {
        ASSERT_EQ(scan.HasAlnumRun(n), whole.alnum >= n) << text << " " << n;
      }
    }
  }
}

TEST(PreChecks, Table) {
  struct Row {
    const char* text;
    bool iban, vat, domain;
  } rows[] = {
      {"ES91", true, true, false},
      {"ES 91", true, true, false},
      {"ES  91", false, true, false},
      {"es91", false, false, false},
      {"DE 1", false, true, false},
      {"ESX1", false, true, false},
      {"QQ 12", true, false, false},     // not a VAT prefix
      {"DE    1", false, false, false},  // four fillers before the digit
      {"DEAB1", false, true, false},
      {"see example.com/a", false, false, true},
      {"see example.c/a", false, false, false},
      {"see example.comes/a", false, false, false},
      {"a/b", false, false, false},
  };
  for (const Row& r : rows) {
    Scan scan(r.text);
    EXPECT_EQ(hasIBANStart(scan), r.iban) << r.text;
    EXPECT_EQ(hasVATStart(scan), r.vat) << r.text;
    EXPECT_EQ(hasDomainPath(scan), r.domain) << r.text;
  }
  // Every pair of capitals starts a VAT number exactly when it is a prefix.
  for (char a = 'A'; a <= 'Z'; ++a) {
    for (char b = 'A'; b <= 'Z'; ++b) {
      const std::string two{a, b};
      const bool known = std::ranges::find(vatPrefixes, std::string_view(two)) != vatPrefixes.end();
      EXPECT_EQ(hasVATStart(std::string_view("x" + two + " 1")), known) << two;
    }
  }
  Scan runs("12 34 56 78");
  EXPECT_TRUE(hasDigitRun(8)(runs));
  EXPECT_FALSE(hasDigitRun(9)(runs));
  EXPECT_FALSE(hasAlnumRun(3)(runs));
}

// The pre-checks on random texts answer as plain scans of every position,
// and the needed words as plain searches.
TEST(PreChecks, RandomTextsAnswerAsPlainScans) {
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto plainIBAN = [&](std::string_view t) {
    for (size_t i = 0; i + 1 < t.size(); ++i) {
      if (!upper(t[i]) || !upper(t[i + 1])) continue;
      size_t j = i + 2;
      if (j < t.size() && t[j] == ' ') ++j;
      if (j + 1 < t.size() && digit(t[j]) && digit(t[j + 1])) return true;
    }
    return false;
  };
  // Whether a VAT prefix with its digit within t[0, to) begins at i.
  auto vatAt = [&](std::string_view t, size_t i, size_t to) {
    if (i + 2 > to || std::ranges::find(vatPrefixes, t.substr(i, 2)) == vatPrefixes.end()) {
      return false;
    }
    for (size_t j = i + 2; j < to && j < i + 6; ++j) {
      if (digit(t[j])) return true;
      if (t[j] != ' ' && t[j] != '-' && !upper(t[j])) break;
    }
    return false;
  };
  auto plainVAT = [&](std::string_view t) {
    for (size_t i = 0; i < t.size(); ++i) {
      if (vatAt(t, i, t.size())) return true;
    }
    return false;
  };
  const std::vector<std::string> pieces = {"E",        "S",    "ES", "D",  "DE",      "A", "Q",
                                           "x",        "e",    "1",  "23", " ",       "-", ".",
                                           "\xc3\xa9", "\xc1", "@[", "\n", "abcdefgh"};
  std::mt19937 rng(7);
  for (int round = 0; round < 6000; ++round) {
    std::string text;
    const size_t len = rng() % 80;
    while (text.size() < len) text += pieces[rng() % pieces.size()];
    ASSERT_EQ(hasIBANStart(std::string_view(text)), plainIBAN(text)) << text;
    ASSERT_EQ(hasVATStart(std::string_view(text)), plainVAT(text)) << text;
    const size_t to = text.empty() ? 0 : rng() % (text.size() + 1);
    const size_t from = to == 0 ? 0 : rng() % (to + 1);
    size_t want = from;
    while (want < to && !vatAt(text, want, to)) ++want;
    ASSERT_EQ(nextVATStart(text, from, to), want) << text << " " << from << " " << to;
    // Needed words: pieces of the text (at its ends or inside it) and words
    // made of the same pieces, longer than the text or empty among them.
    std::vector<std::string> words;
    for (size_t k = rng() % 3 + 1; k > 0; --k) {
      std::string w;
      if (!text.empty() && rng() % 2 == 0) {
        const size_t at = rng() % text.size();
        w = text.substr(at, rng() % (text.size() - at + 1));
      } else {
        for (size_t n = rng() % 4; n > 0; --n) w += pieces[rng() % pieces.size()];
      }
      words.push_back(w);
    }
    const bool found = std::ranges::any_of(
        words, [&](const std::string& w) { return text.find(w) != std::string::npos; });
    ASSERT_EQ(containsAny(text, words), found) << ::testing::PrintToString(text);
  }
}

// A registry recognizer whose patterns search anchored where their finders
// say matches what the same patterns match searched from every position, on
// texts dense in the places a finder takes or passes over.
TEST(PatternRecognizer, FindersFindWhatEveryPositionFinds) {
  // Whole numbers of each form, and pieces that begin or break one.
  const std::vector<std::string> pieces = {"DE136695976",
                                           "DE 136 695 976",
                                           "ATU12345678",
                                           "CHE-123.456.789",
                                           "CHE123456789 MWST",
                                           "ESX1234567L",
                                           "ES-A-1234567-B",
                                           "ES12345678Z",
                                           "PT123456789",
                                           "IT12345678901",
                                           "FRAB123456789",
                                           "SE556036079301",
                                           "XI 123 4567 89 012",
                                           "BE0123456789",
                                           "NL123456789B01",
                                           "ES",
                                           "DE",
                                           "AT",
                                           "CH",
                                           "Q",
                                           "1",
                                           "23",
                                           " ",
                                           "-",
                                           ".",
                                           "\n",
                                           "x",
                                           "\xc2\xa0"};
  const std::vector<RecognizerPtr> recs = defaultRecognizers();
  std::mt19937 rng(5);
  size_t tried = 0, found = 0;
  for (const RecognizerPtr& r : recs) {
    const auto* fast = dynamic_cast<const PatternRecognizer*>(r.get());
    if (fast == nullptr ||
        std::ranges::none_of(fast->def().Patterns, [](const Pattern& p) { return p.Begins; })) {
      continue;
    }
    ++tried;
    // Without the validator, every match is a finding.
    PatternDef def = fast->def();
    def.Validate = nullptr;
    const PatternRecognizer found_by(def);
    for (Pattern& p : def.Patterns) p.Begins = nullptr;
    const PatternRecognizer plain(std::move(def));
    for (int round = 0; round < 3000; ++round) {
      std::string text;
      const size_t len = rng() % 60;
      while (text.size() < len) text += pieces[rng() % pieces.size()];
      const std::vector<Finding> want = Find(plain, text);
      const std::vector<Finding> got = Find(found_by, text);
      found += want.size();
      ASSERT_EQ(got.size(), want.size()) << r->Name() << "\n" << text;
      for (size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k].Start, want[k].Start) << r->Name() << "\n" << text;
        ASSERT_EQ(got[k].End, want[k].End) << r->Name() << "\n" << text;
        ASSERT_EQ(got[k].Score, want[k].Score) << r->Name() << "\n" << text;
      }
    }
  }
  EXPECT_GT(tried, 0u);
  EXPECT_GT(found, 100u);
}

TEST(PatternRecognizer, NeedsAndContextGates) {
  PatternRecognizer needs(
      {.RName = "x", .Type = "ID", .Patterns = {{"num", R"(\d{3})", 0.5}}, .Needs = {"#"}});
  EXPECT_TRUE(Find(needs, "no hash 123").empty());
  EXPECT_EQ(Find(needs, "#123").size(), 1u);

  PatternRecognizer ctx({.RName = "x",
                         .Type = "ID",
                         .Patterns = {{"num", R"(\d{3})", 0.5}},
                         .Context = {"poliza"},
                         .NeedsContext = true});
  EXPECT_TRUE(Find(ctx, "number 123").empty());
  auto found = Find(ctx, "P\xc3\x93LIZA 123");  // PÓLIZA folds to poliza
  ASSERT_EQ(found.size(), 1u);
  ASSERT_TRUE(found[0].triggers);
  EXPECT_EQ(*found[0].triggers, std::vector<std::string>{"poliza"});
}

TEST(PatternRecognizer, GroupFallsBackToWholeMatch) {
  PatternRecognizer r(
      {.RName = "x", .Type = "ID", .Patterns = {{"g", R"(no:(\d+)|id-\d+)", 0.4, 1}}});
  auto found = Find(r, "no:42 and id-7");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Text, "42");
  EXPECT_EQ(found[0].Start, 3);
  EXPECT_EQ(found[1].Text, "id-7");
  EXPECT_EQ(found[1].Source, "regex:g");
}

// x[a-z ]{1,3}?y as a cheap expression and a check: a refused match is none,
// and the search goes on at the byte after its start, not after its end.
TEST(PatternRecognizer, KeepRefusesAMatchAtItsStart) {
  auto short_run = [](std::span<const std::string_view> groups) { return groups[1].size() <= 3; };
  PatternRecognizer r(
      {.RName = "x", .Type = "ID", .Patterns = {{"k", R"(x([a-z ]+?)y)", 0.5, 0, short_run}}});
  auto found = Find(r, "xaaaa xa y xb y");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Text, "xa y");
  EXPECT_EQ(found[0].Start, 6);
  EXPECT_EQ(found[1].Text, "xb y");
  EXPECT_TRUE(Find(r, "xaaaay").empty());
}

TEST(PatternRecognizer, ValidatorVerdicts) {
  auto verdict = [](std::string_view s) {
    if (s == "111") return ValidationResult::Valid;
    if (s == "222") return ValidationResult::Invalid;
    return ValidationResult::Neutral;
  };
  PatternRecognizer r({.RName = "x",
                       .Type = "ID",
                       .Patterns = {{"num", R"(\d{3})", 0.3}},
                       .Validate = verdict,
                       .roles = {{"k", "v"}}});
  auto found = Find(r, "111 222 333");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Score, 1.0);
  EXPECT_EQ(found[1].Text, "333");
  EXPECT_EQ(found[1].Score, 0.3);
  EXPECT_EQ(found[1].Roles.at("k"), "v");
}

TEST(PatternRecognizer, TrimRetry) {
  // Valid only when the span is exactly "ABCDE-FG".
  auto verdict = [](std::string_view s) {
    return s == "ABCDE-FG" ? ValidationResult::Valid : ValidationResult::Invalid;
  };
  PatternDef def{.RName = "x",
                 .Type = "ID",
                 .Patterns = {{"p", R"([A-Z\- ]+)", 0.5}},
                 .Validate = verdict,
                 .TrimRetry = true};
  PatternRecognizer r(def);
  // Three cuts reach the valid prefix.
  auto three = Find(r, "ABCDE-FG H I J");
  ASSERT_EQ(three.size(), 1u);
  EXPECT_EQ(three[0].Text, "ABCDE-FG");
  EXPECT_EQ(three[0].Score, 1.0);
  // A fourth would be needed: dropped.
  EXPECT_TRUE(Find(r, "ABCDE-FG H I J K").empty());
  // The cut point must be at least 5 bytes into the span.
  auto [end, v] = r.validate("ABCD EF", 0, 7);
  EXPECT_EQ(end, 7);
  EXPECT_EQ(v, ValidationResult::Invalid);
  // A no-break space counts as a cut point.
  auto [end2, v2] = r.validate("ABCDE-FG\xc2\xa0Z", 0, 11);
  EXPECT_EQ(end2, 8);
  EXPECT_EQ(v2, ValidationResult::Valid);
  // Without TrimRetry an invalid candidate is simply dropped.
  def.TrimRetry = false;
  EXPECT_TRUE(Find(PatternRecognizer(def), "ABCDE-FG H").empty());
}

TEST(Scan, LineStartUsesTheLineIndex) {
  Scan scan("ab\ncd\n\nef");
  EXPECT_EQ(scan.LineStart(0), 0);
  EXPECT_EQ(scan.LineStart(2), 0);  // the line feed itself
  EXPECT_EQ(scan.LineStart(3), 3);
  EXPECT_EQ(scan.LineStart(6), 6);
  EXPECT_EQ(scan.LineStart(8), 7);
  EXPECT_EQ(scan.LineStart(100), 7);
  // Asked in any order, against a walk back to the line feed before.
  std::mt19937 rng(3);
  for (int round = 0; round < 50; ++round) {
    std::string text;
    for (size_t n = rng() % 60; n > 0; --n) text += "ab\n\n c"[rng() % 6];
    const Scan many(text);
    for (int q = 0; q < 40; ++q) {
      const int64_t pos = round % 2 == 0 ? q : static_cast<int64_t>(rng() % (text.size() + 3)) - 1;
      int64_t start = std::clamp<int64_t>(pos, 0, static_cast<int64_t>(text.size()));
      while (start > 0 && text[static_cast<size_t>(start) - 1] != '\n') --start;
      ASSERT_EQ(many.LineStart(pos), start) << pos << " in " << ::testing::PrintToString(text);
    }
  }
}

}  // namespace
}  // namespace velisk::lite
