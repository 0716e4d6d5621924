/*
 * Runs cells through an executor that replaces each original by a snippet's result, a redaction
 * fill or a numbered token. Cell hands back the replacement and records the pair, Amend corrects a
 * recorded pair, and Pairs, Mentions and Replaced read what has gathered so far. Results therefore
 * depend on the order of calls: token numbers count up, and a fake already given to one original
 * limits what a later one gets. The last tests cover the seed hash and ValidateSnippet, which
 * tries a snippet on samples before it is used.
 */
#include "tabular/executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>

#include "base/utf8.h"

namespace velisk::tabular {
namespace {

// A trial whose limit is not what a test checks: a loaded machine can take
// longer than the real limit just to start the interpreter.
SnippetTrial Trial(const std::vector<std::string>& samples, const ColumnRule& r,
                   const std::vector<RowValues>& rows = {}) {
  return ValidateSnippet(samples, r, rows, std::chrono::minutes(2));
}

// Method is left at its default, under which the snippet runs; tests of the other methods set it
// afterwards. Sheet "S" and locale "en" reappear in the expected pairs and in the context test.
ColumnRule Rule(std::string name, std::string label, std::string snippet, bool memoize = true) {
  ColumnRule r;
  r.Sheet = "S";
  r.Name = std::move(name);
  r.Label = std::move(label);
  r.Snippet = std::move(snippet);
  r.Memoize = memoize;
  r.IsPII = true;
  r.Enabled = true;
  r.Locale = "en";
  return r;
}

Plan PlanOf(std::vector<ColumnRule> rules, int64_t seed = 7) {
  Plan p;
  p.Seed = seed;
  p.Columns = std::move(rules);
  return p;
}

std::unique_ptr<Executor> Make(const Plan& p, ExecConfig cfg = {}) {
  // A zero seed counts as unset and takes the plan's. Two executors made from the same plan thus
  // share a seed, which the repeatability tests rely on.
  if (cfg.Seed == 0) cfg.Seed = p.Seed;
  auto ex = NewExecutor(p, std::move(cfg));
  EXPECT_TRUE(ex) << (ex ? "" : ex.error().message());
  // This failure does not stop the test, and the caller then gets a null pointer. Each caller
  // therefore needs its own ASSERT_TRUE before using the executor.
  return ex ? std::move(*ex) : nullptr;
}

// Passes an empty row and an empty fake row, and turns an error into a test failure plus an empty
// string. Tests that expect an error, or that need row values, call the executor's Cell directly.
std::string Cell(Executor& ex, const ColumnRule& r, std::string_view v, int64_t row = 0) {
  auto f = ex.Cell(r, row, {}, {}, v);
  EXPECT_TRUE(f) << (f ? "" : f.error().message());
  return f ? *f : "";
}

TEST(Executor, BlankAndPlaceholderCellsStayUnderEveryMethod) {
  ColumnRule snip = Rule("Name", "person/full_name", "(ctx) => 'fake'");
  ColumnRule redact = Rule("R", "", "");
  redact.Method = "redact";
  ColumnRule replace = Rule("P", "identifier/email", "");
  replace.Method = "replace";
  auto ex = Make(PlanOf({snip, redact, replace}));
  ASSERT_TRUE(ex);
  // The value must come back exactly as given, spaces included, whichever method the rule has.
  // Placeholders match in either case ("tbd", "TBD"), and none of these cells leaves a pair.
  for (const ColumnRule* r : {&snip, &redact, &replace}) {
    for (const char* v : {"", "  ", "n/a", "-", "tbd", "TBD", "N/A"})
      EXPECT_EQ(Cell(*ex, *r, v), v);
  }
  EXPECT_TRUE(ex->Pairs().empty());
}

TEST(Executor, RedactFillsAndReplaceTokens) {
  ColumnRule redact = Rule("R", "", "");
  redact.Method = "redact";
  redact.RedactPreset = "hash";
  ColumnRule email = Rule("Mail", "identifier/email", "");
  email.Method = "replace";
  ColumnRule other = Rule("Other", "identifier/email", "");
  other.Method = "replace";
  ColumnRule person = Rule("Who", "", "");
  person.Method = "replace";
  person.Replacement = "Person num";
  ColumnRule unknown = Rule("X", "", "");
  unknown.Method = "replace";
  auto ex = Make(PlanOf({redact, email, other, person, unknown}));
  ASSERT_TRUE(ex);
  // The fill counts characters, not bytes: "Ané" is four bytes in UTF-8 but gives three marks.
  EXPECT_EQ(Cell(*ex, redact, "Ané"), "###");
  // A fill stops at 256 characters, so the length of a longer original does not show.
  EXPECT_EQ(base::utf8::Length(Cell(*ex, redact, std::string(300, 'a'))), 256u);
  EXPECT_EQ(Cell(*ex, email, "a@x.org"), "[EMAIL_1]");
  EXPECT_EQ(Cell(*ex, email, "b@x.org"), "[EMAIL_2]");
  // A repeated original gets its first token again and does not advance the count.
  EXPECT_EQ(Cell(*ex, email, "a@x.org"), "[EMAIL_1]");
  // Another column's token for another original is passed over: "[EMAIL_1]"
  // stands for a@x.org.
  EXPECT_EQ(Cell(*ex, other, "b@x.org"), "[EMAIL_2]");
  EXPECT_EQ(Cell(*ex, other, "c@x.org"), "[EMAIL_3]");
  // The "num" in a rule's own replacement text is where the count goes.
  EXPECT_EQ(Cell(*ex, person, "Ana"), "Person 1");
  EXPECT_EQ(Cell(*ex, person, "Bo"), "Person 2");
  EXPECT_EQ(Cell(*ex, unknown, "q"), "[OTHER_1]");
  // Tokens are pairs; fills are not.
  std::vector<ValuePair> pairs = ex->Pairs();
  ASSERT_EQ(pairs.size(), 7u);
  EXPECT_EQ(pairs[0], (ValuePair{"S", "Mail", "identifier/email", "a@x.org", "[EMAIL_1]"}));
  EXPECT_EQ(replaceToken(3, Rule("c", "finance/iban", "")), "[ACCOUNT_3]");
  ColumnRule both = Rule("c", "", "");
  // Each "num" is filled in, whatever its case, so 4 gives "4-4".
  both.Replacement = "NUM-num";
  EXPECT_EQ(replaceToken(4, both), "4-4");
}

TEST(Executor, SnippetsMemoDictionaryAndPairsOrder) {
  ColumnRule memo = Rule("Name", "person/full_name", "(ctx) => ctx.helpers.name(ctx.value)");
  ColumnRule loose = Rule("Code", "", "(ctx) => ctx.faker.string.alphanumeric(12)", false);
  ColumnRule other = memo;
  other.Sheet = "A";
  ExecConfig cfg;
  // A dictionary entry wins over the snippet: "Known Person" must give "Dict Fake" without a fresh
  // fake being drawn.
  cfg.DictBefore = {{"Known Person", "Dict Fake"}};
  auto ex = Make(PlanOf({memo, loose, other}), cfg);
  ASSERT_TRUE(ex);
  std::string a1 = Cell(*ex, memo, "Ana García", 0);
  std::string a2 = Cell(*ex, memo, "Ana García", 5);
  EXPECT_EQ(a1, a2);
  EXPECT_NE(a1, "Ana García");
  EXPECT_EQ(Cell(*ex, memo, "Known Person"), "Dict Fake");
  std::string c1 = Cell(*ex, loose, "Q7", 0);
  std::string c2 = Cell(*ex, loose, "Q7", 1);
  EXPECT_NE(c1, c2);  // non-memoized: a seed per row
  Cell(*ex, other, "Bob Stone");
  Cell(*ex, memo, "Zed Zulu");
  std::vector<ValuePair> pairs = ex->Pairs();
  // Four pairs: Bob Stone, Q7, Ana García and Zed Zulu. The dictionary's "Known Person" is not
  // among them, as the run did not create that pair. Within sheet S, Code comes before Name
  // although Name ran first.
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0].Sheet, "A");                               // sheet A before S
  EXPECT_EQ(pairs[1], (ValuePair{"S", "Code", "", "Q7", c1}));  // only the first fake of X
  EXPECT_EQ(pairs[2].Original, "Ana García");
  EXPECT_EQ(pairs[3].Original, "Zed Zulu");

