/*
 * Pins down how a Replacer, built by NewReplacer from an ordered list of mappings, picks the
 * places in a text where an original may be replaced. Apply rewrites the text and counts the
 * replacements, while Matches, MatchesFrom and MatchesBetween report the chosen places as
 * half-open byte ranges. Settled tells how far a text can be cut without splitting a candidate,
 * and ApplyFitted keeps the byte length of what it replaces. The order of the pairs matters, since
 * the first of two equal originals wins. Calls that search a text can fail, so results are checked
 * before they are read.
 */
#include "anonymize/replacer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>
#include <vector>

namespace velisk::anonymize {
namespace {

// The generator string carries the phase of a pair: "profile:before:7" lets it win an overlap
// against a longer original. Left empty, the pair has no such priority.
Mapping P(std::string original, std::string replacement, std::string generator = "") {
  return {.Type = "NAME",
          .Original = std::move(original),
          .Replacement = std::move(replacement),
          .Generator = std::move(generator)};
}

// The failure is recorded with EXPECT, since an ASSERT returns void and cannot stand in a function
// that returns a string. The empty string then lets the caller carry on to its own comparison.
std::string ApplyText(const Replacer& r, std::string_view text) {
  auto out = r.Apply(text);
  EXPECT_TRUE(out) << out.error().message();
  return out ? out->Text : "";
}

// Overlaps are settled by the bytes covered in total. In "Mary Ann Lee", "Mary Ann" covers 8
// bytes, but "Mary" and "Ann Lee" together cover 4 + 7 = 11, so the result is "M AL". The before
// phase overrides this: "Acme Bank" with 9 bytes beats "Bank of Spain" with 13. It yields again to
// a candidate that contains its whole span and more, as "Acme Bank" does with "Acme".
TEST(Replacer, ApplyAtWordEdges) {
  struct Case {
    const char* name;
    std::vector<Mapping> pairs;
    // A std::string with an explicit length keeps the NUL bytes of one case, which a plain C
    // string would end at.
    std::string text;
    std::string want;
    // Replacements made, not candidates found: a self-map adds nothing, and "A123 123kg 41234"
    // gives 2, because a digit next to "123" blocks the match while a letter does not.
    int64_t count;
  } cases[] = {
      {"self-map, empty and kept pairs change nothing",
       {P("Ana", "Ana"), P("", "x"), {.Original = "Bo", .Replacement = "X", .Kept = true}},
       "Ana and Bo",
       "Ana and Bo",
       0},
      {"the first of two equal originals wins", {P("Ana", "A1"), P("Ana", "A2")}, "Ana", "A1", 1},
      {"not inside a longer word", {P("Ana", "X")}, "Anabel DeAna", "Anabel DeAna", 0},
      {"at punctuation and the text's ends",
       {P("Ana", "X")},
       "Ana-Maria (Ana) Ana",
       "X-Maria (X) X",
       3},
      {"a digit run stands next to letters",
       {P("123", "N")},
       "A123 123kg 41234",
       "AN Nkg 41234",
       2},
      {"glued case endings after a name",
       {P("Mikel", "M")},
       "Mikelek Mikelentzat Mikelekin,",
       "Mek Mentzat Mekin,",
       3},
      {"the last base letter decides, not its mark",
       {P("Rene\xcc\x81", "X")},
       "Rene\xcc\x81"
       "e Rene\xcc\x81.",
       "Rene\xcc\x81"
       "e X.",
       1},
      {"a short name takes no ending", {P("Ane", "X")}, "Aneren", "Aneren", 0},
      {"a small first letter takes no ending", {P("smith", "X")}, "smiths", "smiths", 0},
      {"a possessive s, but not a longer name",
       {P("Smith", "X")},
       "Smiths Smithson",
       "Xs Smithson",
       1},
      {"a spaceless original inside its own script",
       {P("東京", "T"), P("ไทย", "H")},
       "大東京都 ภาษาไทยดี",
       "大T都 ภาษาHดี",
       2},
      {"a spaceless neighbour is an edge", {P("ABC", "X")}, "東ABC京", "東X京", 1},
      {"the longer original wins", {P("Smith", "S"), P("John Smith", "J")}, "John Smith", "J", 1},
      {"more bytes in total beat one long original",
       {P("Mary Ann", "MA"), P("Mary", "M"), P("Ann Lee", "AL")},
       "Mary Ann Lee",
       "M AL",
       2},
      {"a before-phase pair wins its overlap",
       {P("Bank of Spain", "B"), P("Acme Bank", "A", "profile:before:7")},
       "Acme Bank of Spain",
       "A of Spain",
       1},
      {"a candidate covering the whole before-phase span and more wins",
       {P("Acme", "A", "dictionary:before:3"), P("Acme Bank", "AB")},
       "Acme Bank",
       "AB",
       1},
      {"replacements are not searched again", {P("a", "b"), P("b", "c")}, "a b", "b c", 2},
      {"invalid bytes are stepped over",
       {P("Ana", "X")},
       "\xff"
       "Ana\xc3 Ana\xe2\x82",
       "\xff"
       "X\xc3 X\xe2\x82",
       2},
      {"an original with invalid bytes matches them",
       {P("\xfe\xff", "X")},
       "a \xfe\xff b",
       "a X b",
       1},
      {"NUL bytes are ordinary bytes",
       {P(std::string("a\0b", 3), "X")},
       std::string("1 a\0b 2", 7),
       "1 X 2",
       1},
      {"no pairs", {}, "Ana", "Ana", 0},
      {"empty text", {P("Ana", "X")}, "", "", 0},
  };
  for (const auto& c : cases) {
    Replacer r = NewReplacer(c.pairs);
    auto out = r.Apply(c.text);
    // Stops the whole test before a failed result is dereferenced, so later cases do not run.
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->Text, c.want) << c.name;
    EXPECT_EQ(out->Count, c.count) << c.name;
  }
}

// Of six pairs two survive. The empty original, the self-map, the second "B" and the kept pair are
// dropped when the Replacer is built, so indexes into Pairs() are not those of the input.
TEST(Replacer, CompilesOnlyApplicablePairsInOrder) {
  Replacer r = NewReplacer({P("B", "1"),
                            P("", "2"),
                            P("A", "A"),
                            P("B", "3"),
                            {.Original = "C", .Replacement = "4", .Kept = true},
                            P("D", "5")});
  ASSERT_EQ(r.Pairs().size(), 2u);
  EXPECT_EQ(r.Pairs()[0].Replacement, "1");
  EXPECT_EQ(r.Pairs()[1].Original, "D");
  EXPECT_EQ(r.LongestOriginal(), 1);
}

TEST(Replacer, MatchesFromAndBetween) {
  Replacer anna = NewReplacer({P("Anna", "A"), P("Smith", "S")});
  // The text before the start offset still counts for word edges: "Anna" at 1 follows an "x", and
  // starting the search there does not turn that place into an edge.
  auto from = anna.MatchesFrom("xAnna", 1);
  ASSERT_TRUE(from);
  EXPECT_TRUE(from->empty());
  // A start beyond the end of the 4-byte text is an empty result, not an error.
  auto past = anna.MatchesFrom("Anna", 9);
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->empty());
  // Starting at 1 leaves out the name at 0..4. Offsets in the result are still those of the whole
  // text, hence 5..9.
  auto after = anna.MatchesFrom("Anna Anna", 1);
  ASSERT_TRUE(after);
  EXPECT_THAT(*after, testing::ElementsAre(Match{5, 9, "A"}));

