/*
 * Checks how ApplyTemplateSpec rewrites a list of mappings by a template. Each mapping goes to the
 * first enabled rule that matches it, or to the spec's default action, and that action keeps,
 * redacts, replaces, scripts or synthesizes the replacement. Values an action leaves blank are
 * taken from the spec's defaults. The input's risk is carried over, and a failing script fails the
 * whole call.
 */
#include "anonymize/template_spec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisk::anonymize {
namespace {

using store::TemplateAction;
using store::TemplateRule;

// The replacement "old", the generator "detector" and the risk 30 are markers: they show which
// fields an action has overwritten and which it has left alone.
Mapping M(std::string type, std::string original) {
  return {.Type = std::move(type),
          .Original = std::move(original),
          .Replacement = "old",
          .Generator = "detector",
          .Risk = 30};
}

// The ID is copied from the replacement before the last initialiser moves it away. Designated
// initialisers run in the order written, so the ID has to come first.
TemplateRule Rule(store::TemplateMatch match, std::string replacement, bool enabled = true) {
  return {.ID = replacement,
          .Enabled = enabled,
          .Match = std::move(match),
          .Action = {.Kind = "replace", .Replacement = std::move(replacement)}};
}

// Which rule decides: the first enabled one that matches, by the first of
// literal, type and regex that is set.
TEST(ApplyTemplateSpec, RulesPickByLiteralTypeOrRegex) {
  store::TemplateSpec spec;
  // Order is what is tested. An invalid or oversized regex is passed over without an error, and so
  // are a disabled rule and one with an empty match. The rule with both a type and a literal goes
  // by the literal alone: "ana ruiz" has the right type but another case, and falls through to the
  // "type" rule, whose type matches in any case.
  spec.Rules = {
      Rule({.ByRegex = "("}, "bad regex"),
      Rule({.ByRegex = std::string(kMaxTemplateRegex + 1, 'a')}, "too large"),
      Rule({.ByType = "ORG"}, "disabled", false),
      Rule({.ByType = "NAME", .ByLiteral = "Ana Ruiz"}, "literal"),
      Rule({.ByType = "name"}, "type"),
      Rule({}, "never"),
      Rule({.ByRegex = "@example\\.(org|com)"}, "regex"),
      Rule({.ByRegex = "(?i)^acme"}, "regex nocase"),
      Rule({.ByRegex = "(a+)+$"}, "linear"),
  };
  spec.Default = {.Kind = "replace", .Replacement = "default"};
  // The 40 letters followed by "!" do not match "(a+)+$" and get the default. A backtracking regex
  // engine could take exponential time to find that out, so the pair of long inputs also guards
  // the running time.
  const std::vector<Mapping> in = {M("NAME", "Ana Ruiz"),
                                   M("NAME", "ana ruiz"),
                                   M("Name", "Eva"),
                                   M("EMAIL", "x@example.org"),
                                   M("ORG", "ACME sl"),
                                   M("ORG", "Example.org"),
                                   M("ID", std::string(40, 'a') + "!"),
                                   M("ID", std::string(5000, 'a'))};
  // One entry for each input, by position. "Example.org" gets the default because the regex wants
  // an "@" before it.
  const std::vector<std::string> want = {"literal",      "type",    "type",    "regex",
                                         "regex nocase", "default", "default", "linear"};
  auto got = ApplyTemplateSpec(base::Background(), in, spec);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(got->at(i).Replacement, want[i]) << i;
    // Rules and default give the same generator here, since all of them use the kind "replace". It
    // does not tell which rule decided; the replacement does.
    EXPECT_EQ(got->at(i).Generator, "template:replace");
    EXPECT_EQ(got->at(i).Risk, 30);
  }
}