  // Same plan, seed and input: same fakes.
  auto again = Make(PlanOf({memo, loose, other}), cfg);
  ASSERT_TRUE(again);
  // The row is 3 here and was 0 before: a memoized fake does not depend on the row that first asks
  // for it.
  EXPECT_EQ(Cell(*again, memo, "Ana García", 3), a1);
  // Row 1 is asked for without row 0 before it and still gives the same fake, so a non-memoized
  // seed comes from the row and not from the number of calls made.
  EXPECT_EQ(Cell(*again, loose, "Q7", 1), c2);
}

// A writer that had to write another value than the one a cell got: the
// pair and the later cells of the same original follow it, a dictionary's
// entry becomes the run's own pair, and a stale or unknown amendment
// changes nothing.
TEST(Executor, AmendedCellsAreWhatThePairsRecord) {
  ColumnRule token = Rule("Born", "person/birthdate", "");
  token.Method = "replace";
  ColumnRule memo = Rule("Name", "person/full_name", "(ctx) => 'F-' + ctx.value");
  ColumnRule loose = Rule("Code", "", "(ctx) => 'C' + ctx.rowIndex", false);
  ColumnRule redact = Rule("R", "", "");
  redact.Method = "redact";
  auto ex = Make(PlanOf({token, memo, loose, redact}), {.DictBefore = {{"Dee", "Dict Dee"}}});
  ASSERT_TRUE(ex);
  ASSERT_EQ(Cell(*ex, token, "1978-04-12"), "[DATE_1]");
  // The arguments are the rule, the original, the value the cell got and the value really written.
  // The third must match the recorded fake, or the call has no effect.
  ex->Amend(token, "1978-04-12", "[DATE_1]", "1000-01-01");
  EXPECT_EQ(Cell(*ex, token, "1978-04-12"), "1000-01-01");
  EXPECT_EQ(Cell(*ex, token, "1985-11-03"), "[DATE_2]");  // the count goes on
  ASSERT_EQ(Cell(*ex, memo, "Ana"), "F-Ana");
  ex->Amend(memo, "Ana", "F-Ana", "F-An");
  ex->Amend(memo, "Ana", "F-Ana", "stale");  // no longer what the cell got
  ex->Amend(memo, "Bo", "F-Bo", "unknown");  // never seen
  EXPECT_EQ(Cell(*ex, memo, "Ana"), "F-An");
  ASSERT_EQ(Cell(*ex, memo, "Dee"), "Dict Dee");
  // The dictionary alone would leave no pair for "Dee". Once amended, the written value differs
  // from the dictionary's, so the pair has to appear in the list below.
  ex->Amend(memo, "Dee", "Dict Dee", "Dict");
  ASSERT_EQ(Cell(*ex, loose, "Q", 0), "C0");
  ASSERT_EQ(Cell(*ex, loose, "Q", 1), "C1");
  // Row 0 recorded "C0" for "Q", and row 1's "C1" was never stored. This amendment therefore
  // matches nothing, while the next one does.
  ex->Amend(loose, "Q", "C1", "later");  // only the first fake is recorded
  ex->Amend(loose, "Q", "C0", "first");
  // Redaction records no pairs, so there is nothing to amend and no pair may appear.
  ex->Amend(redact, "x", "*", "0");
  EXPECT_EQ(ex->Pairs(), (std::vector<ValuePair>{
                             {"S", "Born", "person/birthdate", "1978-04-12", "1000-01-01"},
                             {"S", "Born", "person/birthdate", "1985-11-03", "[DATE_2]"},
                             {"S", "Code", "", "Q", "first"},
                             {"S", "Name", "person/full_name", "Ana", "F-An"},
                             {"S", "Name", "person/full_name", "Dee", "Dict"},
                         }));
}

