/*
 * Runs scripts over detected fields with RunJSTransform and compares the resulting pairs or the
 * error text. A call first checks the script's size, then loads the faker bridge, runs the script
 * under a time limit and a cancellable context, and turns the answer into pairs; errors from the
 * load, the script and the time limit read differently, which is how the tests tell where a run
 * ended. F builds the fields that go in, Out the pairs expected back, and Transform supplies a
 * generous time limit where timing is not the subject.
 */
#include "anonymize/js_transform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/log.h"

namespace velisk::anonymize {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

Mapping F(std::string type, std::string original, std::string replacement = "", bool kept = false) {
  return {.Type = std::move(type),
          .Original = std::move(original),
          .Replacement = std::move(replacement),
          .Generator = "detector",
          .Kept = kept,
          .Risk = 40};
}

// Leaves Generator and Risk at their defaults, unlike F: the detector's values are not expected
// back.
Mapping Out(std::string type, std::string original, std::string replacement, bool kept = false) {
  return {.Type = std::move(type),
          .Original = std::move(original),
          .Replacement = std::move(replacement),
          .Kept = kept};
}

base::Result<std::vector<Mapping>> Transform(std::string code, const std::vector<Mapping>& fields,
                                             JSTransformSettings s = {}) {
  s.Code = std::move(code);
  // Time limits are tested on their own; a loaded machine must not hit one here.
  if (s.TimeLimit.count() == 0) s.TimeLimit = 120s;
  return RunJSTransform(base::Background(), fields, "profile", s);
}

std::string ErrorOf(const base::Result<std::vector<Mapping>>& r) {
  return r ? "no error" : r.error().message();
}

// A script whose anonymize returns the given expression.
std::string Returning(std::string_view expr) {
  return "function anonymize(fields, context) { return " + std::string(expr) + "; }";
}

// Answered originals come first, in the order of the answer, and then the unanswered fields in
// their own order. Those keep their replacement or, if it is empty, get their type in brackets, so
// the EMAIL field becomes "[EMAIL]". The keep flag comes from the field, never from the script.
TEST(JSTransform, AnswersBecomePairsAndEveryFieldComesBack) {
  const std::vector<Mapping> fields = {F("NAME", "Ana Ruiz", "[NAME_1]", true),
                                       F("EMAIL", "ana@x.org"), F("PHONE", "555 0101", "P")};
  struct Case {
    const char* name;
    std::string answer;
    std::vector<Mapping> want;
  } cases[] = {
      {"the first row with a replacement wins",
       R"([{original: 'Ana Ruiz', replacement: ''}, {original: 'Ana Ruiz', replacement: 'Eva', type: 'N'},
           {original: 'Ana Ruiz', replacement: 'Luz'}])",
       {Out("N", "Ana Ruiz", "Eva", true), Out("EMAIL", "ana@x.org", "[EMAIL]"),
        Out("PHONE", "555 0101", "P")}},
      {"an empty answer carries every field over",
       "[]",
       {Out("NAME", "Ana Ruiz", "[NAME_1]", true), Out("EMAIL", "ana@x.org", "[EMAIL]"),
        Out("PHONE", "555 0101", "P")}},
      {"a row without a type, unknown and empty originals, holes",
       R"([null, {original: 'nobody', replacement: 'x'}, {original: '', replacement: 'y'}, undefined,
           {original: 'ana@x.org', replacement: 'e@y.org'}])",
       {Out("", "ana@x.org", "e@y.org"), Out("NAME", "Ana Ruiz", "[NAME_1]", true),
        Out("PHONE", "555 0101", "P")}},
      {"values are converted the script's way",
       "{length: 1, 0: {original: 'PHONE'.length === 5 ? '555 0101' : 'no', replacement: 42, type: "
       "null}}",
       {Out("null", "555 0101", "42"), Out("NAME", "Ana Ruiz", "[NAME_1]", true),
        Out("EMAIL", "ana@x.org", "[EMAIL]")}},
      {"what the script is given",
       "fields.map((f) => ({original: f.original, replacement: [f.index, f.type, f.replacement, "
       "context.profileName, context.seed, context.locale, context.method].join('|')}))",
       {Out("", "Ana Ruiz", "0|NAME|[NAME_1]|profile|7|de_DE|js", true),
        Out("", "ana@x.org", "1|EMAIL||profile|7|de_DE|js"),
        Out("", "555 0101", "2|PHONE|P|profile|7|de_DE|js")}},
  };
  for (const Case& c : cases) {
    // Seed and locale are set to values the script can echo: the last case reads them back from
    // its context as "7|de_DE".
    auto got = Transform(Returning(c.answer), fields, {.Seed = 7, .Locale = "de_DE"});
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

// The keep flag of an original is the last field's with it.
TEST(JSTransform, TheLastFieldWithAnOriginalGivesItsKeepFlag) {
  // Two fields with one original give a single pair, and the type is empty because the row names
  // none.
  auto got = Transform(Returning("[{original: 'Ana', replacement: 'Eva'}]"),
                       {F("NAME", "Ana", "a", false), F("NAME", "Ana", "b", true)});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, std::vector<Mapping>{Out("", "Ana", "Eva", true)});
}