  // The offset 4 is given as an extra edge. It closes "Anna" at 0..4 and opens "Smith" at 4..9,
  // neither of which matches in the glued word without it.
  auto joined = anna.MatchesBetween("AnnaSmith", {4});
  ASSERT_TRUE(joined);
  EXPECT_THAT(*joined, testing::ElementsAre(Match{0, 4, "A"}, Match{4, 9, "S"}));
  auto plain = anna.Matches("AnnaSmith");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->empty());

  // The scan steps over whole characters: a place inside "é" is only
  // reached when the search starts inside it.
  Replacer tail = NewReplacer({P("\xa9x", "X")});
  EXPECT_TRUE(tail.Matches("\xc3\xa9x")->empty());
  EXPECT_THAT(*tail.MatchesFrom("\xc3\xa9x", 1), testing::ElementsAre(Match{1, 3, "X"}));
}

TEST(Replacer, Settled) {
  Replacer r = NewReplacer({P("John", "J"), P("John Smith", "JS")});
  const std::string text = "Dear John Smith";
  // The result is the limit, moved back to the start of a candidate that would cross it. "John
  // Smith" covers 5..15, so a limit of 12 falls back to 5, while 15 stands because the candidate
  // ends there. Starting at 10 is already past the candidate's start, so 12 stands too.
  struct Case {
    int64_t from, limit, want;
  } cases[] = {{0, 12, 5}, {0, 15, 15}, {0, 4, 4}, {5, 7, 5}, {10, 12, 12}, {3, 3, 3}};
  for (const auto& c : cases) {
    auto got = r.Settled(text, c.from, c.limit);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want) << c.from << ".." << c.limit;
  }
  EXPECT_EQ(*NewReplacer({}).Settled(text, 0, 12), 12);
  // Touching candidates do not chain: "Ann" ends where the next one starts.
  Replacer touch = NewReplacer({P("Ann", "A"), P("-Bo", "B")});
  // The limit 4 lies inside "-Bo" at 3..6 and moves back to 3. "Ann" at 0..3 ends exactly there,
  // so the cut does not move on to 0.
  EXPECT_EQ(*touch.Settled("Ann-Bo", 0, 4), 3);
}