// The cells a writer replaced are known in the table's text by their row's
// replacement, as Amend corrected it, and every replacement is counted.
TEST(Executor, ReplacedCellsAreKnownInTheTextAndCounted) {
  ColumnRule name = Rule("Name", "person/full_name",
                         "(ctx) => ({'Laura Pérez': 'Sofia Martin', 'Maria Gómez': "
                         "'Elena Brandt'})[ctx.value]");
  ColumnRule mail = Rule("Mail", "identifier/email", "");
  mail.Method = "replace";
  auto ex = Make(PlanOf({name, mail}));
  ASSERT_TRUE(ex);
  Cell(*ex, name, "Laura Pérez", 0);
  Cell(*ex, mail, "laura@example.com", 0);
  ASSERT_EQ(Cell(*ex, name, "Maria Gómez", 1), "Elena Brandt");
  ex->Amend(name, "Maria Gómez", "Elena Brandt", "Elena Brand");
  Cell(*ex, mail, "maria@example.com", 1);
  // "Maria" takes the matching part of her row's fake, and the address its whole token. The false
  // marks a match on part of a value, which the cell's pair cannot turn back by itself.
  EXPECT_EQ(ex->Mentions("S", 1, "Maria wrote from maria@example.com"),
            (std::vector<Mention>{{0, 5, "Elena", "NAME", false}, {17, 34, "[EMAIL_2]", "EMAIL"}}));
  // Row -1 ties the text to no row. Offsets are in bytes: "Ó" takes two, so "GÓMEZ" runs from 10
  // to 16. Its replacement is "BRAND" and not "BRANDT" because of the amendment, and it follows
  // the capitals of the text.
  EXPECT_EQ(
      ex->Mentions("S", -1, "Laura and GÓMEZ"),
      (std::vector<Mention>{{0, 5, "Sofia", "NAME", false}, {10, 16, "BRAND", "NAME", false}}));
  // Tally adds to the counts alone: PHONE shows up in Replaced, while Pairs stays at the four
  // cells.
  ex->Tally("PHONE", 2);
  EXPECT_EQ(ex->Replaced(),
            (std::map<std::string, int64_t, std::less<>>{{"EMAIL", 2}, {"NAME", 2}, {"PHONE", 2}}));
  EXPECT_EQ(ex->Pairs().size(), 4u);
  // A text recorded whole is kept unless its new text stands for another.
  ex->RecordText({"S", "Note", "", "Call Maria", "Call [NAME_2]"});
  ex->RecordText({"S", "Note", "", "Call Gómez", "Call [NAME_2]"});
  EXPECT_EQ(ex->TextPairs(),
            (std::vector<ValuePair>{{"S", "Note", "", "Call Maria", "Call [NAME_2]"}}));
}

