/*
 * Checks how a template with {{...}} placeholders becomes a JavaScript expression that calls
 * veliskFaker.generate. The tests go from finding the placeholders, through building the call or
 * template literal, to the escaping of fixed text and arguments. One snippet is then evaluated in
 * a real interpreter to show that the escapes undo themselves. Quote is tested apart, since it
 * follows Go's rules and not JSON's.
 */
#include "synthetic/snippet.h"

#include <gtest/gtest.h>

#include "js/interpreter.h"

namespace velisk::synthetic {
namespace {

TEST(Placeholders, FoundLeftToRightWithoutBracesInside) {
  struct Case {
    std::string_view tmpl;
    std::vector<std::string> want;
  } cases[] = {
      {"no braces at all", {}},
      {"{{ person.A.fullName }}", {"person.A.fullName"}},
      {"Hi {{a}} and {{\tb.c \n}}!", {"a", "b.c"}},
      {"{{a{b}}", {}},
      {"{{{x}}}", {"x"}},
      {"{{}} {{ }}", {""}},
      {"{{a}", {}},
  };
  // An inner brace rules out a match, yet "{{{x}}}" still matches from its second brace.
  // Surrounding whitespace is trimmed.
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& p : FindPlaceholders(c.tmpl)) got.push_back(p.expression);
    EXPECT_EQ(got, c.want) << c.tmpl;
  }
}

TEST(Snippet, LoneCallTemplateLiteralOrNothing) {
  struct Case {
    std::string_view tmpl, type, original, want;
  } cases[] = {
      {"plain text", "NAME", "Ana", ""},
      {"{{a{b}}", "NAME", "Ana", ""},
      {"  {{ person.NAME_1.fullName }} \n", "NAME", "Ana",
       R"(veliskFaker.generate("person.NAME_1.fullName", "NAME", "Ana"))"},
      {"Dear {{person.N.firstName}},", "NAME", "Bo",
       R"(`Dear ${veliskFaker.generate("person.N.firstName", "NAME", "Bo")},`)"},
      {"{{a}}-{{b}}", "", "",
       R"(`${veliskFaker.generate("a", "", "")}-${veliskFaker.generate("b", "", "")}`)"},
      {"{{x}}", "T", "a<b>&c", R"(veliskFaker.generate("x", "T", "a\u003cb\u003e\u0026c"))"},
  };
  // A lone placeholder gives a bare call, even with whitespace around it; other text around it
  // needs a template literal. Without a valid placeholder the result is empty.
  for (const auto& c : cases)
    EXPECT_EQ(SnippetForTemplate(c.tmpl, c.type, c.original), c.want) << c.tmpl;
}

TEST(Snippet, EscapesForTemplateLiterals) {
  // Only "${" opens a substitution, so the "$" before "e" stays as it is.
  EXPECT_EQ(escapeTemplateLiteral(R"(a\b`c${d}$e)"), R"(a\\b\`c\${d}$e)");
  EXPECT_EQ(JsonStringLiteral("l\xe2\x80\xa8p\xe2\x80\xa9\"\\\n\x01"),
            R"("l\u2028p\u2029\"\\\n\u0001")");
  // A byte that is not valid UTF-8 becomes U+FFFD.
  EXPECT_EQ(JsonStringLiteral("a\xff"), "\"a\xef\xbf\xbd\"");
}

// The snippet, run against a stand-in bridge that echoes its arguments,
// gives back exactly the texts it was built from.
TEST(Snippet, RoundTripsThroughTheInterpreter) {
  auto vm = js::Interpreter::New();
  ASSERT_TRUE(vm);
  const std::string tricky = "<b> & \xe2\x80\xa8 `tick` ${x} \\ \"q\" \xe2\x80\xa9 end";
  const std::string tmpl = "Hi " + tricky + " {{person.N.fullName}}!";
  // The stray byte is the one part that does not come back unchanged.
  std::string snippet = SnippetForTemplate(tmpl, "NAME", "Ana<\xff>");
  ASSERT_NE(snippet.find("\\u003c"), std::string::npos);
  auto got = (*vm)->Do([&](js::Scope& s) -> base::Result<std::string> {
    auto stub =
        s.Eval("var veliskFaker = {generate: (e, t, o) => '[' + e + '|' + t + '|' + o + ']'};");
    if (!stub) return base::Fail(stub.error());
    auto v = s.Eval(snippet);
    if (!v) return base::Fail(v.error());
    return s.ToString(*v);
  });
  ASSERT_TRUE(got) << got.error().message() << "\n" << snippet;
  EXPECT_EQ(*got, "Hi " + tricky + " [person.N.fullName|NAME|Ana<\xef\xbf\xbd>]!");
}

TEST(Quote, EscapesLikeAGoQuotedString) {
  EXPECT_EQ(Quote("person.A.x"), "\"person.A.x\"");
  // The invalid byte is kept as \xff here, and the valid "é" stays readable.
  EXPECT_EQ(Quote("a\"b\\c\n\t\x01\xff é"), "\"a\\\"b\\\\c\\n\\t\\x01\\xff é\"");
}

}  // namespace
}  // namespace velisk::synthetic
