/*
 * Checks how a list of mappings gets new replacements from the redaction, token and amount
 * settings. The first table sends one mapping at a time through the redaction settings and
 * compares the fill. Later tests pass whole lists, because token numbers and the place of amounts
 * depend on the other entries. The calls return a new list, so one input can be passed again to
 * compare methods or to show that a result repeats. The fill helpers are tested directly at the
 * end.
 */
#include "anonymize/method_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/utf8.h"

namespace velisk::anonymize {
namespace {

// The default replacement "r" is not an expected result in the tests that recompute replacements,
// so a mapping passed through untouched shows up as a mismatch.
Mapping M(std::string type, std::string original, std::string replacement = "r") {
  return {.Type = std::move(type),
          .Original = std::move(original),
          .Replacement = std::move(replacement)};
}

std::vector<std::string> Replacements(const std::vector<Mapping>& list) {
  std::vector<std::string> out;
  for (const Mapping& m : list) out.push_back(m.Replacement);
  return out;
}

// A non-empty format for the exact type wins over the length mode. After that the mode decides:
// fixed and original lengths are held between 1 and 256 symbols, so 0 gives one and 1000 gives
// 256, while a mode not matched exactly, such as "Fixed_Length", falls back to the token.
TEST(RedactionSettings, Fills) {
  const std::string long300(300, 'a');
  struct Case {
    const char* name;
    // Lengths are counted in code points once zero-width characters are gone: "Ana", a soft hyphen
    // and "Ruiz" make eight code points but seven fill symbols. A fill string of several symbols
    // is cut to the count, so "ab" over the five letters of "Pedro" gives "ababa".
    RedactionSettings s;
    Mapping m;
    std::string want;
  } cases[] = {
      {"fixed length 0 gives one",
       {.LengthMode = "fixed_length", .FixedLength = 0},
       M("NAME", "Ana"),
       "*"},
      {"fixed length 1000 gives 256",
       {.LengthMode = "fixed_length", .FixedLength = 1000},
       M("NAME", "Ana"),
       std::string(256, '*')},
      {"original length of 300 gives 256",
       {.LengthMode = "original_length"},
       M("NAME", long300),
       std::string(256, '*')},
      {"original length with hash",
       {.LengthMode = "original_length", .FillPreset = "hash"},
       M("NAME", "Pedro"),
       "#####"},
      {"a soft hyphen does not count",
       {.LengthMode = "original_length", .FillPreset = "x"},
       M("NAME", "Ana\u00ADRuiz"),
       "xxxxxxx"},
      {"code points, not bytes",
       {.LengthMode = "original_length", .FillPreset = "bullet"},
       M("NAME", "Zoë"),
       "\u2022\u2022\u2022"},
      {"mode with capitals is the token",
       {.Token = "[X]", .LengthMode = "Fixed_Length"},
       M("NAME", "Ana"),
       "[X]"},
      {"the stored default", {.LengthMode = "token"}, M("NAME", "Ana"), "[REDACTED]"},
      {"a per-type format",
       {.LengthMode = "original_length", .FormatByType = {{"EMAIL", "<mail>"}}},
       M("EMAIL", "a@b.es"),
       "<mail>"},
      {"per-type keys are exact",
       {.LengthMode = "original_length", .FormatByType = {{"EMAIL", "<mail>"}}},
       M("email", "a@b.es"),
       "******"},
      {"an empty per-type format falls through",
       {.Token = "T", .FormatByType = {{"NAME", ""}}},
       M("NAME", "Ana"),
       "T"},
      {"custom character: the first symbol",
       {.LengthMode = "original_length", .FillPreset = "custom_char", .FillChar = "\u00A4\u20AC"},
       M("NAME", "Ana"),
       "\u00A4\u00A4\u00A4"},
      {"custom character empty",
       {.LengthMode = "original_length", .FillPreset = "custom_char"},
       M("NAME", "Ana"),
       "***"},
      {"custom character invalid",
       {.LengthMode = "original_length", .FillPreset = "custom_char", .FillChar = "\xff"},
       M("NAME", "Ana"),
       "***"},
      {"custom string",
       {.LengthMode = "original_length", .FillPreset = "custom_string", .FillString = "ab"},
       M("NAME", "Pedro"),
       "ababa"},
      {"blank preset",
       {.LengthMode = "fixed_length", .FixedLength = 3, .FillPreset = "blank"},
       M("NAME", "Ana"),
       "   "},
      {"unknown preset",
       {.LengthMode = "fixed_length", .FixedLength = 2, .FillPreset = "nope"},
       M("NAME", "Ana"),
       "**"},
  };
  for (const auto& c : cases) {
    auto out = ApplyRedactionSettings({c.m}, c.s);
    // Stops the test before out[0] is read, since a mapping can be dropped from the result.
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(out[0].Replacement, c.want) << c.name;
    EXPECT_EQ(out[0].Original, c.m.Original) << c.name;
  }
}

TEST(RedactionSettings, RandomLengthsAndDroppedOriginals) {
  RedactionSettings s{.LengthMode = "random_length"};
  std::vector<Mapping> in;
  // Fifty identical mappings: different lengths among them show that the length is not derived
  // from the original alone.
  for (int i = 0; i < 50; ++i) in.push_back(M("NAME", "Ana"));
  for (int i = 0; i < 50; ++i) in.push_back(M("NAME", std::string(40, 'b')));
  in.push_back(M("NAME", "\u200B"));
  auto first = ApplyRedactionSettings(in, s);
  ASSERT_EQ(first.size(), 100u);  // the zero-width original is gone
  std::set<size_t> short_lengths, long_lengths;
  for (size_t i = 0; i < 100; ++i) {
    size_t n = base::utf8::Length(first[i].Replacement);
    (i < 50 ? short_lengths : long_lengths).insert(n);
    EXPECT_GE(n, 4u);
    // The upper bound is 12 for a short original and grows with a long one: three letters give 4
    // to 12 symbols, forty letters give 4 to 40.
    EXPECT_LE(n, i < 50 ? 12u : 40u);
  }
  EXPECT_GT(short_lengths.size(), 3u);
  EXPECT_GT(*long_lengths.rbegin(), 12u);
  // Random lengths must still repeat: the same list with the same settings gives the same
  // replacements on a second call.
  EXPECT_EQ(Replacements(ApplyRedactionSettings(in, s)), Replacements(first));
}

// Types are trimmed and upper-cased before counting, so "name" and "NAME" share one counter. An
// original seen before keeps its first token even under another type: the second "Ana" is an EMAIL
// but gets [NAME_1]. An empty type counts as OTHER.
TEST(ReplacementSettings, NumberedTokens) {
  auto out = ApplyReplacementSettings(
      {M("name", "Ana"), M("NAME", "Bo"), M(" EMAIL ", "a@b.es"), M("EMAIL", "Ana"), M("", "x")},
      {});
  EXPECT_THAT(Replacements(out),
              testing::ElementsAre("[NAME_1]", "[NAME_2]", "[EMAIL_1]", "[NAME_1]", "[OTHER_1]"));
  // The case of the placeholder sets the case of the type: "type" writes "name" and "TYPE" would
  // write "NAME".
  EXPECT_EQ(ApplyReplacementSettings({M("NAME", "Ana")}, {"<<type>>#num"})[0].Replacement,
            "<<name>>#1");
  // The fields are filled in one scan: a type holding NUM or TYPE stays whole.
  EXPECT_THAT(
      Replacements(ApplyReplacementSettings(
          {M("NUMERIC", "1"), M("ACCOUNT_NUMBER", "2"), M("TYPE", "3"), M("num", "4")}, {})),
      testing::ElementsAre("[NUMERIC_1]", "[ACCOUNT_NUMBER_1]", "[TYPE_1]", "[NUM_1]"));
  EXPECT_EQ(ApplyReplacementSettings({M("numeric", "1")}, {"type-num/TYPE"})[0].Replacement,
            "numeric-1/NUMERIC");
}

TEST(NumericAmountSettings, MovesAmountsAfterTheRest) {
  std::vector<Mapping> in = {M("AMOUNT", "1.200 €", "3.400 €"), M("NAME", "Ana", "Eva"),
                             M("percentage", "12 %", "[REDACTED]"), M("NAME", "Bo", "Li")};
  // Amount mappings are taken out, given their own method and appended, so Ana and Bo come first
  // although an amount led the input. Order within both groups is kept.
  auto replaced = ApplyNumericAmountSettings(in, "synthetic", "replacement", {}, {});
  EXPECT_THAT(Replacements(replaced),
              testing::ElementsAre("Eva", "Li", "[AMOUNT_1]", "[PERCENTAGE_1]"));
  // With "synthetic" the amounts keep the replacements they came with, but they still move to the
  // end.
  auto kept = ApplyNumericAmountSettings(in, "redaction", "synthetic", {}, {});
  EXPECT_THAT(Replacements(kept), testing::ElementsAre("Eva", "Li", "3.400 €", "[REDACTED]"));
  auto redacted = ApplyNumericAmountSettings(in, "synthetic", "redaction", {},
                                             {.LengthMode = "original_length", .FillPreset = "x"});
  // The fill counts the symbols and spaces of the amount too: "1.200 €" has seven code points and
  // "12 %" has four.
  EXPECT_THAT(Replacements(redacted), testing::ElementsAre("Eva", "Li", "xxxxxxx", "xxxx"));
  // An amount method that is empty, "global" or equal to the main one means no separate treatment,
  // so even the order must stay as it was.
  for (std::string_view same : {"global", "", "synthetic"}) {
    EXPECT_EQ(ApplyNumericAmountSettings(in, "synthetic", same, {}, {}), in) << same;
  }
  std::vector<Mapping> names = {M("NAME", "Ana", "Eva")};
  EXPECT_EQ(ApplyNumericAmountSettings(names, "synthetic", "replacement", {}, {}), names);
  EXPECT_TRUE(isAmountType("total_amount"));
  EXPECT_FALSE(isAmountType("NUMBER"));
}

TEST(FillPresets, TableAndHelpers) {
  ASSERT_EQ(FillPresets().size(), 13u);
  EXPECT_EQ(FillPresets().front().ID, "asterisk");
  EXPECT_EQ(FillPresets()[10].Unit, " ");
  EXPECT_TRUE(FillPresets().back().Custom);
  EXPECT_EQ(FillPresetsJson()[3].dump(),
            R"({"id":"bullet","label":"Bullet •","unit":"•","custom":false})");
  // A count of zero returns the unit once instead of an empty string, and an empty unit falls back
  // to an asterisk.
  EXPECT_EQ(repeatFill("ab", 0), "ab");
  EXPECT_EQ(repeatFill("", 3), "***");
  // The unit is cycled by code point, not by byte, so a cut never splits the three-byte square.
  EXPECT_EQ(repeatFill("\u25A0x", 3), "\u25A0x\u25A0");
  EXPECT_EQ(stripZeroWidth("a\u200Bb\u00AD\uFEFFc\u200E"), "abc");
}

}  // namespace
}  // namespace velisk::anonymize