// A token that the text pairs already gave another original is passed over.
TEST(Executor, TakenFakesAreNotGivenAgain) {
  ColumnRule name = Rule("Name", "person/full_name", "");
  name.Method = "replace";
  // Taken maps a fake to the original it already stands for. Number 1 belongs to "deb", so the
  // first name gets 2; number 3 is open to Ana Ruiz only, and the next name gets 4.
  auto ex = Make(PlanOf({name}), {.Taken = {{"[NAME_1]", "deb"}, {"[NAME_3]", "Ana Ruiz"}}});
  ASSERT_TRUE(ex);
  EXPECT_EQ(Cell(*ex, name, "Maria Schneider"), "[NAME_2]");
  EXPECT_EQ(Cell(*ex, name, "Ana Ruiz"), "[NAME_3]");  // the same original may share it
  EXPECT_EQ(Cell(*ex, name, "Bo Li"), "[NAME_4]");
}

// A copy can only be turned back when each fake stands for one original:
// a memoized fake that another original of the run already has, in its own
// column or another, is drawn again; a snippet with a single value keeps it.
TEST(Executor, MemoizedFakesStandForOneOriginal) {
  // The pool must hold at least as many values as there are distinct originals. Anna, Bea and Cole
  // need three of the four; with a smaller pool, redrawing could not keep them apart.
  const std::string few = "(ctx) => ctx.faker.helpers.arrayElement(['Ash', 'Birch', 'Elm', 'Oak'])";
  ColumnRule first = Rule("First", "person/first_name", few);
  ColumnRule last = Rule("Last", "person/last_name", few);
  ColumnRule same = Rule("Same", "", "(ctx) => 'X'");
  auto fakes = [&](Executor& ex) {
    std::vector<std::string> out;
    out.push_back(Cell(ex, first, "Anna"));
    out.push_back(Cell(ex, first, "Bea"));
    out.push_back(Cell(ex, last, "Cole"));
    out.push_back(Cell(ex, last, "Anna"));  // same original, other column: may share
    return out;
  };
  auto ex = Make(PlanOf({first, last, same}));
  ASSERT_TRUE(ex);
  std::vector<std::string> got = fakes(*ex);
  // Only the first three fakes must differ. The fourth belongs to Anna again, and she may share
  // the one she has in the other column.
  EXPECT_EQ(std::set<std::string>(got.begin(), got.begin() + 3).size(), 3u)
      << got[0] << " " << got[1] << " " << got[2];
  EXPECT_EQ(Cell(*ex, first, "Bea", 9), got[1]);  // still memoized
  EXPECT_EQ(Cell(*ex, same, "p"), "X");
  // No redraw can give anything but "X", so the duplicate is accepted instead of failing the cell.
  EXPECT_EQ(Cell(*ex, same, "q"), "X");

  auto again = Make(PlanOf({first, last, same}));  // the redraws follow the seed
  ASSERT_TRUE(again);
  EXPECT_EQ(fakes(*again), got);
}

