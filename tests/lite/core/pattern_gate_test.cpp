#include "lite/core/pattern_gate.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <algorithm>
#include <random>
#include <set>

#include "lite/core/matches.h"
#include "lite/core/one_line.h"
#include "lite/core/pattern.h"
#include "lite/engine.h"
#include "lite/recognizers/registry.h"
#include "lite/text/fold.h"

namespace velisk::lite {
namespace {

std::vector<RecognizerPtr> Two() {
  std::vector<RecognizerPtr> out;
  out.push_back(std::make_unique<PatternRecognizer>(PatternDef{
      .RName = "digits", .Type = "ID", .Patterns = {{"d", R"(\b\d{4}\b)", 0.5}}}));
  out.push_back(std::make_unique<PatternRecognizer>(
      PatternDef{.RName = "gated",
                  .Type = "ID",
                  .Patterns = {{"g", R"(\b[A-Z]{3}\b)", 0.5}},
                  .Context = {"poliza", "ref"},
                  .NeedsContext = true}));
  return out;
}

std::vector<Finding> WithGate(const std::vector<RecognizerPtr>& recs, const PatternGate& gate,
                              size_t i, std::string_view text) {
  Scan scan(text);
  if (auto live = gate.Run(text)) scan.SetGate(&gate, std::move(*live));
  return recs[i]->Recognize(scan);
}

TEST(PatternGate, AnswersMatchTheUngatedScan) {
  auto recs = Two();
  PatternGate gate(recs);
  EXPECT_EQ(gate.size(), 2u);
  for (std::string_view text : {"no match here", "ref ABC 1234", "P\xc3\x93LIZA XYZ", "1234",
                                "abc ABCD 12345", ""}) {
    for (size_t i = 0; i < recs.size(); ++i) {
      auto gated = WithGate(recs, gate, i, text);
      auto plain = recognizeText(*recs[i], text);
      ASSERT_EQ(gated.size(), plain.size()) << text;
      for (size_t k = 0; k < gated.size(); ++k) EXPECT_EQ(gated[k].Start, plain[k].Start);
    }
  }
}

// Recognizers that compile one source each get one entry of the answer, and
// each finds what it finds without the gate.
TEST(PatternGate, ExpressionsOfOneSourceShareAnEntry) {
  std::vector<RecognizerPtr> recs = Two();
  for (const char* name : {"a", "b"}) {
    recs.push_back(std::make_unique<PatternRecognizer>(PatternDef{
        .RName = name, .Type = "ID", .Patterns = {{name, R"(\b\d{4}\b)", 0.5}}}));
  }
  PatternGate gate(recs);
  EXPECT_EQ(gate.size(), 4u);
  auto re = [&](size_t i) {
    return static_cast<const PatternRecognizer&>(*recs[i]).def().Patterns[0].Re.get();
  };
  EXPECT_EQ(gate.IndexOf(re(2)), gate.IndexOf(re(0)));
  EXPECT_EQ(gate.IndexOf(re(3)), gate.IndexOf(re(0)));
  EXPECT_NE(gate.IndexOf(re(1)), gate.IndexOf(re(0)));
  for (std::string_view text : {"ABC", "1234 ABC", "x\n\n5678\n", ""}) {
    for (size_t i = 0; i < recs.size(); ++i) {
      const auto gated = WithGate(recs, gate, i, text);
      const auto plain = recognizeText(*recs[i], text);
      ASSERT_EQ(gated.size(), plain.size()) << text << " " << i;
      for (size_t k = 0; k < gated.size(); ++k) EXPECT_EQ(gated[k].Start, plain[k].Start);
    }
  }
}

TEST(PatternGate, WordsAnswerAnyWordIn) {
  auto recs = Two();
  PatternGate gate(recs);
  EXPECT_TRUE(gate.hasWords());
  Scan scan("Su P\xc3\x93LIZA");
  if (auto live = gate.Run(scan.text())) scan.SetGate(&gate, std::move(*live));
  EXPECT_TRUE(scan.AnyWordIn({"poliza"}));
  EXPECT_FALSE(scan.AnyWordIn({"ref"}));
  EXPECT_TRUE(scan.AnyWordIn({"su p"}));  // not a gate word: falls back to a search
  EXPECT_FALSE(scan.AnyWordIn({}));
}

TEST(PatternGate, CoversTheRegistry) {
  auto recs = defaultRecognizers();
  PatternGate gate(recs);
  EXPECT_GT(gate.size(), 0u);
  auto live = gate.Run("Write to ana@example.com");
  ASSERT_TRUE(live);
  size_t on = 0;
  for (size_t i = 0; i < live->spans.size(); ++i) on += live->live(i) ? 1 : 0;
  EXPECT_GE(on, 1u);
  EXPECT_LT(on, gate.size());
}

// The gate finds each of its expressions among the registry's many, and
// none that it was not given.
TEST(PatternGate, IndexOfKnowsEachGatedExpression) {
  auto recs = defaultRecognizers();
  PatternGate gate(recs);
  const auto live = gate.Run("");
  ASSERT_TRUE(live);
  std::set<const RE2*> gated;
  for (const RecognizerPtr& r : recs) {
    for (const RE2* re : r->GatePatterns()) {
      const int i = gate.IndexOf(re);
      if (i < 0) continue;
      EXPECT_LT(static_cast<size_t>(i), live->spans.size()) << re->pattern();
      gated.insert(re);
    }
  }
  EXPECT_EQ(gated.size(), gate.size());
  const RE2 stranger(R"(\b\d{4}\b)");
  EXPECT_EQ(gate.IndexOf(&stranger), -1);
  EXPECT_EQ(gate.IndexOf(nullptr), -1);
  EXPECT_EQ(PatternGate({}).IndexOf(&stranger), -1);
}

// Every recognizer of the registry finds the same with the gate's answer as
// without it, on a text that exercises many of them.
TEST(PatternGate, RegistryFindsTheSameWithAndWithoutTheGate) {
  const std::string text =
      "Estimada Sra. L\xc3\xb3pez, DNI 12345678Z, NIE X1234567L, IBAN ES91 2100 0418 4502 0005 1332.\n"
      "Tel. +34 612 345 678, fecha de nacimiento 12/03/1985, C/ Mayor 5, 28013 Madrid.\n"
      "Dear Mr Smith, NINO AB123456C, NHS 943 476 5919, SSN 536-90-4399, card 4111 1111 1111 1111.\n"
      "Codice fiscale RSSMRA85T10A562S, P.IVA 07654321004; CPF 390.533.447-05; VAT DE136695976.\n"
      "Host 192.168.1.20, fe80::1, mail ana@example.com, https://example.org/x, ref AB-123456/X1.\n"
      "Nombre;DNI;Tel\xc3\xa9" "fono\nAna;12345678Z;612345678\n";
  auto recs = defaultRecognizers();
  PatternGate gate(recs);
  Scan plain(text, defaultLocales);
  Scan gated(text, defaultLocales);
  auto live = gate.Run(text);
  ASSERT_TRUE(live);
  gated.SetGate(&gate, std::move(*live));
  size_t total = 0;
  for (const RecognizerPtr& r : recs) {
    auto a = r->Recognize(plain);
    auto b = r->Recognize(gated);
    total += a.size();
    ASSERT_EQ(a.size(), b.size()) << r->Name();
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].Start, b[i].Start) << r->Name();
      EXPECT_EQ(a[i].End, b[i].End) << r->Name();
      EXPECT_EQ(a[i].Score, b[i].Score) << r->Name();
    }
  }
  EXPECT_GT(total, 20u);
}

