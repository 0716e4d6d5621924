/*
 * Checks how ApplyMethod refills the replacements of a list with numbered tokens, redaction marks
 * or synthetic values. M presets the other fields, so the tests can tell what is overwritten
 * (replacement and generator) from what must survive (type, original, keep flag and risk).
 */
#include "anonymize/editor_method.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisk::anonymize {
namespace {

Mapping M(std::string type, std::string original) {
  return {.Type = std::move(type),
          .Original = std::move(original),
          .Replacement = "old",
          .Generator = "detector",
          .Kept = true,
          .Risk = 55};
}

// Counts characters, not bytes: the full block takes three bytes in UTF-8.
std::string Block(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "\u2588";
  return out;
}

TEST(ApplyMethod, RedactAndReplace) {
  // Numbers run per type as written and go up for a repeated original too, so the second "Ana"
  // gets [NAME_3]. A blank type shows as OTHER, and "name" starts its own count under an
  // upper-case label. Redaction marks have one sign per character, from 1 for an empty original up
  // to 256 for the one of 300; "Zoë" gets 3 although it has 4 bytes.
  const std::vector<Mapping> in = {M("NAME", "Ana"),    M("NAME", "Eva"),
                                   M("EMAIL", "a@b.c"), M("NAME", "Ana"),
                                   M(" ", "Zoë"),       M("name", std::string(300, 'a')),
                                   M("NAME", "")};
  struct Case {
    const char* method;
    const char* preset;
    std::vector<std::string> replacements;
    std::vector<std::string> generators;
  } cases[] = {
      {"replace",
       "",
       {"[NAME_1]", "[NAME_2]", "[EMAIL_1]", "[NAME_3]", "[OTHER_1]", "[NAME_1]", "[NAME_4]"},
       std::vector<std::string>(7, "replacement")},
      {"  Redaction ",
       " ",
       {Block(3), Block(3), Block(5), Block(3), Block(3), Block(256), Block(1)},
       std::vector<std::string>(7, "redact:full_block")},
      {"REDACT",
       "hash",
       {"###", "###", "#####", "###", "###", std::string(256, '#'), "#"},
       std::vector<std::string>(7, "redact:hash")},
      {"redact",
       "custom_char",
       {"***", "***", "*****", "***", "***", std::string(256, '*'), "*"},
       std::vector<std::string>(7, "redact:custom_char")},
  };
  for (const Case& c : cases) {
    // The method is matched without regard to case or outer spaces, and a blank preset means
    // full_block.
    auto got = ApplyMethod(base::Background(), c.method, "", c.preset, in);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      const Mapping& m = got->at(i);
      EXPECT_EQ(m.Replacement, c.replacements[i]) << c.method << " #" << i;
      EXPECT_EQ(m.Generator, c.generators[i]) << c.method << " #" << i;
      EXPECT_EQ(m.Type, in[i].Type);
      EXPECT_EQ(m.Original, in[i].Original);
      EXPECT_TRUE(m.Kept);
      EXPECT_EQ(m.Risk, 55);
    }
  }
}

TEST(ApplyMethod, AnyOtherMethodGivesSyntheticValues) {
  const std::vector<Mapping> in = {M("NAME", "Ana Ruiz"), M("EMAIL", "ana@x.org")};
  auto got = ApplyMethod(base::Background(), "synthetic", "es_ES", "", in);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 2u);
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_NE(got->at(i).Replacement, "old");
    EXPECT_NE(got->at(i).Replacement, in[i].Original);
    EXPECT_THAT(got->at(i).Generator, ::testing::StartsWith("veliskFaker.generate("));
    // The locale passed in must show up in the recorded generator call.
    EXPECT_THAT(got->at(i).Generator, ::testing::HasSubstr(".es_ES"));
  }
  EXPECT_THAT(got->at(1).Replacement, ::testing::HasSubstr("@"));
}

}  // namespace
}  // namespace velisk::anonymize