// Past 10,000 distinct originals a non-memoized column still records the
// first fake of each, so every replacement of the run can be turned back.
TEST(Executor, PairsOfNonMemoizedColumnsAreNotCapped) {
  ColumnRule r = Rule("Code", "", "(ctx) => 'C' + ctx.rowIndex", false);
  // The time limit covers the whole run, so it is raised far beyond what 10,050 snippet calls
  // take.
  auto ex = Make(PlanOf({r}), {.Timeout = std::chrono::hours(1)});
  ASSERT_TRUE(ex);
  constexpr int kDistinct = 10050;
  for (int i = 0; i < kDistinct; ++i) Cell(*ex, r, "v" + std::to_string(i), i);
  // This call returns "C10050", but the pair for "v0" must stay at "C0", as the last check
  // confirms.
  Cell(*ex, r, "v0", kDistinct);  // a repeat keeps its first fake
  std::vector<ValuePair> pairs = ex->Pairs();
  ASSERT_EQ(pairs.size(), static_cast<size_t>(kDistinct));
  auto last = std::find_if(pairs.begin(), pairs.end(),
                           [](const ValuePair& p) { return p.Original == "v10049"; });
  ASSERT_NE(last, pairs.end());
  EXPECT_EQ(last->Fake, "C10049");
  EXPECT_EQ(pairs.front(), (ValuePair{"S", "Code", "", "v0", "C0"}));
}