// A recognizer the gate silences in a text finds nothing there, without the
// gate too; the others are never silenced.
TEST(PatternGate, SilencesOnlyRecognizersThatFindNothing) {
  const std::vector<std::string> texts = {
      "",
      "The committee met on Tuesday and agreed to meet again.",
      "Estimada Sra. L\xc3\xb3pez, DNI 12345678Z, NIE X1234567L.",
      "IBAN ES91 2100 0418 4502 0005 1332, Tel. +34 612 345 678",
      "Dear Mr Smith, NINO AB123456C, NHS 943 476 5919, SSN 536-90-4399",
      "card 4111 1111 1111 1111; VAT DE136695976; CPF 390.533.447-05",
      "Host 192.168.1.20, fe80::1, mail ana@example.com, https://example.org/x",
      "ref AB-123456/X1\nNombre;DNI\nAna;12345678Z\nP<GBRSMITH<<JOHN<<<<<<",
  };
  auto recs = defaultRecognizers();
  PatternGate gate(recs);
  size_t silenced = 0, spoken = 0;
  for (const std::string& text : texts) {
    Scan plain(text, defaultLocales);
    Scan gated(text, defaultLocales);
    auto live = gate.Run(text);
    ASSERT_TRUE(live);
    gated.SetGate(&gate, std::move(*live));
    for (size_t r = 0; r < recs.size(); ++r) {
      // Silenced exactly when each of its patterns is gated and can match
      // nowhere.
      const std::vector<const re2::RE2*> res = recs[r]->GatePatterns();
      const bool none = recs[r]->SilentUnlessGateMatches() &&
                        std::ranges::all_of(res, [&](const re2::RE2* re) {
                          return re != nullptr && gate.IndexOf(re) >= 0 && !gated.MayMatch(*re);
                        });
      ASSERT_EQ(gated.Silences(r), none) << recs[r]->Name() << " on " << text;
      if (!gated.Silences(r)) {
        ++spoken;
        continue;
      }
      ++silenced;
      EXPECT_TRUE(recs[r]->SilentUnlessGateMatches()) << recs[r]->Name();
      EXPECT_TRUE(recs[r]->Recognize(plain).empty()) << recs[r]->Name() << " on " << text;
    }
    EXPECT_FALSE(plain.Silences(0));  // no gate, no silence
  }
  EXPECT_GT(silenced, 0u);
  EXPECT_GT(spoken, 0u);
}