TEST(JSTransform, BadScriptsAndAnswersFail) {
  // Two fields allow an answer of up to 2 * 2 = 4 rows, so a length of 5 is refused. Unlike null
  // rows, which are skipped, an object without an original or a replacement fails the call, and
  // its index counts from 0.
  const std::vector<Mapping> fields = {F("NAME", "Ana"), F("NAME", "Eva")};
  struct Case {
    std::string code;
    std::string want;
  } cases[] = {
      {Returning("null"), "javascript transform returned null or undefined"},
      {Returning("undefined"), "javascript transform returned null or undefined"},
      {Returning("{}"), "javascript transform must return an array"},
      {Returning("{length: 5}"), "javascript transform returned 5 items, max allowed is 4"},
      {Returning("[{original: 'Ana', replacement: 'x'}, {original: 'Eva'}]"),
       "javascript transform returned invalid row at index 1"},
      {Returning("[{replacement: 'x'}]"), "javascript transform returned invalid row at index 0"},
      {"var anonymize = 5;", "javascript code must define function anonymize(fields, context)"},
      {"function other() {}", "javascript code must define function anonymize(fields, context)"},
      {"function anonymize( {", "javascript transform failed: SyntaxError"},
      {"throw new Error('top');", "javascript transform failed: Error: top"},
      {"function anonymize() { throw new Error('boom'); }",
       "javascript transform failed: Error: boom"},
      {Returning("eval('[]')"), "javascript transform failed: TypeError: eval is not a function"},
  };
  for (const Case& c : cases) {
    // Only the start is compared, since an engine may add its own wording or a stack after the
    // script's error.
    EXPECT_THAT(ErrorOf(Transform(c.code, fields)), StartsWith(c.want)) << c.code;
  }
}

// Nothing but the standard library and the bridge: no host objects, no eval.
TEST(JSTransform, OnlyTheStandardLibraryAndTheBridgeAreThere) {
  // The script lists the names that do exist, so the expected text has nothing before the first
  // bar; the two "function" parts show that the bridge and JSON are there.
  auto got = Transform(Returning(R"([{original: 'Ana', replacement:
      ['eval', 'print', 'os', 'std', 'load', 'read', 'readline', 'quit', 'require', 'process',
       'scriptArgs', 'putstr', 'console']
        .filter((n) => typeof globalThis[n] !== 'undefined').join(',') +
      '|' + typeof veliskFaker.generate + '|' + typeof JSON.parse}])"),
                       {F("NAME", "Ana")});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->at(0).Replacement, "|function|function");
}

TEST(JSTransform, ScriptSizeIsBoundedBeforeAnythingRuns) {
  // Ends in an open line comment, so the padding added next changes the size of the script but not
  // what it does.
  const std::string head = Returning("[{original: 'Ana', replacement: 'ok'}]") + "\n//";
  std::string exact = head + std::string(kJSTransformMaxCode - head.size(), 'x');
  ASSERT_EQ(exact.size(), 100000u);
  auto ok = Transform(exact, {F("NAME", "Ana")});
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->at(0).Replacement, "ok");

  // Refused even with a context that is already cancelled: the size is
  // checked before an interpreter (and its watch) exists.
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  auto refused = RunJSTransform(ctx, {F("NAME", "Ana")}, "p", {.Code = exact + "x"});
  EXPECT_EQ(ErrorOf(refused), "javascript code exceeds maximum size of 100000 bytes");
  // One byte shorter than the refused script, this one passes the size check and gets as far as
  // the bridge, where the cancelled context stops it.
  auto cancelled = RunJSTransform(ctx, {F("NAME", "Ana")}, "p", {.Code = exact});
  // The interrupt lands before or inside the bridge's load.
  EXPECT_THAT(ErrorOf(cancelled),
              AllOf(StartsWith("load faker bridge: "), EndsWith("context cancelled")));
}