TEST(Executor, ResultsOfAnyKindAndTheContext) {
  ColumnRule nul = Rule("A", "", "(ctx) => null");
  ColumnRule num = Rule("B", "", "(ctx) => 42");
  ColumnRule ctx =
      Rule("C", "company/name",
           "(ctx) => [ctx.value, ctx.column, ctx.label, ctx.rowIndex, ctx.row.A, "
           "ctx.fakeRow.A, ctx.locale, typeof ctx.faker.person, typeof ctx.helpers.name, "
           "typeof eval].join('|')");
  auto ex = Make(PlanOf({nul, num, ctx}));
  ASSERT_TRUE(ex);
  EXPECT_EQ(Cell(*ex, nul, "v"), "");
  EXPECT_EQ(Cell(*ex, num, "v"), "42");
  // The fifth argument is the cell itself; the two maps before it become ctx.row and ctx.fakeRow.
  // The spaces around "Acme" must reach the snippet untrimmed, and eval must be undefined inside
  // it.
  auto f = ex->Cell(ctx, 9, {{"A", "orig"}}, {{"A", "fake"}}, " Acme ");
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, " Acme |C|company/name|9|orig|fake|en|object|function|undefined");
}

TEST(Executor, CompileErrors) {
  struct Case {
    std::string snippet;
    std::string error;
  };
  // The quotes and "(ctx) => " around the text take 11 bytes, so 20001 - 11 letters make a snippet
  // of 20,001 bytes, one over the limit.
  const Case cases[] = {
      {"  ", "column \"N\": empty snippet"},
      {"(ctx) =>", "column \"N\": compile snippet: "},
      {"42", "column \"N\": snippet must evaluate to a function (ctx) => value"},
      {"(ctx) => '" + std::string(20001 - 11, 'x') + "'",
       "column \"N\": snippet exceeds 20000 bytes"},
  };
  for (const Case& c : cases) {
    auto ex = NewExecutor(PlanOf({Rule("N", "", c.snippet)}), {});
    ASSERT_FALSE(ex) << c.snippet.size();
    // Only the start of the message is compared, since the script engine's own wording follows
    // "compile snippet: ".
    EXPECT_EQ(ex.error().message().substr(0, c.error.size()), c.error);
  }
  // Exactly 20,000 bytes compile; disabled rules and other methods are not compiled.
  EXPECT_TRUE(
      NewExecutor(PlanOf({Rule("N", "", "(ctx) => '" + std::string(20000 - 11, 'x') + "'")}), {}));
  // "42" is no function and would fail to compile, as the cases above show. Getting an executor at
  // all proves that neither rule was compiled.
  ColumnRule off = Rule("N", "", "42");
  off.Enabled = false;
  ColumnRule redact = Rule("R", "", "42");
  redact.Method = "redact";
  auto ex = NewExecutor(PlanOf({off, redact}), {});
  ASSERT_TRUE(ex);
  auto f = (*ex)->Cell(off, 0, {}, {}, "v");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message(), "column \"N\" has no compiled snippet");
}

TEST(Executor, ThrowsAndTheMemoryCapFailTheCellOnly) {
  ColumnRule boom = Rule("B", "", "(ctx) => { throw new Error('boom'); }");
  // Adding a.length makes each string a new one, so memory really grows with each round until the
  // cap ends the loop.
  ColumnRule hog =
      Rule("H", "", "(ctx) => { const a = []; for (;;) a.push('x'.repeat(1 << 16) + a.length); }");
  ColumnRule fine = Rule("F", "", "(ctx) => 'ok'");
  ExecConfig cfg;
  cfg.MemoryLimit = size_t{64} << 20;
  auto ex = Make(PlanOf({boom, hog, fine}), cfg);
  ASSERT_TRUE(ex);
  auto b = ex->Cell(boom, 0, {}, {}, "v");
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message(), "column \"B\" snippet failed: Error: boom");
  auto h = ex->Cell(hog, 0, {}, {}, "v");
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().message(), "column \"H\" snippet failed: script out of memory");
  // The same executor must still run another column after a script has run out of memory.
  EXPECT_EQ(Cell(*ex, fine, "v"), "ok");
  // Only the "ok" cell leaves a pair; the two failed cells record nothing.
  EXPECT_TRUE(ex->Pairs().size() == 1u);
}