// With no rules in the spec, the default action handles the one mapping. The kind is read without
// regard to case or outer spaces, so " KEEP " works, and an unknown kind synthesizes a value.
TEST(ApplyTemplateSpec, ActionsResolve) {
  const std::string long300(300, 'z');
  struct Case {
    const char* name;
    TemplateAction action;
    // Fills in what the action leaves blank, and spaces alone count as blank: the preset " " gives
    // way to "custom_char", and the script "  " to CustomJS. Of the fill text "€$" just the first
    // character is used, once for each character of "Ana".
    store::TemplateDefaults defaults;
    Mapping in;
    // The whole mapping expected. A script's result has no generator, and its type is the one the
    // script returned, so it is empty when the script gives none. An entirely empty value marks
    // the synthesized case.
    Mapping want;
  } cases[] = {
      {"keep",
       {.Kind = " KEEP "},
       {},
       M("NAME", "Ana"),
       {.Type = "NAME",
        .Original = "Ana",
        .Replacement = "old",
        .Generator = "detector",
        .Kept = true,
        .Risk = 30}},
      {"redact with the default preset",
       {.Kind = "redact"},
       {},
       M("NAME", "Ana"),
       {.Type = "NAME",
        .Original = "Ana",
        .Replacement = "\u2588\u2588\u2588",
        .Generator = "template:redact:full_block",
        .Risk = 30}},
      {"redact: 300 characters give 256",
       {.Kind = "redact", .RedactPreset = "hash"},
       {},
       M("NAME", long300),
       {.Type = "NAME",
        .Original = long300,
        .Replacement = std::string(256, '#'),
        .Generator = "template:redact:hash",
        .Risk = 30}},
      {"redact: an empty original gets the unit once",
       {.Kind = "redact", .RedactPreset = "x"},
       {},
       M("NAME", ""),
       {.Type = "NAME",
        .Original = "",
        .Replacement = "x",
        .Generator = "template:redact:x",
        .Risk = 30}},
      {"redact: the defaults' preset and fill character",
       {.Kind = "redact", .RedactPreset = " "},
       {.RedactPreset = "custom_char", .RedactChar = "€$"},
       M("NAME", "Ana"),
       {.Type = "NAME",
        .Original = "Ana",
        .Replacement = "€€€",
        .Generator = "template:redact:custom_char",
        .Risk = 30}},
      {"redact: custom_string has no text here",
       {.Kind = "redact", .RedactPreset = "custom_string"},
       {},
       M("NAME", "Ana"),
       {.Type = "NAME",
        .Original = "Ana",
        .Replacement = "***",
        .Generator = "template:redact:custom_string",
        .Risk = 30}},
      {"replace with no text",
       {.Kind = "replace"},
       {},
       M("NAME", "Ana"),
       {.Type = "NAME",
        .Original = "Ana",
        .Replacement = "",
        .Generator = "template:replace",
        .Risk = 30}},
      {"js: the action's script, the first row, the input's risk",
       {.Kind = "js",
        .JS = "function anonymize(f, c) { return [{original: f[0].original, "
              "replacement: c.profileName + ':' + c.locale, type: 'T'}]; }"},
       {.Locale = "fr_FR"},
       M("NAME", "Ana"),
       {.Type = "T", .Original = "Ana", .Replacement = "template:fr_FR", .Risk = 30}},
      {"js: the defaults' script when the action has none",
       {.Kind = "js", .JS = "  "},
       {.CustomJS =
            "function anonymize(f) { return [{original: f[0].original, replacement: 'd'}]; }"},
       M("NAME", "Ana"),
       {.Type = "", .Original = "Ana", .Replacement = "d", .Risk = 30}},
      {"synthesize: a template of the action's",
       {.Kind = "unknown kind", .Generator = "Client {{person.NAME_9.lastName}}"},
       {},
       M("NAME", "Ana"),
       {}},
  };
  for (const Case& c : cases) {
    store::TemplateSpec spec{.Default = c.action, .Defaults = c.defaults};
    auto got = ApplyTemplateSpec(base::Background(), {c.in}, spec);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    ASSERT_EQ(got->size(), 1u) << c.name;
    // Both fields must be empty, since other cases leave one of them blank: the redaction of an
    // empty original still has a type, and the default script's result still has an original.
    if (c.want.Original.empty() && c.want.Type.empty()) {
      // Synthetic: a fresh value each call.
      EXPECT_THAT(got->at(0).Replacement, ::testing::MatchesRegex("Client .+")) << c.name;
      // The generator can be run again: the {{...}} placeholder has become a call in a JavaScript
      // template literal, with the mapping's type and original as arguments.
      EXPECT_EQ(got->at(0).Generator,
                "`Client ${veliskFaker.generate(\"person.NAME_9.lastName\", \"NAME\", \"Ana\")}`")
          << c.name;
      continue;
    }
    // Comparing whole mappings also catches a change to Kept or Risk that a case does not set out
    // to test.
    EXPECT_EQ(got->at(0), c.want) << c.name;
  }
}

TEST(ApplyTemplateSpec, ScriptActionsDropOrFail) {
  store::TemplateSpec spec;
  spec.Rules = {{.ID = "js",
                 .Enabled = true,
                 .Match = {.ByType = "EMAIL"},
                 .Action = {.Kind = "js", .JS = "function anonymize() { return []; }"}}};
  // Keeps the NAME mapping away from the script, so whatever happens next comes from the EMAIL
  // rule.
  spec.Default = {.Kind = "keep"};
  auto dropped =
      ApplyTemplateSpec(base::Background(), {M("NAME", "Ana"), M("EMAIL", "a@b.c")}, spec);
  ASSERT_TRUE(dropped) << dropped.error().message();
  // An empty answer carries the field over, so the mapping stays with its own replacement.
  ASSERT_EQ(dropped->size(), 2u);
  // Position 1 is still the EMAIL mapping: an empty answer neither removes it nor moves it.
  EXPECT_EQ(dropped->at(1).Replacement, "old");

  // Unlike an empty array, null is an error. It fails the call as a whole, although the NAME
  // mapping needs no script.
  spec.Rules[0].Action.JS = "function anonymize() { return null; }";
  auto failed =
      ApplyTemplateSpec(base::Background(), {M("NAME", "Ana"), M("EMAIL", "a@b.c")}, spec);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "javascript transform returned null or undefined");

  spec.Rules[0].Action.JS = "";  // the default script
  auto synthetic = ApplyTemplateSpec(base::Background(), {M("EMAIL", "ana@x.org")}, spec);
  ASSERT_TRUE(synthetic) << synthetic.error().message();
  // The synthetic value differs from run to run, so the checks are on its form and on its not
  // being the original.
  EXPECT_THAT(synthetic->at(0).Replacement, ::testing::HasSubstr("@"));
  EXPECT_NE(synthetic->at(0).Replacement, "ana@x.org");
}

}  // namespace
}  // namespace velisk::anonymize
