// The loose comparison, reply JSON, quoting and same-shape substitutes.
#include "imagesynth/text.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace velisk::imagesynth {
namespace {

TEST(SameTextTest, Cases) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"ACME Holding GmbH.", "acme holding gmbh", true},  // capitals and a trailing stop
      {"Anna", "Anna Schmidt", true},                     // containment either way
      {"Anna  Maria\tSchmidt", "anna maria schmidt", true},
      {"\"Berger\",", "berger", true},
      {"Berger", "Bergmann", false},
      {" .,;: ", "anything", false},  // empty after normalising
      {"", "", false},
  };
  // Both argument orders are checked, so each row also proves that swapping the texts never
  // changes the answer.
  for (const Case& c : cases) {
    EXPECT_EQ(sameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(sameText(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(DecodeJSONObjectTest, ReadsTheObjectInsideProseAndReportsWhatIsMissing) {
  auto j = decodeJSONObject("Here you go: {\"box\": 2, \"x\": {\"y\": 1}} hope that helps");
  ASSERT_TRUE(j) << j.error().message();
  EXPECT_EQ((*j)["box"], 2);
  EXPECT_EQ((*j)["x"]["y"], 1);

  // The second text holds both braces but in the wrong order, so merely finding each of them isn't
  // enough.
  for (const char* bad : {"no braces at all", "} before {", "{ opened only"}) {
    auto r = decodeJSONObject(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "no JSON object found") << bad;
  }
  // Here the braces are found and the parse fails instead, so only the failure is checked and not
  // its message.
  EXPECT_FALSE(decodeJSONObject("{not json}"));
}

TEST(QuoteTextTest, EscapesLikeAQuotedLiteral) {
  EXPECT_EQ(quoteText("Jane \"JD\" Doe"), R"("Jane \"JD\" Doe")");
  // The expected side is a raw string, so the control byte 1 must come out as the four characters
  // \x01.
  EXPECT_EQ(quoteText("a\\b\n\t\x01"), R"("a\\b\n\t\x01")");
  EXPECT_EQ(quoteText("Müller"), "\"Müller\"");
  // Byte 0xff can't occur in UTF-8 and is escaped, while the valid two-byte ü above passes through
  // unchanged.
  EXPECT_EQ(quoteText("bad \xff byte"), R"("bad \xff byte")");
}

// Half is enough: AB12 has 2 digits among 4 letters or digits and passes, ABC12 has 2 of 5 and
// fails. Spaces and stops don't count, so "No. 4711" is 4 of 6.
TEST(MostlyDigitsTest, Cases) {
  struct Case {
    const char* text;
    bool mostly;
  } cases[] = {
      {"DE89 3704 0044", true}, {"12", false},  // fewer than 3 letters or digits
      {"AB12", true},           {"ABC12", false}, {"No. 4711", true},
      {"Berger", false},        {"١٢٣", true},  // Arabic-Indic digits count
  };
  for (const Case& c : cases) EXPECT_EQ(mostlyDigits(c.text), c.mostly) << c.text;
}

TEST(KeepFormatTest, KeepsTheShapeAndChangesEveryDigit) {
  for (std::string text : {"DE89 3704 0044 0532 0130 00", "0000000000", "9999-99/99", "ab-12 CD",
                           "Tel. +49 (0) 30 1234567"}) {
    const std::string out = keepFormat(text);
    EXPECT_EQ(out, keepFormat(text)) << "the same text gets the same substitute";
    // This has to stop the test on a mismatch, because the loop below indexes both strings by the
    // same position.
    ASSERT_EQ(out.size(), text.size()) << text;
    for (size_t i = 0; i < text.size(); ++i) {
      const char a = text[i], b = out[i];
      if (a >= '0' && a <= '9') {
        EXPECT_TRUE(b >= '0' && b <= '9') << text;
        EXPECT_NE(a, b) << text << " at " << i;
      } else if (a >= 'A' && a <= 'Z') {
        EXPECT_TRUE(b >= 'A' && b <= 'Z') << text;
      } else if (a >= 'a' && a <= 'z') {
        EXPECT_TRUE(b >= 'a' && b <= 'z') << text;
      } else {
        EXPECT_EQ(a, b) << text << " at " << i;
      }
    }
  }
  // One differing digit must be enough to give a different substitute.
  EXPECT_NE(keepFormat("1234 5678"), keepFormat("1234 5679"));
}

}  // namespace
}  // namespace velisk::imagesynth
