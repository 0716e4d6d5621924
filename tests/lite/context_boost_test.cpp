#include "lite/context_boost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "finding_builders.h"
#include "growth.h"
#include "lite/text/fold.h"

namespace velisk::lite {
namespace {

using testing::F;

Finding WithTriggers(Finding f, std::vector<std::string> triggers) {
  f.triggers = std::make_shared<const std::vector<std::string>>(std::move(triggers));
  return f;
}

double Boosted(const std::string& text, const std::string& value, double score,
               std::vector<std::string> triggers) {
  size_t at = text.find(value);
  std::vector<Finding> fs = {WithTriggers(
      F("CARD", static_cast<int64_t>(at), static_cast<int64_t>(at + value.size()), score), triggers)};
  boostByContext(text, fs);
  return fs[0].Score;
}

TEST(ContextBoost, Scores) {
  const std::vector<std::string> card = {"card", "visa"};
  EXPECT_NEAR(Boosted("Paid with Visa 4111", "4111", 0.3, card), 0.65, 1e-12);
  EXPECT_NEAR(Boosted("Paid with Visa 4111", "4111", 0.02, card), 0.4, 1e-12);
  EXPECT_EQ(Boosted("Paid with Visa 4111", "4111", 0.8, card), 1.0);
  EXPECT_EQ(Boosted("Paid with Visa 4111", "4111", 1.0, card), 1.0);
  EXPECT_EQ(Boosted("Paid with Visa 4111", "4111", 0.3, {}), 0.3);
  // A context word after the finding does not count.
  EXPECT_EQ(Boosted("4111 was the visa", "4111", 0.3, card), 0.3);
  // The head of the line counts even when many words stand between.
  EXPECT_NEAR(Boosted("Tarjeta de cr\xc3\xa9" "dito: a b c d e f g 4111", "4111", 0.3, {"tarjeta"}),
              0.65, 1e-12);
  // Folded context: accents and capitals in the text still match.
  EXPECT_NEAR(Boosted("N\xc3\x9aMERO DE CUENTA 12345678", "12345678", 0.05, {"de cuenta"}), 0.4,
              1e-12);
  // Triggers are used as written: one with a capital never holds.
  EXPECT_EQ(Boosted("visa 4111", "4111", 0.3, {"Visa"}), 0.3);
  // Non-ASCII and one-byte triggers, and one at the very end of the window.
  EXPECT_NEAR(Boosted("N\xc2\xba 12345", "12345", 0.3, {"zz", "n\xc2\xba"}), 0.65, 1e-12);
  EXPECT_NEAR(Boosted("x: 12345", "12345", 0.3, {"q", "x"}), 0.65, 1e-12);
  EXPECT_NEAR(Boosted("Tel no: 12345", "12345", 0.3, {"o:"}), 0.65, 1e-12);
  // Past the line's head, a trigger ending the window stands only there.
  EXPECT_NEAR(Boosted(std::string(70, 'x') + " ab: 12345", "12345", 0.3, {"b:"}), 0.65, 1e-12);
}

TEST(ContextBoost, FindingsAtOneStartKeepTheirOwnTriggers) {
  const std::string text = "IBAN ES12 3456";
  auto list = [](std::vector<std::string> words) {
    return std::make_shared<const std::vector<std::string>>(std::move(words));
  };
  const auto iban = list({"iban"});
  const auto phone = list({"tel", "phone"});
  std::vector<Finding> fs;
  for (const auto& triggers : {iban, phone, iban, phone}) {
    fs.push_back(F("ID", 5, 14, 0.3));
    fs.back().triggers = triggers;
  }
  boostByContext(text, fs);
  EXPECT_NEAR(fs[0].Score, 0.65, 1e-12);
  EXPECT_EQ(fs[1].Score, 0.3);
  EXPECT_NEAR(fs[2].Score, 0.65, 1e-12);
  EXPECT_EQ(fs[3].Score, 0.3);
}

// The boost by its rule alone: the trigger looked for in the folded window,
// a short one as a whole word.
double BoostedByRule(const std::string& text, const Finding& f) {
  if (!f.triggers || f.Score >= 1.0) return f.Score;
  const std::string ctx = foldLower(contextWindow(text, f.Start));
  for (const std::string& t : *f.triggers) {
    if (t.empty()) continue;
    for (size_t at = ctx.find(t); at != std::string::npos; at = ctx.find(t, at + 1)) {
      const auto s = static_cast<int64_t>(at);
      if (!shortTrigger(t) || wholeWords(ctx, s, s + static_cast<int64_t>(t.size())))
        return std::min(1.0, std::max(f.Score + 0.35, 0.4));
    }
  }
  return f.Score;
}

// Windows in ASCII are lowered and hashed in one pass, the others folded
// first: both must boost as the rule says.
TEST(ContextBoost, AgreesWithTheRuleOnMixedText) {
  const std::vector<std::string> pieces = {"Ref",         "REF",          "ref:",
                                           "tel",         "T\xc3\xa9l",   "TÉL",
                                           "cuenta",      "de cuenta",    "Cuenta",
                                           "12345",       "abc",          "x",
                                           " ",           "  ",           "\n",
                                           "\t",          "\xc2\xa0",     "n\xc2\xba",
                                           "caf\xc3\xa9", "\xe2\x80\x94", std::string(70, 'q')};
  const std::vector<std::shared_ptr<const std::vector<std::string>>> lists = {
      std::make_shared<const std::vector<std::string>>(
          std::vector<std::string>{"ref", "reference"}),
      std::make_shared<const std::vector<std::string>>(
          std::vector<std::string>{"tel", "t\xc3\xa9l"}),
      std::make_shared<const std::vector<std::string>>(
          std::vector<std::string>{"de cuenta", "n\xc2\xba", "cafe"})};
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const size_t len = rng() % 300;
    while (text.size() < len) text += pieces[rng() % pieces.size()];
    std::vector<Finding> fs;
    for (size_t at = 0; at < text.size(); at += 1 + rng() % 12) {
      if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
      Finding f =
          F("ID", static_cast<int64_t>(at), static_cast<int64_t>(at + 1), 0.05 * (rng() % 22));
      f.triggers = lists[rng() % lists.size()];
      fs.push_back(std::move(f));
    }
    std::vector<double> want;
    for (const Finding& f : fs) want.push_back(BoostedByRule(text, f));
    boostByContext(text, fs);
    for (size_t i = 0; i < fs.size(); ++i)
      EXPECT_DOUBLE_EQ(fs[i].Score, want[i]) << round << " at " << fs[i].Start;
  }
}

// A source's list may come in runs of rising starts (one per pattern), which
// are merged before the windows are read: every finding must be boosted once,
// as the rule says, whether the runs are few, many or the list is short.
TEST(ContextBoost, ListsInRunsAgreeWithTheRule) {
  std::string text;
  std::mt19937 rng(17);
  const std::vector<std::string> words = {"ref", "Tel", "no", "12345", "de cuenta", "x\n"};
  while (text.size() < 3000) text += words[rng() % words.size()] + " ";
  const auto ref = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{"ref", "reference"});
  const auto tel =
      std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"tel"});
  for (const size_t runs : {1, 2, 5, 16, 17, 40}) {
    for (const size_t size : {20, 33, 300}) {
      std::vector<Finding> fs;
      for (size_t r = 0; r < runs; ++r) {
        // Each run rises; starts repeat within and across runs.
        size_t at = rng() % 50;
        for (size_t k = 0; k < size / runs + 1 && at < text.size(); ++k, at += rng() % 40) {
          Finding f =
              F("ID", static_cast<int64_t>(at), static_cast<int64_t>(at + 1), 0.05 * (rng() % 22));
          f.triggers = rng() % 3 == 0 ? tel : ref;
          fs.push_back(std::move(f));
        }
      }
      std::vector<double> want;
      for (const Finding& f : fs) want.push_back(BoostedByRule(text, f));
      boostByContext(text, fs);
      for (size_t i = 0; i < fs.size(); ++i)
        ASSERT_DOUBLE_EQ(fs[i].Score, want[i]) << runs << " runs of " << size << ", " << i;
    }
  }
}