TEST(JSTransform, AnEndlessScriptTimesOut) {
  // The limit counts from the script's start: even one far shorter than the
  // bridge's load ends the loop, not the load, in whichever step of the
  // script the limit falls.
  struct Case {
    const char* code;
    std::chrono::milliseconds limit;
    const char* shown;
  };
  // The first two loop inside anonymize, the third at the top level, while the script is still
  // being evaluated. The message must show the limit in its short form, "10s" or "1ms".
  for (const Case& c : {Case{"function anonymize() { for (;;) {} }", 10s, "10s"},
                        Case{"function anonymize() { for (;;) {} }", 1ms, "1ms"},
                        Case{"for (;;) {}", 1ms, "1ms"}}) {
    SCOPED_TRACE(c.code);
    auto got = RunJSTransform(base::Background(), {F("NAME", "Ana")}, "p",
                              {.Code = c.code, .TimeLimit = c.limit});
    EXPECT_EQ(ErrorOf(got), std::string("javascript transform timed out after ") + c.shown +
                                ": javascript transform timed out");
  }
}

TEST(JSTransform, CancellingEndsTheScript) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // The canceller uses this function's cancel by reference, so it has to be joined before the
  // function returns. The 120 s limit lies far beyond the 1.5 s wait, which leaves the cancel to
  // end the loop.
  std::thread canceller([&, &cancel = cancel] {
    std::this_thread::sleep_for(1500ms);  // usually inside anonymize by then
    cancel();
  });
  auto got = RunJSTransform(ctx, {F("NAME", "Ana")}, "p",
                            {.Code = "function anonymize() { for (;;) {} }", .TimeLimit = 120s});
  // Joined before any check: destroying a std::thread that is still joinable ends the process.
  canceller.join();
  // Where the cancel lands depends on the machine's speed; it always ends
  // the run with the cause.
  EXPECT_THAT(ErrorOf(got),
              AnyOf("javascript transform timed out after 120s: context cancelled",
                    "javascript transform failed: context cancelled",  // before anonymize runs
                    AllOf(StartsWith("load faker bridge: "), EndsWith("context cancelled"))));
}

// The watch never outlives the call: contexts ending after it, many calls
// in parallel, and calls that end at once all leave nothing behind
// (AddressSanitizer and ThreadSanitizer builds check the rest).
TEST(JSTransform, TheWatchEndsWithTheCall) {
  std::vector<std::thread> threads;
  // Sized up front, so each thread writes its own element of results and no element moves while
  // they run.
  std::vector<std::function<void()>> cancels(4);
  std::vector<std::string> results(4);
  for (size_t i = 0; i < 4; ++i) {
    auto [ctx, cancel] = base::WithCancel(base::Background());
    cancels[i] = cancel;
    // The context is copied into the thread because the loop's own variable ends with each round,
    // possibly before the thread has used it.
    threads.emplace_back([&results, i, ctx = ctx] {
      auto r = RunJSTransform(
          ctx, {F("NAME", "Ana")}, "p",
          {.Code = Returning("[{original: 'Ana', replacement: 'r'}]"), .TimeLimit = 120s});
      results[i] = r ? r->at(0).Replacement : r.error().message();
    });
  }
  for (auto& t : threads) t.join();
  for (auto& c : cancels) c();  // after the interpreters are gone
  for (const auto& r : results) EXPECT_EQ(r, "r");
}

TEST(JSTransform, MemoryBombsFailCleanly) {
  // Three ways to exhaust memory: one huge array, many small strings, and one string that doubles.
  // Reading its last character makes an engine that joins strings lazily build the whole text.
  const char* bombs[] = {
      "function anonymize() { return new Array(1e9).fill(0); }",
      "function anonymize() { var a = []; for (;;) a.push('x'.repeat(100) + a.length); }",
      "function anonymize() { var s = 'x'; for (;;) { s = s + s; s.charCodeAt(s.length - 1); } }",
  };
  for (const char* bomb : bombs) {
    // The limit is 96 MiB. The long time limit makes sure that memory, not time, ends the script.
    // A single request can also be too large to express, which gives the second accepted message.
    auto got =
        Transform(bomb, {F("NAME", "Ana")}, {.TimeLimit = 120s, .MemoryLimit = size_t{96} << 20});
    EXPECT_THAT(ErrorOf(got), AnyOf("javascript transform failed: script out of memory",
                                    HasSubstr("allocation size overflow")))
        << bomb;
  }
  // A call after the failures must work as usual, so running out of memory may not leave damage in
  // the process.
  auto after = Transform(Returning("[{original: 'Ana', replacement: 'fine'}]"), {F("NAME", "Ana")});
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ(after->at(0).Replacement, "fine");
}