TEST(OneLineOnly, TellsWhetherAMatchCanHoldALineFeed) {
  const struct {
    const char* re;
    bool one_line;
  } cases[] = {
      {R"(\b\d{8}[ -]?[A-Za-z]\b)", true},
      {R"(\bhttps?://[^\s<>"')]+)", true},  // the negated class leaves \n out
      {R"([^\d\n€$£]{0,20}?)", true},
      {R"([^\p{L}\n])", true},
      {R"([^\x00-\x{10FFFF}])", true},
      {R"([ \x{00A0}\-]?[A-Z0-9]{4})", true},
      {R"((?i)\bref(?:erence)?\.?\b)", true},
      {R"((?P<n>\d+)[.:]\S+\p{Lu}\PC)", true},  // \PC: no control character
      {R"(a.b)", true},                         // a dot takes no line feed
      {R"(\d{4}\s+\d{4})", false},
      {"a\nb", false},  // a literal line feed
      {R"(a\nb)", false},
      {R"(a\x0Ab)", false},
      {R"(a\x{a}b)", false},
      {R"(\D)", false},
      {R"(\W)", false},
      {R"([^()]*)", false},
      {R"([^\]]+)", false},
      {R"([\x00-\x1F])", false},
      {R"(\pC)", false},
      {R"(\p{Cc})", false},
      {R"(\P{L})", false},
      {R"(\p{^L})", false},
      {R"([[:space:]])", false},  // POSIX classes: not known
      {R"((?s)a.b)", false},
      {R"((?is:a.b))", false},
      {R"(\C)", false},
      {R"(\Qa\E)", false},
      {R"(\012)", false},
      {R"([a)", false},  // unterminated: not known
  };
  for (const auto& c : cases) EXPECT_EQ(oneLineOnly(c.re), c.one_line) << c.re;
}

TEST(TellsDigitsApart, TellsWhetherSomeDigitsAreReadApartFromOthers) {
  const struct {
    const char* re;
    bool apart;
  } cases[] = {
      {R"(\b\d{4,12}\b)", false},  // counts are no digits
      {R"(\b\d{2,6}(?:[- ]\d{2,6}){1,4}\b)", false},
      {R"([0-9A-Z]{9}\d?)", false},
      {R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+)", false},
      {R"(\w+\S*\D\W\s.)", false},
      {R"([^0-9]\p{L}\p{N}\p{Nd}\P{L}[^\d])", false},
      {R"(\x{00A0}\x41[\x{00A0}\-])", false},
      {R"(a{x}b{2,})", false},
      {R"(\b(?:19|20)\d{2}\b)", true},
      {R"(\b[1-9]\d{2}\b)", true},
      {R"(0[1-9]|1[0-2])", true},
      {R"([^1-9])", true},
      {R"([13][a-z])", true},
      {R"(\x31)", true},  // the digit 1
      {R"(a{,3})", true},  // not a count: the brace and the 3 read as themselves
      {R"(\p{Greek})", true},  // not known
      {R"([[:digit:]])", true},
      {R"(\1)", true},
  };
  for (const auto& c : cases) EXPECT_EQ(tellsApart(c.re, alikeDigits), c.apart) << c.re;
}

// The widened expression matches every text the expression matches, and
// answers alike when the text's digits are swapped for others.
TEST(DigitsAlike, MatchesWhereTheExpressionDoesAndReadsDigitsAlike) {
  const struct {
    const char* re;
    const char* alike;  // nullptr: only the properties are checked
  } cases[] = {
      {R"(\b(?:19|20)\d{2}\b)", R"(\b(?:\d\d|\d\d)\d{2}\b)"},
      {R"(\b[1-9]\d{2}\b)", R"(\b\d\d{2}\b)"},
      {R"([1-9A-J]x)", R"((?:[1-9A-J]|\d)x)"},  // the letters stay apart
      {R"(\d{4,12}x)", R"(\d{4,12}x)"},  // reads digits alike already
      {R"(a{,3})", R"(a{,\d})"},         // the 3 is a literal here
      {R"([^2\n]+3)", nullptr},
      {R"(\x31[A-Z]{2})", nullptr},
      {R"(\b[A-HJ-PR-Y]{2}(?:0[2-9]|[1-9]\d) ?[A-Z]{3}\b)", nullptr},
      {R"((?i)\b[13][a-km-z1-9]{3,5}\b)", nullptr},
      {R"((?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.\d)", nullptr},
      {R"([^1-9x]y)", nullptr},
  };
  const std::vector<std::string> pieces = {"0", "1", "2", "3", "5",  "9",  "19", "20",  "25",
                                           "x", "y", "A", "B", "Z",  "a",  " ",  ".",   "\n",
                                           "-", "{", ",", "}", "AB", "ZX", "k",  "{,3}"};
  std::mt19937 rng(5);
  for (const auto& c : cases) {
    const std::string alike = readAlike(c.re, alikeDigits);
    if (c.alike != nullptr) {
      EXPECT_EQ(alike, c.alike) << c.re;
    }
    const RE2 re(c.re);
    const RE2 wide(alike);
    ASSERT_TRUE(wide.ok()) << c.re << " -> " << alike;
    for (int round = 0; round < 3000; ++round) {
      std::string text;
      for (size_t n = rng() % 8; n > 0; --n) text += pieces[rng() % pieces.size()];
      const bool wide_match = RE2::PartialMatch(text, wide);
      if (RE2::PartialMatch(text, re)) {
        ASSERT_TRUE(wide_match) << c.re << " on " << text;
      }
      std::string swapped = text;
      for (char& ch : swapped) {
        if (ch >= '0' && ch <= '9') ch = static_cast<char>('0' + rng() % 10);
      }
      ASSERT_EQ(RE2::PartialMatch(swapped, wide), wide_match) << alike << " on " << text;
    }
  }
  // Atoms whose digits are not known give nothing.
  for (const char* re : {R"(\p{Greek}1)", R"([[:digit:]]1)", R"(\1)"}) {
    EXPECT_EQ(readAlike(re, alikeDigits), "") << re;
  }
}

// Read with letters alike too, classes of letters widen to their whole
// case, and single letters as well when asked: the form matches wherever
// the expression does.
TEST(ReadAlike, WidensLetterClassesAndMatchesWhereTheExpressionDoes) {
  const unsigned kinds = alikeDigits | alikeLetters;
  const unsigned singles = kinds | alikeSingleLetters;
  const struct {
    const char* re;
    const char* alike;  // nullptr: only the property is checked
    unsigned kinds;
  } cases[] = {
      {R"(\b[A-HJ-NPR-Z]{2}\d{3}\b)", R"(\b[A-Z]{2}\d{3}\b)", kinds},
      {R"([0-9A-J])", R"([0-9A-Z])", kinds},
      {R"([aeioux][hm])", R"([a-z][a-z])", kinds},
      {R"([5-A]x)", R"((?:[5-A]|[0-9A-Z])x)", kinds},  // a range across kinds holds signs
      {R"([A-J-]x)", R"((?:[A-J-]|[A-Z])x)", kinds},
      {R"([A-Za-z]{3}\d{2}x)", R"([A-Za-z]{3}\d{2}x)", kinds},  // literal letters stay
      {R"([^A-HJ<]1)", R"((?:[^A-HJ<]|[A-Z])\d)", kinds},
      {R"(\bHR[AB] ?\d{1,6}(?: [A-Z]{1,2})?\b)", nullptr, kinds},
      {R"((?i)\b[13][a-km-zA-HJ-NP-Z1-9]{2,4}\b)", nullptr, kinds},
      {R"(\b[A-CEGHJ-PR-TW-Za-ceghj-pr-tw-z][ \-]?\d{2}[ \-]?[A-Da-d]\b)", nullptr, kinds},
      {R"(\w\D[^\d\W]\p{Lu}\P{Ll})", nullptr, kinds},
      {R"(\bHR[AB] ?\d)", R"(\b[A-Z][A-Z][A-Z] ?\d)", singles},
      {R"(\bh(?:ttps?|r)x)", R"(\b[a-z](?:[a-z][a-z][a-z][a-z]?|[a-z])[a-z])", singles},
      {R"((?i)ha\x41)", R"((?i)[a-z][a-z][A-Z])", singles},
      {R"(\d{5} ?\d{5}K?\b)", R"(\d{5} ?\d{5}[A-Z]?\b)", singles},
      {R"(\bP<<\w\d\s[MF]l)", R"(\b[A-Z]<<\w\d\s[A-Z][a-z])", singles},
  };
  const std::vector<std::string> pieces = {
      "0",   "1",     "3",   "9",   "12",     "A",        "B",           "I", "J",
      "O",   "Q",     "Z",   "a",   "e",      "h",        "l",           "m", "z",
      " ",   "-",     "<",   "\n",  "AB",     "HRA",      "HRC",         "x", "ZaQle",
      "123", "HRA 1", "hrx", "haA", "httpsx", "P<<x1 Fl", "12345 67890K"};
  std::mt19937 rng(9);
  for (const auto& c : cases) {
    const std::string alike = readAlike(c.re, c.kinds);
    if (c.alike != nullptr) {
      EXPECT_EQ(alike, c.alike) << c.re;
    }
    EXPECT_EQ(tellsApart(c.re, c.kinds), alike != c.re) << c.re;
    const RE2 re(c.re);
    const RE2 wide(alike);
    ASSERT_TRUE(wide.ok()) << c.re << " -> " << alike;
    size_t matched = 0;
    for (int round = 0; round < 6000; ++round) {
      std::string text;
      for (size_t n = rng() % 8; n > 0; --n) text += pieces[rng() % pieces.size()];
      if (RE2::PartialMatch(text, re)) {
        ++matched;
        ASSERT_TRUE(RE2::PartialMatch(text, wide)) << c.re << " on " << text;
      }
    }
    EXPECT_GT(matched, 0u) << c.re;
  }
}

// The head before a run of a class with characters outside ASCII: where
// it is cut, and that it matches every text its expression matches, on a
// match of the expression cut and mixed with pieces of it.
TEST(HeadBeforeWideRun, CutsBeforeTheFirstWideRunAndMatchesWhereTheExpressionDoes) {
  const struct {
    const char* re;
    const char* head;
    const char* example;  // a match, for a head
  } cases[] = {
      {R"(\b(?:Mr|Dr)\.? [A-ZÁ][a-zá]+)", R"(\b(?:Mr|Dr)\.? [A-ZÁ])", "Dr. Ána"},
      {R"(\bDs (\w+ [A-ZÁ][a-zá]+))", R"(\bDs (\w+ [A-ZÁ]))", "Ds van Ábc"},
      {R"(\bab(?:x|y)(?i:c[^d]*)z)", R"(\bab(?:x|y)(?i:c))", "abyCéz"},
      {R"(ab(?P<n>c\S{2,}))", R"(ab(?P<n>c))", "abcéé"},
      {R"(ab.+?c)", R"(ab)", "abxc"},
      {R"(ab[é]?c[\x{80}-\x{10FFFF}]{1,2})", R"(ab[é]?c)", "abécá"},
      {R"((?:ab[é]+){2}c)", R"((?:ab))", "abéabéc"},
      {R"(ab[é]{1}c)", "", ""},          // no run: once
      {R"(ab[é]{0,1}c)", "", ""},        // nor at most once
      {R"(ab\w+c)", "", ""},             // \w is ASCII
      {R"(\b[A-ZÄÖÜ]{1,3}-x)", "", ""},  // no letter before the run
      {R"(ab|c[é]+)", "", ""},           // an alternative open at the cut
      {R"((?:ab[é]+)?c)", "", ""},       // a group around it may be skipped
      {R"((?:ab[é]+)*c)", "", ""},
      {R"((?:ab[é]+){0,2}c)", "", ""},
      {R"(ab\Q[é]+\E)", "", ""},  // not known
  };
  const std::vector<std::string> pieces = {"a", "b", "c", "x", "y",  "z",  "Dr", ".",
                                           " ", "Á", "é", "á", "Ds", "\n", "C"};
  std::mt19937 rng(17);
  for (const auto& c : cases) {
    const std::string head = headBeforeWideRun(c.re);
    EXPECT_EQ(head, c.head) << c.re;
    if (head.empty()) continue;
    const RE2 re(c.re);
    const RE2 cut(head);
    ASSERT_TRUE(re.ok() && cut.ok()) << c.re << " -> " << head;
    size_t matched = 0;
    for (int round = 0; round < 4000; ++round) {
      std::string text = c.example;
      for (size_t edits = rng() % 4; edits > 0; --edits) {
        const size_t at = rng() % (text.size() + 1);
        if (rng() % 2 == 0) {
          text.insert(at, pieces[rng() % pieces.size()]);
        } else {
          text.erase(at, 1 + rng() % 2);
        }
      }
      if (!RE2::PartialMatch(text, re)) continue;
      ++matched;
      ASSERT_TRUE(RE2::PartialMatch(text, cut)) << c.re << " on " << text;
    }
    EXPECT_GT(matched, 0u) << c.re;
  }
}

// The gate reads an expression's head when it has one, widened when it
// tells the kinds apart; nothing (the expression itself) when it has neither.
TEST(GateReading, ReadsTheHeadOrTheWholeAlike) {
  const unsigned kinds = alikeDigits | alikeLetters;
  const unsigned singles = kinds | alikeSingleLetters;
  const struct {
    const char* re;
    unsigned kinds;
    const char* reading;
  } cases[] = {
      {R"(\bwww\.[a-z]+\.[A-Za-z]{2,}[^\s<>]*)", singles,
       R"(\b[a-z][a-z][a-z]\.[a-z]+\.[A-Za-z]{2,})"},
      {R"(\b(?:Mr|Dr)\.? [A-ZÁ][a-zá]+)", kinds, R"(\b(?:Mr|Dr)\.? [A-ZÁ])"},
      {R"(\b(?:Mr|Dr)\.? [A-ZÁ][a-zá]+)", singles, R"(\b(?:[A-Z][a-z]|[A-Z][a-z])\.? [A-ZÁ])"},
      {R"(\b(?:19|20)\d{2}\b)", kinds, R"(\b(?:\d\d|\d\d)\d{2}\b)"},
      {R"(\bIT\d{3}E\b)", kinds, ""},
      {R"(\b\d{4,12}\b)", singles, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(gateReading(c.re, c.kinds), c.reading) << c.re;
}

// The forms recognizers give the gate match every text their expressions
// match, on matches of theirs cut, joined and mixed with the pieces of
// addresses, URLs and codes.
TEST(PatternGate, RegistryFormsMatchWhereTheirExpressionsDo) {
  const std::vector<std::string> examples = {"ana.b-c@ex-1.co.uk",
                                             "x%y+z@b.io",
                                             "https://x.org/a?q=1",
                                             "http://a",
                                             "www.ex-1.com/x",
                                             "docs.ex.com/a/b_c",
                                             "fe80::1",
                                             "2001:db8::ff00:42:8329",
                                             "::ffff:192.168.0.1",
                                             "a:b:c:d:e:f:1:2",
                                             "1:2:3:4:5:6:7::",
                                             "ABCD800101XY1",
                                             "ÑAB&-800101-A1B",
                                             "IT60X0542811101000000123456",
                                             "ES91 2100 0418 4502 0005 1332",
                                             "12-345678 90",
                                             "123456-12",
                                             "FR1420041010050500013M02606",
                                             "ES0021000000000001JN",
                                             "IT001E12345678",
                                             "DE98ZZZ09999999999",
                                             "12345 67890K",
                                             "P<GBRSMITH<<JOHN<<<<<<",
                                             "BCD 123 GP",
                                             "BC 12 DF ZN",
                                             "CA 123-456"};
  const std::vector<std::string> pieces = {"@", ".",   "/",   ":",   "::",   "-",  " ",     "\n",
                                           "1", "f",   "x",   "A",   "Ñ",    "IT", "ES",    "<<",
                                           "K", "www", "://", "com", "ffff", "GP", "123456"};
  struct Gated {
    Gated(const RE2* re, std::string_view form) : re(re), form(form) {}
    const RE2* re;
    RE2 form;
    size_t matched = 0;
  };
  auto recs = defaultRecognizers();
  std::vector<std::unique_ptr<Gated>> gated;
  for (const RecognizerPtr& r : recs) {
    for (const RE2* re : r->GatePatterns()) {
      const std::string_view form = r->GateForm(*re);
      if (form.empty()) continue;
      gated.push_back(std::make_unique<Gated>(re, form));
      ASSERT_TRUE(gated.back()->form.ok()) << form;
    }
  }
  ASSERT_FALSE(gated.empty());
  std::mt19937 rng(13);
  for (int round = 0; round < 20000; ++round) {
    std::string text = examples[rng() % examples.size()];
    for (size_t edits = rng() % 4; edits > 0; --edits) {
      const size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0:
          text.insert(at, pieces[rng() % pieces.size()]);
          break;
        case 1:
          text.erase(at, 1 + rng() % 3);
          break;
        default:
          text.insert(at, examples[rng() % examples.size()]);
          break;
      }
    }
    for (const auto& g : gated) {
      if (!RE2::PartialMatch(text, *g->re)) continue;
      ++g->matched;
      ASSERT_TRUE(RE2::PartialMatch(text, g->form)) << g->re->pattern() << " on " << text;
    }
  }
  for (const auto& g : gated) EXPECT_GT(g->matched, 0u) << g->re->pattern();
}

// Every match of a whole-text loop, found through the gate's line ranges.
std::vector<std::pair<size_t, size_t>> GatedSpans(const PatternGate& gate, const RE2& re,
                                                  std::string_view text, EmptyStep step) {
  Scan scan(text);
  if (auto live = gate.Run(text)) scan.SetGate(&gate, std::move(*live));
  std::vector<std::pair<size_t, size_t>> out;
  re2::StringPiece sub[1];
  forEachMatch(scan, re, sub, 1, step, [&] {
    const size_t s = static_cast<size_t>(sub[0].data() - text.data());
    out.emplace_back(s, s + sub[0].size());
  });
  return out;
}

std::vector<std::pair<size_t, size_t>> WholeSpans(const RE2& re, std::string_view text,
                                                  EmptyStep step) {
  std::vector<std::pair<size_t, size_t>> out;
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece m;
  for (size_t pos = 0;
       pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, &m, 1);) {
    const size_t s = static_cast<size_t>(m.data() - text.data());
    const size_t e = s + m.size();
    out.emplace_back(s, e);
    if (e > s) {
      pos = e;
    } else if (step == EmptyStep::Byte) {
      pos = e + 1;
    } else if (e < text.size()) {
      pos = e + base::utf8::Decode(text, e).len;
    } else {
      break;
    }
  }
  return out;
}

// The gate's word pass folds characters of the fold table one at a time,
// other lines whole, and reads ASCII unfolded: each word's answer is that of
// a search of the whole folded text, on texts made of capitals, accents
// composed and decomposed, table characters of two and three bytes (cut
// short too), the Kelvin sign and the long s (which ignore-case matching
// must not take for k and s), a dotted capital I, ill-formed bytes, line
// feeds inside the words and runs of ASCII longer than a word of eight bytes.
TEST(PatternGate, WordsAnswerAsTheWholeFoldedText) {
  const std::vector<std::string> words = {"ssn", "kvnr", "afiliacion", "seguro social",
                                          "is",  "rvnr", "cuenta",     "org.nr"};
  std::vector<RecognizerPtr> recs;
  recs.push_back(std::make_unique<PatternRecognizer>(PatternDef{.RName = "w",
                                                                .Type = "ID",
                                                                .Patterns = {{"w", "x", 0.5}},
                                                                .Context = words,
                                                                .NeedsContext = true}));
  std::vector<std::unique_ptr<PatternGate>> gates;
  for (size_t piece : {size_t{1}, size_t{24}, PatternGate::kWordPieceBytes}) {
    gates.push_back(std::make_unique<PatternGate>(recs, PatternGate::kBlockBytes, piece));
    ASSERT_EQ(gates.back()->WordIndex("org.nr"), 7);
  }
  // clang-format off
  const std::vector<std::string> pieces = {
      "SSN",       "s",          "sn",         "KVNR",        "\xe2\x84\xaaVNR", "\xc5\xbfsn",
      "\xc5\xbf",  "AFILIACI",   "\xc3\x93N", "o\xcc\x81n",  "\xc3\xb3n",      "\n",
      "\n\xcc\x81", "Seguro ",    "Social",     "seguro\nsocial", "\xc4\xb0S",  "I",
      "\xff",       "\xc3",       " ",          "Cuenta",      "CU\xc3\x8bNTA",    "ORG.NR",
      "rv",        "\xe1\xb9\x9evnr", "nr",     "\xc3\x9f",    "\xe1\xba\x9e",
      "\xe2\x80\x93", "\xe2\x82\xac", "\xc2\xa0", "\xe2\x80",   "\xc3\x89",
      "a line of plain words, "};
  // clang-format on
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const size_t n = std::uniform_int_distribution<size_t>(0, round % 10 == 0 ? 400 : 12)(rng);
    for (size_t i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    const std::string folded = foldLower(text);
    for (const auto& gate : gates) {
      Scan scan(text);
      if (auto live = gate->Run(text)) scan.SetGate(gate.get(), std::move(*live));
      for (const std::string& w : words) {
        ASSERT_EQ(scan.AnyWordIn({w}), folded.find(w) != std::string::npos)
            << w << " in " << ::testing::PrintToString(text);
      }
    }
  }
  // Words the gate cannot answer ignoring ASCII case are left to the search.
  std::vector<RecognizerPtr> odd;
  odd.push_back(std::make_unique<PatternRecognizer>(
      PatternDef{.RName = "o",
                 .Type = "ID",
                 .Patterns = {{"o", "x", 0.5}},
                 .Context = {"SSN", "stra\xc3\x9f", "a\nb", "ssn"},
                 .NeedsContext = true}));
  PatternGate gate(odd);
  for (const char* w : {"SSN", "stra\xc3\x9f", "a\nb"}) EXPECT_EQ(gate.WordIndex(w), -1) << w;
  Scan scan("A\nB STRA\xc3\x9f SSN");
  if (auto live = gate.Run(scan.text())) scan.SetGate(&gate, std::move(*live));
  EXPECT_TRUE(scan.AnyWordIn({"a\nb"}));
  EXPECT_TRUE(scan.AnyWordIn({"stra\xc3\x9f"}));
  EXPECT_FALSE(scan.AnyWordIn({"SSN"}));
  EXPECT_TRUE(scan.AnyWordIn({"ssn"}));
}

// Long texts of random lines, so that the line blocks split them many times:
// patterns that match empty, at line and text ends, at word boundaries and
// across blank lines find the same through the ranges as over the whole text.
TEST(PatternGate, LineRangesFindWhatTheWholeTextScanFinds) {
  const std::vector<std::string> sources = {R"(x*)",
                                            R"(^)",
                                            R"($)",
                                            R"(^ab)",
                                            R"(z$)",
                                            R"((?m)^\w+)",
                                            R"((?m)\w+$)",
                                            R"(\bab\b)",
                                            R"(\Bb)",
                                            R"([a-c]{2,5})",
                                            R"(\d+(?:[ .]\d+)*)",
                                            R"(é?b*)",
                                            R"(\s+)",
                                            R"(a\s*b)",
                                            R"((?i)AB|b)",
                                            // read by the set that tells digits apart
                                            R"(\b[1-3]\d\b)",
                                            R"(1[02]\d*|(?m)^0)",
                                            R"([^2\n]+3)",
                                            R"(\b[A-C]{2}(?:0[2-9]|[1-9]\d)\b)",
                                            R"((?i)x[13]\d?)",
                                            // with no form read digits alike
                                            R"((?:\p{Greek}|x)1[0-2])",
                                            // whose form RE2 cannot compile
                                            R"((?P<n1>a)[12])"};
  std::vector<RecognizerPtr> recs;
  for (size_t i = 0; i < sources.size(); ++i) {
    recs.push_back(std::make_unique<PatternRecognizer>(PatternDef{
        .RName = "p" + std::to_string(i), .Type = "ID", .Patterns = {{"p", sources[i], 0.5}}}));
  }
  // Blocks of one line each up to the usual size.
  std::vector<std::unique_ptr<PatternGate>> gates;
  for (size_t block : {size_t{1}, size_t{40}, PatternGate::kBlockBytes}) {
    gates.push_back(std::make_unique<PatternGate>(recs, block));
    // Those whose matches can hold a line feed stay ungated.
    const auto one_line = std::ranges::count_if(sources, [](const std::string& s) {
      return oneLineOnly(s);
    });
    ASSERT_EQ(gates.back()->size(), static_cast<size_t>(one_line));
  }
  const std::vector<std::string> pieces = {"ab",   "b",  "x",   "z",        " ",        "\n",
                                           "\n\n", "12", ".",   "\xc3\xa9", "cab",      "AB",
                                           "\t",   "q",  "a\n", "\nb",      "a \n \nb", "12\n34",
                                           "3",    "10", "0",   "25 1", "AB05", "AB01",
                                           "ab12", "X1", "x3", "a2"};
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    std::string text;
    const size_t len = std::uniform_int_distribution<size_t>(0, 4000)(rng);
    // Dense texts, and sparse ones whose blocks mostly hold no a, b or digit.
    const unsigned sparse = round % 3 == 0 ? 1 : round % 3 == 1 ? 50 : 400;
    while (text.size() < len) {
      if (rng() % sparse != 0) {
        text += rng() % 40 == 0 ? "\n" : "q";
      } else {
        text += pieces[rng() % pieces.size()];
      }
    }
    for (const RecognizerPtr& r : recs) {
      const RE2& re = *static_cast<const PatternRecognizer&>(*r).def().Patterns[0].Re;
      for (EmptyStep step : {EmptyStep::Byte, EmptyStep::Rune}) {
        const auto whole = WholeSpans(re, text, step);
        for (const auto& gate : gates) {
          ASSERT_EQ(GatedSpans(*gate, re, text, step), whole) << re.pattern() << " round " << round;
        }
      }
    }
  }
}

}  // namespace
}  // namespace velisk::lite