// Trigger lists come and go with the engines that own them, and a new list
// may take the place of one gone: each must be searched for its own words.
// The texts mix characters the fold table holds with others it does not,
// runs of white space, cut heads and long runs of ASCII, so that windows are
// read both where they lie and as folded copies.
TEST(ContextBoost, ListsMadeAndDroppedAgreeWithTheRule) {
  // Most pieces let the window be read where it lies; a rare one (a wide
  // blank, a character the table lacks, a cut character, a long word) does
  // not.
  const std::vector<std::string> common = {
      "Ref", "ref:",       "T\xc3\xa9l", "\xc3\x89tat", "cuenta",       "DE CUENTA",
      "De",  "de\tcuenta", "12345",      "x",           "ab",           " ",
      "   ", "\n",         "\t",         "\t\t",        "\xe2\x80\x94", "abcdefghijklmnop"};
  const std::vector<std::string> rare = {"\xc2\xa0",         "\xc4\x9f", "\xe4\xb8\xad",
                                         "\xf0\x9f\x98\x80", "\xc3",     std::string(58, 'q')};
  const std::vector<std::string> words = {"ref",       "reference",   "tel", "t\xc3\xa9l",
                                          "de cuenta", "\xc3\xa9tat", "x",   "ab",
                                          "\xc4\x9f",  "cuenta",      "qq",  "mnop"};
  std::mt19937 rng(29);
  std::vector<std::shared_ptr<const std::vector<std::string>>> kept;
  for (int round = 0; round < 600; ++round) {
    std::vector<std::shared_ptr<const std::vector<std::string>>> lists;
    for (size_t n = 1 + rng() % 3; n > 0; --n) {
      std::vector<std::string> triggers;
      for (size_t k = 1 + rng() % 3; k > 0; --k) triggers.push_back(words[rng() % words.size()]);
      // A list made apart from its count frees its place as soon as it dies.
      if (rng() % 2 == 0) {
        lists.push_back(std::make_shared<const std::vector<std::string>>(std::move(triggers)));
      } else {
        lists.emplace_back(new const std::vector<std::string>(std::move(triggers)));
      }
    }
    // Some lists outlive their round, more of them than are known at once.
    if (round % 2 == 0) kept.push_back(lists.front());
    std::string text;
    const size_t len = rng() % 400;
    while (text.size() < len)
      text += rng() % 16 == 0 ? rare[rng() % rare.size()] : common[rng() % common.size()];
    std::vector<Finding> fs;
    for (size_t at = 0; at < text.size(); at += 1 + rng() % 9) {
      if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
      Finding f =
          F("ID", static_cast<int64_t>(at), static_cast<int64_t>(at + 1), 0.05 * (rng() % 22));
      f.triggers = rng() % 4 == 0 ? kept[rng() % kept.size()] : lists[rng() % lists.size()];
      fs.push_back(std::move(f));
    }
    std::vector<double> want;
    for (const Finding& f : fs) want.push_back(BoostedByRule(text, f));
    boostByContext(text, fs);
    for (size_t i = 0; i < fs.size(); ++i)
      ASSERT_DOUBLE_EQ(fs[i].Score, want[i])
          << round << " at " << fs[i].Start << " [" << text << "]";
  }
}