// Beyond the field cap the script sees 10000 fields, may answer twice as
// many rows, and the pairs it was not shown come back with their own
// replacements: no detected value is left out.
TEST(JSTransform, FieldsBeyondTheCapKeepTheirReplacements) {
  std::vector<Mapping> fields;
  // The bound is inclusive: 10001 fields, one more than the cap. The last has no replacement, so
  // it must come back as "[ID]", made from its type.
  for (int i = 0; i <= 10000; ++i) {
    fields.push_back(
        F("ID", "id-" + std::to_string(i), i == 10000 ? "" : "[ID_" + std::to_string(i) + "]"));
  }
  std::vector<std::string> logged;
  // The sink writes into a local vector, so it must be removed before this test returns. That is
  // done right after the call and ahead of the first ASSERT, which could return early.
  base::log::SetSinkForTest(
      [&](base::log::Level, std::string_view line) { logged.emplace_back(line); });
  // Answers each of the 10000 visible fields twice, exactly the 20000 rows allowed. The repeated
  // originals merge, which leaves 10000 pairs plus the hidden field. Each replacement records how
  // many fields the script saw.
  auto got = Transform(Returning("fields.concat(fields).map((f) => ({original: f.original, "
                                 "replacement: 'js-' + fields.length}))"),
                       fields);
  base::log::SetSinkForTest(nullptr);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 10001u);
  EXPECT_EQ(got->at(0), Out("", "id-0", "js-10000"));
  EXPECT_EQ(got->at(9999), Out("", "id-9999", "js-10000"));
  EXPECT_EQ(got->at(10000), Out("ID", "id-10000", "[ID]"));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_THAT(logged[0], HasSubstr("js_transform: truncating fields"));
  EXPECT_THAT(logged[0], HasSubstr("10001"));

  // 2 * 10000 + 1 rows: the null row would be skipped later, but it counts toward the limit.
  auto too_many = Transform(Returning("fields.concat(fields, [null])"), fields);
  EXPECT_EQ(ErrorOf(too_many), "javascript transform returned 20001 items, max allowed is 20000");
}

// Covers types the script has values for as well as ones it does not: "misc" without a type
// becomes OTHER, and both it and ORG get only their bracketed type.
TEST(JSTransform, TheDefaultScriptGivesSyntheticValuesByType) {
  const std::vector<Mapping> fields = {
      F("name", "Ana Ruiz"), F("EMAIL", "ana@x.org"), F("PHONE", "+34 600 123 456"),
      F("ID", "X1234567"),   F("", "misc"),           F("ORG", "Acme SL")};
  JSTransformSettings s{.Code = std::string(DefaultJSTransformScript()),
                        .Seed = 42,
                        .Locale = "es_ES",
                        .TimeLimit = 120s};  // a loaded machine must not hit the limit
  auto first = RunJSTransform(base::Background(), fields, "p", s);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_EQ(first->size(), fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(first->at(i).Original, fields[i].Original);
    EXPECT_NE(first->at(i).Replacement, fields[i].Original);
  }
  // The script returns the type in upper case, although the field came in as "name".
  EXPECT_EQ(first->at(0).Type, "NAME");
  EXPECT_THAT(first->at(0).Replacement, ::testing::MatchesRegex(".+ .+"));
  EXPECT_THAT(first->at(1).Replacement, HasSubstr("@"));
  // MatchesRegex covers the whole string, so the new value has exactly the shape of "X1234567":
  // one capital and seven digits.
  EXPECT_THAT(first->at(3).Replacement, ::testing::MatchesRegex("[A-Z][0-9]{7}"));
  EXPECT_EQ(first->at(4), Out("OTHER", "misc", "[OTHER]"));
  EXPECT_EQ(first->at(5), Out("ORG", "Acme SL", "[ORG]"));

  auto again = RunJSTransform(base::Background(), fields, "p", s);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, *first);  // one seed, one answer
}

}  // namespace
}  // namespace velisk::anonymize