TEST(Executor, TimeLimitInterruptsForeverAndSnippetFreeCellsGoOn) {
  ColumnRule loop = Rule("L", "", "(ctx) => { while (true) {} }");
  ColumnRule fine = Rule("F", "", "(ctx) => 'ok'");
  ColumnRule rep = Rule("P", "", "");
  rep.Method = "replace";
  ExecConfig cfg;
  // The limit is one budget for all snippets of the executor. Once the endless loop has used it
  // up, the harmless "F" column fails too, with the same error.
  cfg.Timeout = std::chrono::milliseconds(300);
  auto ex = Make(PlanOf({loop, fine, rep}), cfg);
  ASSERT_TRUE(ex);
  auto first = ex->Cell(loop, 0, {}, {}, "v");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(),
            "column \"L\" snippet interrupted: columnar execution timed out");
  // The error keeps its identity beneath the column's text, so a caller can recognise a timeout
  // without comparing messages.
  EXPECT_TRUE(base::Is(first.error(), ErrExecutionTimedOut));
  for (int i = 0; i < 3; ++i) {
    auto later = ex->Cell(fine, i, {}, {}, "v");
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().message(),
              "column \"F\" snippet interrupted: columnar execution timed out");
  }
  // Tokens need no script, so a replace column goes on after the timeout.
  EXPECT_EQ(Cell(*ex, rep, "q"), "[OTHER_1]");
  ex->Close();
  // Closing twice must do no harm.
  ex->Close();
}

TEST(Executor, ALoopWhileCompilingIsInterruptedToo) {
  ExecConfig cfg;
  cfg.Timeout = std::chrono::milliseconds(300);
  // The loop sits in a function that is called while the snippet text is evaluated, before there
  // is any (ctx) function to run. The limit must therefore already hold during compiling.
  auto ex = NewExecutor(PlanOf({Rule("C", "", "(()=>{while(1);})(), (ctx) => 1")}), cfg);
  ASSERT_FALSE(ex);
  EXPECT_EQ(ex.error().message(), "column \"C\": compile snippet: columnar execution timed out");

  // Calls ValidateSnippet without a limit so that its default applies; Trial would let this loop
  // run for two minutes.
  SnippetTrial t = ValidateSnippet({"a"}, Rule("C", "", "(()=>{for(;;);})(), (ctx) => 1"));
  ASSERT_TRUE(t.error);
  EXPECT_TRUE(base::Is(*t.error, ErrExecutionTimedOut));
}

TEST(CellSeed, FnvOverSeedKeyAndText) {
  // FNV-1a 64 of eight zero bytes, "k", 0x00 and "v", low 32 bits.
  uint64_t h = 14695981039346656037ull;
  // The length 11 is needed because the text starts with a zero byte, and without it the string
  // would be empty. With seed 0 the eight seed bytes are the same in either byte order, so this
  // value does not pin that order.
  for (unsigned char b : std::string("\0\0\0\0\0\0\0\0k\0v", 11)) {
    h ^= b;
    h *= 1099511628211ull;
  }
  EXPECT_EQ(cellSeed(0, "k", "v"), static_cast<uint32_t>(h));
  EXPECT_NE(cellSeed(1, "k", "v"), cellSeed(0, "k", "v"));
  // The keys differ only after an embedded zero byte, so a hash that stopped there would give
  // equal seeds.
  EXPECT_NE(cellSeed(0, std::string("a\0b", 3), "v"), cellSeed(0, std::string("a\0c", 3), "v"));
}