TEST(ContextBoost, ShortTriggersNeedWholeWords) {
  EXPECT_NEAR(Boosted("BIC: DEUTDEFF", "DEUTDEFF", 0.15, {"swift", "bic"}), 0.5, 1e-12);
  EXPECT_EQ(Boosted("Bicycle DEUTDEFF", "DEUTDEFF", 0.15, {"swift", "bic"}), 0.15);
  // A longer trigger counts inside longer words.
  EXPECT_NEAR(Boosted("Swiftcode DEUTDEFF", "DEUTDEFF", 0.15, {"swift", "bic"}), 0.5, 1e-12);
  EXPECT_TRUE(shortTrigger("bic"));
  EXPECT_TRUE(shortTrigger("n\xc2\xba"));  // the ordinal indicator is a letter
  EXPECT_FALSE(shortTrigger("n."));
  EXPECT_FALSE(shortTrigger("card"));
}

TEST(ContextWindow, HeadAndLastWords) {
  const std::string two = "line one\nalpha beta gamma delta epsilon zeta eta 42";
  EXPECT_EQ(contextWindow(two, static_cast<int64_t>(two.find("42"))),
            "alpha beta gamma delta epsilon zeta eta  gamma delta epsilon zeta eta");
  EXPECT_EQ(lastFields("  a\tb\xc2\xa0" "c  ", 2), "b c");
  EXPECT_EQ(lastFields("", 5), "");
  // More than 4096 bytes after the last line feed: the head starts 4096 back.
  std::string text = "x\n" + std::string(5000, 'a') + std::string(100, 'b') + " 7";
  int64_t pos = static_cast<int64_t>(text.size()) - 1;
  std::string w = contextWindow(text, pos);
  EXPECT_EQ(w.substr(0, 60), text.substr(static_cast<size_t>(pos - 4096), 60));
  Scan scan(text);
  EXPECT_EQ(contextWindow(scan, pos).substr(0, 61), w.substr(0, 61));
}

TEST(ContextWindow, IntoAReusedBufferReplacesWhatItHeld) {
  const std::string text = "Head of the first line here\nsecond a b c d e f g h\n\nx y";
  const Scan scan(text);
  std::string out(300, '#');
  for (int64_t pos : {int64_t{50}, int64_t{0}, int64_t{12}, static_cast<int64_t>(text.size()),
                      int64_t{-3}, int64_t{30}}) {
    contextWindowInto(scan, pos, out);
    EXPECT_EQ(out, contextWindow(scan, pos)) << pos;
    contextWindowInto(text, pos, out);
    EXPECT_EQ(out, contextWindow(text, pos)) << pos;
  }
}

