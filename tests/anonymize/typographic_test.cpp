/*
 * Checks how a text's typographic variants of known originals, such as ligatures, curly quotes,
 * odd spaces and decomposed accents, are found and added as extra mappings. Text and originals are
 * folded to a plain form, matched there, and mapped back to source bytes through offsets. Fixed
 * cases cover the rules and the helpers. A random test then compares the result with a slow,
 * direct search written here, which has to follow the same rules in the same order.
 */
#include "anonymize/typographic.h"

#include "anonymize/unicode.h"
#include "base/utf8.h"
#include "random_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

namespace velisk::anonymize {
namespace {

using testing::ElementsAre;

Mapping P(std::string original, std::string replacement) {
  return {.Type = "NAME", .Original = std::move(original), .Replacement = std::move(replacement)};
}

// The originals TypographicSpellings adds, each with the replacement it got.
std::vector<std::pair<std::string, std::string>> Extras(const std::vector<Mapping>& in,
                                                        std::string_view text) {
  std::vector<Mapping> out = TypographicSpellings(in, text);
  std::vector<std::pair<std::string, std::string>> extras;
  // Index of the next input still to be seen. A mapping equal to it is that input, and any other
  // is an extra, so reaching in.size() shows that all inputs came back in their order.
  size_t k = 0;
  for (const Mapping& m : out) {
    if (k < in.size() && m == in[k]) {
      ++k;
      continue;
    }
    extras.push_back({m.Original, m.Replacement});
  }
  EXPECT_EQ(k, in.size()) << "inputs kept in order";
  return extras;
}

TEST(TypographicSpellings, AddsTheOtherSpellingsInTheText) {
  using Extra = std::pair<std::string, std::string>;
  struct Case {
    const char* name;
    std::vector<Mapping> mappings;
    std::string text;
    std::vector<Extra> want;
  } cases[] = {
      {"ffi ligature", {P("Griffin", "G")}, "Mr Gri\uFB03n wrote", {{"Gri\uFB03n", "G"}}},
      {"curly apostrophe", {P("O'Brien", "B")}, "Dear O\u2019Brien,", {{"O\u2019Brien", "B"}}},
      {"an acute accent is not an apostrophe", {P("O'Brien", "B")}, "Dear O\u00B4Brien,", {}},
      {"decomposed accent, mark included",
       {P("Jos\u00E9", "J")},
       "Jose\u0301 Luis",
       {{"Jose\u0301", "J"}}},
      {"no-break space", {P("Anna Smith", "A")}, "Anna\u00A0Smith", {{"Anna\u00A0Smith", "A"}}},
      {"a line break is the original in one-space form",
       {P("Anna Smith", "A")},
       "Anna\nSmith and \u00E9",
       {}},
      {"a tab is recorded as one space, a no-break space as it is",
       {P("Anna Smith", "A")},
       "Anna\u00A0\tSmith",
       {{"Anna\u00A0 Smith", "A"}}},
      {"inside a ligature's expansion", {P("in", "X")}, "\uFB01n", {}},
      {"soft hyphen inside a name",
       {P("Anderson", "A")},
       "Ander\u00ADson",
       {{"Ander\u00ADson", "A"}}},
      {"each spelling once, to the first mapping",
       {P("Griffin", "G1"), P("Griffin ", "G2")},
       "Gri\uFB03n Gri\uFB03n",
       {{"Gri\uFB03n", "G1"}, {"Gri\uFB03n ", "G2"}}},
      {"self-maps and blank originals get nothing",
       {P("Griffin", "Griffin"), P(" \u00A0", "x")},
       "Gri\uFB03n \u00A0",
       {}},
      {"a folded original finds plain text", {P("Gri\uFB03n", "G")}, "Griffin", {{"Griffin", "G"}}},
      {"ascii only", {P("Anna", "A")}, "Anna", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Extras(c.mappings, c.text), c.want) << c.name;
  }
}

TEST(TypographicSpellings, PlainInputComesBackAsGiven) {
  std::vector<Mapping> in = {P("Anna", "A"), P("Bo", "B")};
  EXPECT_EQ(TypographicSpellings(in, "Anna and Bo"), in);
  // True when there is nothing to fold, which holds for a precomposed accent too. A decomposed
  // accent, a ligature or an invalid byte makes it false.
  EXPECT_TRUE(plainly("Anna"));
  EXPECT_TRUE(plainly("Jos\u00E9"));
  EXPECT_FALSE(plainly("Jose\u0301"));
  EXPECT_FALSE(plainly("\uFB01"));
  EXPECT_FALSE(plainly("\xff"));
}

TEST(Typographic, FoldAndMeasures) {
  // There is one source offset for each byte of the fold. The ligature at 1 gives three letters
  // with offset 1, the "e" at 4 and its mark become a two-byte "é" with offset 4 twice, the soft
  // hyphen at 7 vanishes, and "b" and the invalid byte keep 9 and 10.
  Folded f = foldTypographic("a\uFB03e\u0301\u00ADb\xff");
  EXPECT_EQ(f.text, "affi\u00E9b\xff");
  EXPECT_THAT(f.offsets, ElementsAre(0, 1, 1, 1, 4, 4, 9, 10));

  // Counts what is seen: a ligature by its letters, a mark with its base as one, a soft hyphen as
  // nothing.
  EXPECT_EQ(typesetLen("\uFB01le"), 4);
  EXPECT_EQ(typesetLen("e\u0301"), 1);
  EXPECT_EQ(typesetLen("\u00AD"), 0);
  EXPECT_TRUE(sameSpelling("O\u2019Brien", "O'Brien"));
  // The length of a run of spaces is ignored, but a space must not be missing altogether.
  EXPECT_TRUE(sameSpelling("Anna  Smith", "Anna Smith"));
  EXPECT_FALSE(sameSpelling("Anna Smith", "AnnaSmith"));

  EXPECT_EQ(oneSpace("a\t\tb"), "a b");
  // The ends are not trimmed, so a single leading or trailing space stays.
  EXPECT_EQ(oneSpace(" a b "), " a b ");
  EXPECT_EQ(oneSpace("  a\r\n"), " a ");
}

TEST(Typographic, FlexIndex) {
  struct Case {
    std::string text, needle;
    int64_t from;
    // Start and end in the text, or -1 twice if nothing is found. A run of whitespace matches a
    // run of any length and is taken whole: "a " in "a   x" ends at 4. An empty needle finds
    // nothing.
    std::pair<int64_t, int64_t> want;
  } cases[] = {
      {"x a  b c", "a b", 0, {2, 6}}, {"a b", "a  b", 0, {0, 3}}, {"a   x", "a ", 0, {0, 4}},
      {"ab a b", "a b", 1, {3, 6}},   {"a\tb", "a b", 0, {0, 3}}, {"ab", "a b", 0, {-1, -1}},
      {"a b", "a b", 3, {-1, -1}},    {"a b", "", 0, {-1, -1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(flexIndex(c.text, c.needle, c.from), c.want) << c.text << " / " << c.needle;
  }
}

// The spellings found through one automaton pass and the compact fold map
// equal those of the literal search: a scan from every start over the fold
// with its per-byte offsets.
std::vector<Mapping> literalSpellings(const std::vector<Mapping>& in, std::string_view text) {
  Folded F = foldTypographic(text);
  const size_t n = F.text.size();
  std::unordered_set<std::string> known;
  // Seeded with all originals, so a spelling that is an original of its own is not added, even if
  // its mapping comes later in the list.
  for (const Mapping& m : in) known.insert(m.Original);
  std::vector<Mapping> out;
  for (const Mapping& m : in) {
    // The input goes out before its extras, and also when it is skipped just below.
    out.push_back(m);
    std::string f = foldTypographic(m.Original).text;
    if (f.find_first_not_of(" \t\n\r") == std::string::npos || m.Original == m.Replacement)
      continue;
    // An original with whitespace needs the flexible search, because the text may have a longer
    // run in that place. Others can use a plain find.
    bool loose = f.find_first_of(" \t\n\r") != std::string::npos;
    for (size_t e = 0; e < n;) {
      int64_t d, g;
      if (loose) {
        std::tie(d, g) = flexIndex(F.text, f, int64_t(e));
      } else {
        size_t at = F.text.find(f, e);
        d = at == std::string::npos ? -1 : int64_t(at);
        g = d + int64_t(f.size());
      }
      if (d < 0) break;
      // Moves on by one byte from the start, not to the end of the match, so overlapping
      // occurrences are tried as well.
      e = size_t(d) + 1;
      if (d > 0 && F.offsets[d - 1] == F.offsets[d]) continue;
      if (size_t(g) < n && F.offsets[g] == F.offsets[g - 1]) continue;
      size_t a = F.offsets[d], last = F.offsets[g - 1];
      // The offset gives the start of the last source character, so its length is added to reach
      // the end.
      size_t b = last + base::utf8::Decode(text, last).len;
      while (b < text.size() && isNonspacingMark(base::utf8::Decode(text, b).cp)) {
        b += base::utf8::Decode(text, b).len;
      }
      std::string v = oneSpace(text.substr(a, b - a));
      // The first mapping to find a spelling keeps it, and later ones are turned away here.
      if (!known.insert(v).second) continue;
      Mapping extra = m;
      extra.Original = v;
      out.push_back(extra);
    }
  }
  return out;
}

// Few and mostly foldable pieces make matches likely in short texts. A mark without a base, an
// invalid byte and a cut-off sequence are among them, so broken input is compared too.
constexpr const char* kPieces[] = {"a",      "f",      "i",      "n",       " ",      "  ",
                                   "\n",     "'",      "-",      "\uFB03",  "\uFB01", "\u2019",
                                   "\u00A0", "\u00AD", "\u2011", "e\u0301", "\u00E9", "\u0301",
                                   "\xff",   "\xc3",   "\u2009"};

std::string randomText(std::mt19937& rng, size_t units) { return randomUnits(rng, kPieces, units); }

TEST(TypographicSpellings, EqualsTheLiteralSearch) {
  // A fixed seed makes the trial number in a failure message enough to repeat it.
  std::mt19937 rng(99);
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<Mapping> in;
    for (size_t k = 0, n = 1 + rng() % 4; k < n; ++k) {
      // Numbered replacements show which mapping claimed a spelling. No piece contains an "R", so
      // no mapping becomes a self-map by chance.
      in.push_back(P(randomText(rng, 4), "R" + std::to_string(k)));
    }
    std::string text = randomText(rng, 24);
    // Compares the full lists, so extras must also come in the same order.
    ASSERT_EQ(TypographicSpellings(in, text), literalSpellings(in, text)) << "trial " << trial;
  }
}

}  // namespace
}  // namespace velisk::anonymize