// Each replacement is padded or cut to the byte length of its original. "Zéé" is five bytes and
// must fit in the four of "Finn": kCharacters keeps "Zé" and pads the last byte with "#", while
// kExactBytes keeps the first byte of the second "é" and may so leave invalid UTF-8.
TEST(Replacer, ApplyFitted) {
  Replacer r = NewReplacer({P("Anna", "Jo"), P("Beth", "Beatriz"), P("Cleo", "Zoë!"),
                            P("Dora", "Zoë"), P("Finn", "Zéé"), P("Ab", "aé")});
  struct Case {
    std::string text;
    FitCut cut;
    std::string want;
  } cases[] = {
      {"Anna", FitCut::kCharacters, "Jo##"},
      {"Beth", FitCut::kCharacters, "Beat"},
      {"Beth", FitCut::kExactBytes, "Beat"},
      {"Cleo", FitCut::kCharacters, "Zoë"},  // cut at a character start
      {"Dora", FitCut::kCharacters, "Zoë"},  // four bytes: as is
      {"Finn", FitCut::kCharacters, "Zé#"},  // four bytes would split the second é
      {"Finn", FitCut::kExactBytes, "Z\xc3\xa9\xc3"},
      {"Ab", FitCut::kCharacters, "a#"},
      {"Ab", FitCut::kExactBytes, "a\xc3"},
      {"x Anna, Ab.", FitCut::kCharacters, "x Jo##, a#."},
  };
  for (const auto& c : cases) {
    auto out = r.ApplyFitted(c.text, '#', c.cut);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Text, c.want) << c.text;
    // The length in bytes must not change, whichever way a replacement is cut.
    EXPECT_EQ(out->Text.size(), c.text.size()) << c.text;
  }
}

TEST(Replacer, AtWordEdges) {
  struct Case {
    std::string text;
    // Half-open byte offsets: 0..6 in "東京都" spans two characters of three bytes. An empty range at
    // the end of the text is accepted, but one that leaves the text on either side gives false.
    int64_t a, b;
    bool want;
  } cases[] = {
      {"Anabel", 0, 3, false}, {"Ana bel", 0, 3, true}, {"DeAna", 2, 5, false},
      {"A123", 1, 4, true},    {"東京都", 0, 6, true},  {"Mikelekin", 0, 5, true},
      {"x", 1, 1, true},       {"x", 0, 2, false},      {"ab", -1, 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AtWordEdges(c.text, c.a, c.b), c.want) << c.text << " " << c.a << ".." << c.b;
  }
}

TEST(Replacer, RestoringFlag) {
  Replacer r = NewReplacer({P("Anna", "A")});
  EXPECT_FALSE(r.Restoring());
  // The flag starts off. Setting it leaves the replacement of a plain name as it was.
  r.SetRestoring();
  EXPECT_TRUE(r.Restoring());
  EXPECT_EQ(ApplyText(r, "Anna"), "A");
}

TEST(Replacer, RefusesTextsOf4GiB) {
  // 4294967296 bytes, the first length that no longer fits in 32 bits. The size_t operand matters,
  // since shifting a 32-bit int by 32 is undefined.
  const size_t size = size_t{1} << 32;
  // A read-only anonymous mapping reads as zeros and, with MAP_NORESERVE, reserves no swap, so the
  // huge view costs address space rather than memory.
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap reports failure as MAP_FAILED, not as null. A machine without the room skips the test
  // instead of failing it.
  if (p == MAP_FAILED) GTEST_SKIP() << "no 4 GiB of address space";
  std::string_view huge(static_cast<const char*>(p), size);
  Replacer r = NewReplacer({P("Anna", "A")});
  auto applied = r.Apply(huge);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(base::Is(applied.error(), ErrTextTooLarge));
  EXPECT_THAT(applied.error().message(), testing::HasSubstr("4294967296 bytes"));
  EXPECT_FALSE(r.Matches(huge));
  // The length of the whole text decides, not the part to be searched: a limit of 10 in Settled is
  // refused as well.
  EXPECT_FALSE(r.MatchesFrom(huge, 10));
  EXPECT_FALSE(r.Settled(huge, 0, 10));
  // The view points into this mapping, so it is released after the last call that takes the view.
  munmap(p, size);
}

}  // namespace
}  // namespace velisk::anonymize