TEST(ContextWindow, LinearOnOneHugeLine) {
  // Findings with triggers all along one line without breaks: the boost must
  // not walk back over the line per finding.
  struct Line {
    std::string text;
    std::vector<Finding> fs;
  };
  auto make = [](size_t bytes) {
    Line in;
    auto triggers =
        std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"ref"});
    while (in.text.size() < bytes) {
      int64_t at = static_cast<int64_t>(in.text.size());
      in.text += "1234 abcdefghijklmno ";
      Finding f = F("ID", at, at + 4, 0.05);
      f.triggers = triggers;
      in.fs.push_back(std::move(f));
    }
    return in;
  };
  auto boost = [](Line& in) {
    Scan scan(in.text);
    boostByContext(scan, in.fs);
    return in.fs.back().Score;
  };
  Line mb = make(1000000);
  EXPECT_EQ(boost(mb), 0.05);
  EXPECT_LT(CostGrowth(250000, make, boost), kLinearGrowth);
}

TEST(CommonWords, Demotion) {
  std::vector<Finding> fs = {
      F("NAME", 0, 5, 0.9, "gazetteer:name", "Calle"),
      F("NAME", 0, 5, 0.9, "regex:x", "Calle"),
      F("NAME", 0, 14, 0.9, "gazetteer:name", "Maria de Calle"),
      F("ORG", 0, 7, 0.5, "ner", "Gr\xc3\xbc\xc3\x9f" "en"),
      F("NAME", 0, 4, 1.0, "ner", "Hola"),
  };
  demoteCommonWords(fs, {"de"});
  EXPECT_NEAR(fs[0].Score, 0.405, 1e-12);
  EXPECT_EQ(fs[1].Score, 0.9);
  EXPECT_EQ(fs[2].Score, 0.9);
  EXPECT_NEAR(fs[3].Score, 0.225, 1e-12);
  EXPECT_EQ(fs[4].Score, 1.0);

  EXPECT_TRUE(commonWord(" Obrigado ", {"pt_BR"}) == false);
  EXPECT_TRUE(commonWord("Atenciosamente", {"pt_BR"}));
  EXPECT_FALSE(commonWord("Atenciosamente", {"sv"}));
  EXPECT_TRUE(commonWord("Rue", {"sv"}));
  EXPECT_FALSE(commonWord("a", {"en"}));
}

// A single word is demoted, and one with a blank, a tab or a line feed
// inside it (not at its ends) is not: on words of every length around the
// eight bytes read at once, with such breaks and other white space anywhere.
TEST(CommonWords, DemotionAsAByteWalkOfTheBreaks) {
  const char* const pieces[] = {"calle", "rue", "de", "la", "x", "\xc3\xa9",
                                " ",     "\t",  "\n", "\r", "\v"};
  std::mt19937 rng(41);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (size_t k = rng() % 8; k > 0; --k) text += pieces[rng() % std::size(pieces)];
    std::string_view inner = text;
    const auto space = [](char c) {
      return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos;
    };
    while (!inner.empty() && space(inner.front())) inner.remove_prefix(1);
    while (!inner.empty() && space(inner.back())) inner.remove_suffix(1);
    const bool broken =
        std::ranges::any_of(inner, [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
    const bool want = !broken && commonWord(text, {"fr"});
    std::vector<Finding> fs = {F("NAME", 0, 1, 0.8, "gazetteer:name", text)};
    demoteCommonWords(fs, {"fr"});
    ASSERT_EQ(fs[0].Score != 0.8, want) << round << " [" << text << "]";
  }
}

// Each language's words count for its own locales only; the everyday words
// of addresses and offices count for every locale.
TEST(CommonWords, ListOfEachLanguage) {
  const struct {
    std::string word;
    std::vector<std::string> locales;
    bool common;
  } cases[] = {
      {"Gener", {"ca"}, true},
      {"Gener", {"es"}, false},
      {"Januar", {"en", "de_AT"}, true},
      {"Januar", {"en", "fr"}, false},
      {"madame", {"fr_CA"}, true},
      {"signora", {"it"}, true},
      {"signora", {"pt"}, false},
      {"sinistro", {"pt_PT"}, true},
      {"the", {"en_GB"}, true},
      {"the", {}, false},
      {"Strasse", {}, true},
      {"FACTURA", {"sv"}, true},
      {"dilluns", {"ca_ES"}, true},
      {"dilluns", {"cat"}, false},
      {"dilluns", {"CA"}, false},
      {"dilluns", {"ca-ES"}, false},
      {"dilluns", {"c"}, false},
      {"dilluns", {"_ca", "es", "en_ca"}, false},
      // Words held by more than one list count for each of them.
      {"data", {"ca"}, true},
      {"data", {"it_IT"}, true},
      {"data", {"fr"}, false},
      {"department", {"sv"}, true},
      {"department", {"en"}, true},
      {"de", {"fr"}, true},
      {"la", {"de"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(commonWord(c.word, c.locales), c.common) << c.word;
}

}  // namespace
}  // namespace velisk::lite
