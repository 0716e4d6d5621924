/*
 * Checks the passes that tidy a list of replacement pairs: copying the letter case of the
 * original, repairing e-mail addresses, dropping pairs that others already cover, and resolving
 * template replacements through the synthetic generator. M builds the pairs for these tests. Most
 * checks are tables of literal input and output; the template test shares one generator, whose
 * seed and script state it changes step by step, so its order matters.
 */
#include "anonymize/cleanup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "synthetic/generator.h"

namespace velisk::anonymize {
namespace {

Mapping M(std::string type, std::string original, std::string replacement) {
  return {.Type = std::move(type),
          .Original = std::move(original),
          .Replacement = std::move(replacement)};
}

// The style is read from the original and applied to the replacement. A mixed style such as
// "iPhone" matches none, so the replacement stays as given. Title case raises each letter that
// follows a non-letter, digits and apostrophes included, hence "O'Brien" and "3Rd".
TEST(CaseCopy, MatchCase) {
  struct Case {
    const char* original;
    const char* replacement;
    const char* want;
  } cases[] = {
      {"MÜLLER", "Schneider", "SCHNEIDER"},
      {"müller", "Schneider", "schneider"},
      {"Anna-Lena", "maria-luisa", "Maria-Luisa"},
      {"John smith", "PETER MILLER", "Peter miller"},
      {"John", "peter o'brien", "Peter O'Brien"},
      {"iPhone", "galaxy S", "galaxy S"},
      {"McDonald", "burger KING", "burger KING"},
      {"12345", "abc", "abc"},
      {"東京", "osaka", "OSAKA"},  // letters without case count as capitals
      {"Ana", "", ""},
      {"Jean", "jean-luc 3rd", "Jean-Luc 3Rd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchCase(c.original, c.replacement), c.want) << c.original << " / " << c.replacement;
  }
  EXPECT_EQ(styleOf("John"), CaseStyle::kTitle);
  EXPECT_EQ(styleOf("John smith"), CaseStyle::kSentence);
  EXPECT_EQ(styleOf("--"), CaseStyle::kNone);
}

TEST(CaseCopy, PlaceholderTokensKeepTheirCase) {
  for (const char* yes : {"[REDACTED]", "[NAME_1]", "[x]"})
    EXPECT_TRUE(isPlaceholderToken(yes)) << yes;
  for (const char* no : {"[]", "[a b]", "[a]b]", "NAME_1", "[a\tb]"}) {
    EXPECT_FALSE(isPlaceholderToken(no)) << no;
  }
  // "[Name Two]" holds a space, so it is no token and takes the lower case of "ana". "[]" is no
  // token either, but has no letters to change.
  auto out = preserveCase(
      {M("NAME", "ANA", "[NAME_1]"), M("NAME", "ana", "[Name Two]"), M("NAME", "ANA", "[]")});
  EXPECT_EQ(out[0].Replacement, "[NAME_1]");
  EXPECT_EQ(out[1].Replacement, "[name two]");
  EXPECT_EQ(out[2].Replacement, "[]");
  std::vector<Mapping> in = {M("NAME", "ANA", "Eva")};
  // Tokens and redaction marks must come through unchanged, so these two methods return the list
  // as it is; the synthetic one turns "Eva" into "EVA" after "ANA".
  EXPECT_EQ(preserveCaseFor("redaction", in), in);
  EXPECT_EQ(preserveCaseFor("replacement", in), in);
  EXPECT_EQ(preserveCaseFor("synthetic", in)[0].Replacement, "EVA");
}

TEST(EmailRepair, Repairs) {
  struct Case {
    const char* original;
    const char* replacement;
    const char* want;
  } cases[] = {
      {"ana@acme.es", "jösë.ä@exämple.com", "jose.a@example.com"},
      {"ana@acme.es", "\uFF41\uFF4E\uFF41@x.es", "ana@x.es"},  // full-width letters
      {"ana@acme.es", "Ana Ruiz@acme.es", "AnaRuiz@acme.es"},
      {"ana@acme.es", "eva.acme.es", "eva.acme.es"},  // no "@"
      {"ana@acme.es", "e@v@acme.es", "e@v@acme.es"},  // two
      {"ana@acme.es", "eva@", "eva@"},                // not repairable
      {"ana@acme.es", "eva@mail.es", "eva@mail.es"},  // already valid
      {"Ana Ruiz", "jösë@exämple", "jösë@exämple"},   // not an e-mail original
  };
  for (const auto& c : cases) {
    std::vector<Mapping> list = {M("EMAIL", c.original, c.replacement)};
    // Works in place. Whether a pair is repaired depends on its original looking like an address,
    // not on its type: the last case has type EMAIL but the original "Ana Ruiz", and stays.
    sanitizeEmailMappings(list);
    EXPECT_EQ(list[0].Replacement, c.want) << c.replacement;
  }
  // Letters and the listed extra "-" stay; the underscore, the space and the invalid byte go.
  EXPECT_EQ(keepRunes("a-b_c d\xff", "-"), "a-bcd");
}

TEST(CoveredPairs, Filter) {
  std::vector<Mapping> covered = {M("ADDRESS", "Calle Mayor 5", "x"),
                                  M("ADDRESS", "28013 Madrid", "y")};
  std::vector<Mapping> candidates = {
      M("ADDRESS", "Calle Mayor 5", "a"),
      M("ADDRESS", "Calle Mayor 5\n  28013 Madrid ", "b"),
      M("ADDRESS", "Calle Mayor 5\n28080 Madrid", "c"),
      M("ADDRESS", "Calle Mayor 5\n\n", "d"),
      M("NAME", "Ana", "e"),
  };
  // A candidate is dropped when each of its non-blank lines, trimmed, is a covered original. "b"
  // has both lines covered and "d" only adds blank ones, while "c" stays because 28080 is not
  // 28013.
  auto out = filterCoveredMappings(covered, candidates);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Replacement, "c");
  EXPECT_EQ(out[1].Replacement, "e");
}

TEST(LegacyTemplates, ResolvedWithTheGenerator) {
  auto gen = synthetic::Generator::New(11);
  ASSERT_TRUE(gen) << gen.error().message();
  const std::vector<Mapping> in = {
      M("NAME", "Ana Ruiz", "{{person.NAME_1a2b.fullName.es}}"),
      M("NAME", "Bo", "plain text"),
  };
  auto first = resolveLegacyTemplates(**gen, in);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_FALSE(first[0].Replacement.empty());
  EXPECT_EQ(first[0].Replacement.find("{{"), std::string::npos);
  EXPECT_THAT(first[0].Generator, testing::StartsWith("veliskFaker.generate("));
  EXPECT_EQ(first[1].Replacement, "plain text");
  EXPECT_EQ(first[1].Generator, "");
  EXPECT_EQ(in[0].Replacement, "{{person.NAME_1a2b.fullName.es}}");  // the list is untouched

  // The same template under another seed must give another value, which shows that the result
  // comes from the generator's state.
  ASSERT_TRUE((*gen)->Reseed(12));
  auto second = resolveLegacyTemplates(**gen, in);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NE(second[0].Replacement, first[0].Replacement);

  // A template that fails drops its pair.
  auto st = (*gen)->WithLock([](js::Scope& s) -> base::Status {
    // Replaces trim inside the generator's own interpreter so that it throws for text holding
    // "boom". This must come last, as the change stays in place for later calls on this generator.
    auto r = s.Eval(
        "const trim = String.prototype.trim;"
        "String.prototype.trim = function () {"
        "  if (this.includes('boom')) throw new Error('kaput'); return trim.call(this); };");
    if (!r) return base::Fail(r.error());
    return base::Ok();
  });
  ASSERT_TRUE(st) << st.error().message();
  auto failed = resolveLegacyTemplates(**gen, {M("NAME", "Ana", "{{ boom.x }}"), in[1]});
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].Original, "Bo");
}

}  // namespace
}  // namespace velisk::anonymize