TEST(ValidateSnippet, TrialOutcomes) {
  ColumnRule r = Rule("Name", "person/full_name", "");
  r.Snippet = "(ctx) => ctx.value === 'e' ? 'E' : ctx.value";
  // 4 of 5 unchanged passes; 5 of 5 fails.
  SnippetTrial ok = Trial({"a", "b", "c", "d", "e"}, r);
  // The message is read only if the expectation fails, which is exactly when error holds a value.
  EXPECT_FALSE(ok.error) << ok.error->message();
  EXPECT_EQ(ok.pairs.size(), 5u);
  SnippetTrial same = Trial({"a", "b", "c", "d", "f"}, r);
  ASSERT_TRUE(same.error);
  EXPECT_EQ(same.error->message(), "snippet returns the input unchanged for 5 of 5 samples");
  EXPECT_EQ(same.pairs.size(), 5u);

  r.Snippet = "(ctx) => '  '";
  SnippetTrial empty = Trial({"a", "", "n/a", "b"}, r);
  ASSERT_TRUE(empty.error);
  EXPECT_EQ(empty.error->message(), "snippet returns empty output for every sample");
  // The empty and "n/a" samples are left out, so two are tried. Output made of spaces counts as
  // empty.
  EXPECT_EQ(empty.pairs.size(), 2u);

  SnippetTrial blanks = Trial({"", " ", "-"}, r);
  // With no usable sample left the trial passes; it must not be taken for "empty output for every
  // sample".
  EXPECT_FALSE(blanks.error);
  EXPECT_TRUE(blanks.pairs.empty());

  r.Snippet = "(ctx) => ctx.fakeRow.x || 'z' + ctx.value";
  SnippetTrial fr = Trial({"a"}, r);
  // Reading ctx.fakeRow sets the flag even though x is missing there and the snippet falls back to
  // 'z' plus the value.
  EXPECT_TRUE(fr.usesFakeRow);
  EXPECT_FALSE(fr.error);

  // Only the first 20 samples count; the rest are never run.
  r.Snippet =
      "(ctx) => { if (ctx.rowIndex >= 20) throw new Error('late'); return 'q' + ctx.value; }";
  // rowIndex is the sample's position from 0, so samples 0 to 19 succeed and the one at 20 would
  // throw if it were run.
  std::vector<std::string> many(30, "s");
  EXPECT_FALSE(Trial(many, r).error);

  r.Snippet = "(ctx) => { throw new Error('no'); }";
  SnippetTrial thrown = Trial({"a"}, r);
  ASSERT_TRUE(thrown.error);
  EXPECT_EQ(thrown.error->message(), "column \"Name\" snippet failed: Error: no");
}

TEST(ValidateSnippet, OutputCopyingAnotherColumnIsRefusedWithFullRows) {
  ColumnRule r =
      Rule("Name", "person/full_name", "(ctx) => ctx.row.SSN ?? ctx.faker.person.fullName()");
  std::vector<std::string> samples = {"Ana Gil", "Bo Li"};
  std::vector<RowValues> rows = {{{"Name", "Ana Gil"}, {"SSN", "123-45-6789"}},
                                 {{"Name", "Bo Li"}, {"SSN", "987-65-4321"}}};
  // The snippet column alone in its row: nothing to copy, so it passes.
  EXPECT_FALSE(Trial(samples, r).error);
  SnippetTrial full = Trial(samples, r, rows);
  ASSERT_TRUE(full.error);
  // Samples are numbered from 1 in the message. The rows run parallel to the samples, so the first
  // row's SSN is compared with the first output.
  EXPECT_EQ(full.error->message(), "snippet output copies column \"SSN\" (sample 1)");

  ColumnRule honest = Rule("Name", "person/full_name", "(ctx) => ctx.helpers.name(ctx.value)");
  EXPECT_FALSE(Trial(samples, honest, rows).error);
}

}  // namespace
}  // namespace velisk::tabular
