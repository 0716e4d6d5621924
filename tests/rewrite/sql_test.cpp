// The SQL dump writer: splices only the changed values, in the dump's own
// dialect, and refuses edits that would corrupt it.
#include <gtest/gtest.h>

#include <algorithm>

#include "rewrite/sql.h"
#include "rewrite_fixture.h"
#include "tabular/executor.h"
#include "tabular/sql_dump.h"

namespace velisk::rewrite {
namespace {

using testing::TempDir;

// The name stands in four places: both comments, the name of row 1 and the phone of row 2. CR LF
// line ends, the double space in 'Bo  Li' and the uneven blanks around values are deliberate bait,
// since a writer that formatted rows anew instead of splicing would lose them.
const char* kMySQL =
    "-- MySQL dump 10.13\r\n"
    "-- Host: db   Owner: Ana Ruiz\r\n"
    "CREATE TABLE `people` (`id` int, `name` varchar(50), `phone` varchar(20), `qty` int,\r\n"
    "  `photo` blob, `made` datetime);\r\n"
    "INSERT INTO `people` VALUES (1,'Ana Ruiz','555 0100',42,0x416E61,NOW()),"
    "(2,'Bo  Li',  'Ana Ruiz' ,7,NULL,NULL);\r\n"
    "/* reviewed by Ana Ruiz */\r\n";

// Holds the name three times: in a tab-separated COPY row, in a quoted INSERT literal and in the
// table's comment. Each place has its own escaping rules. In the COPY block \N is NULL and the
// line \. ends the data.
const char* kPostgres =
    "-- PostgreSQL database dump\n"
    "CREATE TABLE public.people (id integer, name text, phone text, qty integer);\n"
    "COPY public.people (id, name, phone, qty) FROM stdin;\n"
    "1\tAna Ruiz\t555 0100\t42\n"
    "2\tBo Li\t\\N\t7\n"
    "\\.\n"
    "INSERT INTO public.people VALUES (3, 'Ana Ruiz', 'x', 9);\n"
    "COMMENT ON TABLE public.people IS 'kept by Ana Ruiz';\n";

// applied starts at -1 so that a failed run cannot be mistaken for a successful one with no
// replacements.
struct Out {
  std::string text;
  int64_t applied = -1;
  std::string error;
};

// Runs the writer in a fresh folder and reads the result back before the folder goes away. On
// failure only error is set; on success error is empty, which the callers check first.
Out RunSQL(const std::string& dump, const anonymize::Replacer& r) {
  TempDir dir;
  Put(dir.Join("in.sql"), dump);
  auto res = sqlRewriter().Rewrite(dir.Join("in.sql"), dir.Join("out.sql"), r);
  if (!res) return {.text = "", .error = res.error().message()};
  return {Slurp(dir.Join("out.sql")), res->Applied, ""};
}

// Changes the first occurrence only and fails the test when there is none, so a stale expectation
// cannot pass unnoticed. The search text therefore carries enough context to pick the right place:
// "'Ana Ruiz','555" finds the name in row 1, not the earlier one in the header comment.
std::string Replace(std::string s, std::string_view from, std::string_view to) {
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(SQLWriter, AnUnchangedDumpIsCopiedByteForByte) {
  for (const char* dump : {kMySQL, kPostgres}) {
    // The pair matches nothing, but the dump still goes through parsing and writing.
    Out o = RunSQL(dump, Pairs({{"Nobody Here", "X"}}));
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.text, dump);
    EXPECT_EQ(o.applied, 0);
  }
}

TEST(SQLWriter, SplicesValuesInTheDumpsDialect) {
  struct Case {
    const char* name;
    const char* dump;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::pair<std::string, std::string>> edits;  // applied to the dump, in order
    // Counts replaced values and comments, including those written as 0 because the column could
    // not take the replacement.
    int64_t applied;
  } cases[] = {
      {"mysql quote and backslash",
       kMySQL,
       {{"Ana Ruiz", "O'Hara \\ Jr"}},
       {{"Owner: Ana Ruiz", "Owner: O'Hara \\ Jr"},
        {"'Ana Ruiz','555", "'O\\'Hara \\\\ Jr','555"},
        {"'Ana Ruiz' ,7", "'O\\'Hara \\\\ Jr' ,7"},
        {"by Ana Ruiz */", "by O'Hara \\ Jr */"}},
       4},
      {"mysql line break in a line comment stays on its line",
       kMySQL,
       {{"Ana Ruiz", "Eva\nSol"}},
       {{"Owner: Ana Ruiz", "Owner: Eva Sol"},
        {"'Ana Ruiz','555", "'Eva\\nSol','555"},
        {"'Ana Ruiz' ,7", "'Eva\\nSol' ,7"},
        {"by Ana Ruiz */", "by Eva Sol */"}},
       4},
      {"numbers stay bare only while they are numeric literals",
       "INSERT INTO `undeclared` VALUES (1,42,7);\n",
       {{"42", "43.5e2"}, {"7", "555--0100"}},
       {{",42,", ",43.5e2,"}, {",7)", ",'555--0100')"}},
       2},
      {"a replacement the declared int column does not take is written as 0",
       kMySQL,
       {{"42", "43.5e2"}, {"7", "555--0100"}},
       {{",42,", ",0,"}, {",7,", ",0,"}},
       2},
      {"NULL, binary and function values are never touched",
       kMySQL,
       {{"NULL", "[X]"}, {"0x416E61", "[Y]"}, {"NOW()", "[Z]"}},
       {},
       0},
      {"postgres copy field, quoted literal, escape literal and table comment",
       kPostgres,
       {{"Ana Ruiz", "O'Hara\tJr"}},
       {{"1\tAna Ruiz\t", "1\tO'Hara\\tJr\t"},
        {"3, 'Ana Ruiz'", "3, E'O''Hara\\tJr'"},
        {"'kept by Ana Ruiz'", "E'kept by O''Hara\\tJr'"}},
       3},
      {"postgres plain quotes doubled",
       kPostgres,
       {{"Ana Ruiz", "O'Hara"}},
       {{"1\tAna Ruiz\t", "1\tO'Hara\t"},
        {"3, 'Ana Ruiz'", "3, 'O''Hara'"},
        {"'kept by Ana Ruiz'", "'kept by O''Hara'"}},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string want = c.dump;
    // Each edit works on the result of the one before, so the expected text is the original dump
    // with nothing but these places changed.
    for (const auto& [from, to] : c.edits) want = Replace(want, from, to);
    Out o = RunSQL(c.dump, Pairs(c.pairs));
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.text, want);
    EXPECT_EQ(o.applied, c.applied);
  }
}

TEST(SQLWriter, BytesThatAreNotUTF8PassThrough) {
  // The accented bytes are Latin-1 and not valid UTF-8. They stand in the same row as the replaced
  // name, so decoding and encoding the whole statement again would damage them.
  std::string dump =
      "-- PostgreSQL database dump\nINSERT INTO t VALUES ('\xE9l\xE8ve', 'Ana Ruiz');\n";
  Out o = RunSQL(dump, Pairs({{"Ana Ruiz", "[NAME_1]"}}));
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(o.text, Replace(dump, "'Ana Ruiz'", "'[NAME_1]'"));
}

TEST(SQLWriter, ColumnarRewritesOnlyThePlannedColumns) {
  TempDir dir;
  // The added table holds the same name but has no rule, which shows that the rules are tied to
  // their sheet and not to the value.
  const std::string dump =
      std::string(kMySQL) + "INSERT INTO `other` (`who`) VALUES ('Ana Ruiz');\r\n";
  Put(dir.Join("in.sql"), dump);
  TableExecutor ex;
  ex.fakes = {{"Ana Ruiz", "Eva Sol"}, {"555 0100", "555 0199"}};
  // The three rules cover three outcomes: name is active, photo is active but holds binary or NULL
  // values, and phone leaves Enabled unset.
  tabular::Plan plan{.Tables = {{.Sheet = "people",
                                 .HeaderRow = 0,
                                 .FirstDataRow = 1,
                                 .LastDataRow = 2,
                                 .Columns = {"id", "name", "phone", "qty", "photo", "made"}}},
                     .Columns = {Rule("people", 1, "name"),
                                 Rule("people", 4, "photo"),
                                 {.Sheet = "people", .Index = 2, .Name = "phone", .IsPII = true}}};
  auto res = sqlRewriter().RewriteColumnar(dir.Join("in.sql"), dir.Join("out.sql"), &plan, ex,
                                           Pairs({{"Ana Ruiz", "[NAME_1]"}}));
  ASSERT_TRUE(res) << res.error().message();
  // Only the name cell of row 1 takes the fake from the executor. The same text in the phone
  // column of row 2 stays, although the replacer has a pair for it; in a columnar run that pair
  // reaches just the two comments.
  std::string want = Replace(dump, "'Ana Ruiz','555", "'Eva Sol','555");
  want = Replace(want, "Owner: Ana Ruiz", "Owner: [NAME_1]");
  want = Replace(want, "by Ana Ruiz */", "by [NAME_1] */");
  // The disabled phone rule, the unplanned table and the binary photo keep their values.
  EXPECT_EQ(Slurp(dir.Join("out.sql")), want);
  // One cell and two comments. 'Bo  Li' is missing from the table of fakes, so it comes back as it
  // was and does not count.
  EXPECT_EQ(res->Applied, 3);
  // The binary column is skipped without asking the executor.
  ASSERT_EQ(ex.calls.size(), 2u);
  // Rows are counted from 0 within the data, so 1 is the second tuple.
  EXPECT_EQ(ex.calls[1].row, 1);
  EXPECT_EQ(ex.calls[1].value, "Bo  Li");
  // The executor gets the whole original row keyed by column name, including columns that have no
  // active rule.
  EXPECT_EQ(ex.calls[1].values.at("phone"), "Ana Ruiz");
}

// Columns typed by CREATE TABLE take only values of their type, under every
// method, and the run's pairs hold exactly what the copy holds.
TEST(SQLWriter, TypedColumnsTakeOnlyValuesThatFit) {
  // Rows 1 and 3 share their date, code and name, so the cases can check that equal originals get
  // equal replacements. The NULL boolean has to stay NULL under every method.
  const std::string pg =
      "-- PostgreSQL database dump\n"
      "CREATE TABLE public.m (id integer, born date, code character varying(4), ok boolean,"
      " name text);\n"
      "COPY public.m (id, born, code, ok, name) FROM stdin;\n"
      "1\t1978-04-12\tAB12\tt\tAna\n"
      "2\t1985-11-03\tCD34\tf\tBo\n"
      "3\t1978-04-12\tAB12\t\\N\tAna\n"
      "\\.\n";
  // One amount is bare and the other quoted, and each has to keep its form.
  const std::string my =
      "CREATE TABLE `m` (`id` int, `seen` timestamp NULL, `amount` decimal(5,2));\n"
      "INSERT INTO `m` VALUES (1,'2020-01-01 10:00:00',12.50),(2,'2021-06-01 08:00:00','7');\n";
  // Builds on the fixture's Rule, which already marks the column as personal data and enables it.
  // With Memoize on, 1978-04-12 is expected to become 1000-01-01 in both rows that hold it.
  auto rule = [](std::string sheet, int64_t index, std::string name, std::string method,
                 std::string label = "", std::string snippet = "") {
    tabular::ColumnRule r = Rule(std::move(sheet), index, std::move(name));
    r.Method = std::move(method);
    r.Label = std::move(label);
    r.Snippet = std::move(snippet);
    r.Memoize = true;
    return r;
  };
  using VP = tabular::ValuePair;
  struct Case {
    const char* name;
    // A reference and not a copy, because the loop below tells the two dumps apart by address.
    const std::string& dump;
    std::vector<tabular::ColumnRule> rules;
    // Numbered values run away from a limit of the type: integers down from 2147483647, dates up
    // from 1000-01-01, decimal(5,2) down from 999. For varchar(4) the first token is cut to [ID_;
    // the second would be cut to the same four characters, so it becomes [1]. Doubling AB12 and
    // cutting it would return AB12, so that value is numbered too.
    std::string want_data;  // the dump's data from its first row on
    // Compared in order: by column name, then by original as text, which puts 12.50 before 7.
    // Redacted cells and the replaced booleans record no pair.
    std::vector<VP> pairs;
  } cases[] = {
      {"replacement tokens become numbered values of the type; a cut text stays distinct",
       pg,
       {rule("public.m", 0, "id", "replace", "identifier/passport"),
        rule("public.m", 1, "born", "replace", "person/birthdate"),
        rule("public.m", 2, "code", "replace", "identifier/passport"),
        rule("public.m", 3, "ok", "replace"), rule("public.m", 4, "name", "replace")},
       "2147483647\t1000-01-01\t[ID_\tfalse\t[OTHER_1]\n"
       "2147483646\t1000-01-02\t[1]\tfalse\t[OTHER_2]\n"
       "2147483645\t1000-01-01\t[ID_\t\\N\t[OTHER_1]\n\\.\n",
       {{"public.m", "born", "person/birthdate", "1978-04-12", "1000-01-01"},
        {"public.m", "born", "person/birthdate", "1985-11-03", "1000-01-02"},
        {"public.m", "code", "identifier/passport", "AB12", "[ID_"},
        {"public.m", "code", "identifier/passport", "CD34", "[1]"},
        {"public.m", "id", "identifier/passport", "1", "2147483647"},
        {"public.m", "id", "identifier/passport", "2", "2147483646"},
        {"public.m", "id", "identifier/passport", "3", "2147483645"},
        {"public.m", "name", "", "Ana", "[OTHER_1]"},
        {"public.m", "name", "", "Bo", "[OTHER_2]"}}},
      {"redaction fills become the type's redacted value",
       pg,
       {rule("public.m", 0, "id", "redact"), rule("public.m", 1, "born", "redact"),
        rule("public.m", 2, "code", "redact"), rule("public.m", 3, "ok", "redact")},
       "0\t1000-01-01\t****\tfalse\tAna\n"
       "0\t1000-01-01\t****\tfalse\tBo\n"
       "0\t1000-01-01\t****\t\\N\tAna\n\\.\n",
       {}},
      // A fake cut to the column's length must not give the original back.
      {"synthetic values that fit stay; others are numbered and recorded as such",
       pg,
       {rule("public.m", 0, "id", "", "", "(ctx) => 'x' + ctx.value"),
        rule("public.m", 1, "born", "", "", "(ctx) => ctx.value.replace('19', '20')"),
        rule("public.m", 2, "code", "", "", "(ctx) => ctx.value + ctx.value")},
       "2147483647\t2078-04-12\t[1]\tt\tAna\n"
       "2147483646\t2085-11-03\t[2]\tf\tBo\n"
       "2147483645\t2078-04-12\t[1]\t\\N\tAna\n\\.\n",
       {{"public.m", "born", "", "1978-04-12", "2078-04-12"},
        {"public.m", "born", "", "1985-11-03", "2085-11-03"},
        {"public.m", "code", "", "AB12", "[1]"},
        {"public.m", "code", "", "CD34", "[2]"},
        {"public.m", "id", "", "1", "2147483647"},
        {"public.m", "id", "", "2", "2147483646"},
        {"public.m", "id", "", "3", "2147483645"}}},
      {"MySQL: a TIMESTAMP stays in its range, numbers bare where they were",
       my,
       {rule("m", 1, "seen", "replace"), rule("m", 2, "amount", "replace")},
       "(1,'1970-01-02 00:00:00',999),(2,'1970-01-03 00:00:00','998');\n",
       {{"m", "amount", "", "12.50", "999"},
        {"m", "amount", "", "7", "998"},
        {"m", "seen", "", "2020-01-01 10:00:00", "1970-01-02 00:00:00"},
        {"m", "seen", "", "2021-06-01 08:00:00", "1970-01-03 00:00:00"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Put(dir.Join("in.sql"), c.dump);
    auto doc = tabular::parseSQLBytes(c.dump);
    ASSERT_TRUE(doc);
    // The tables come from the very dump that is rewritten, so the sheet names and declared types
    // in the plan match what the writer finds.
    tabular::Plan plan{.Seed = 1, .Tables = tabular::Tables(*doc), .Columns = c.rules};
    auto ex = tabular::NewExecutor(plan, {.Seed = 1});
    ASSERT_TRUE(ex) << ex.error().message();
    // No text pairs are given, so every difference in the copy comes from a column rule.
    auto res = sqlRewriter().RewriteColumnar(dir.Join("in.sql"), dir.Join("out.sql"), &plan, **ex,
                                             Pairs({}));
    ASSERT_TRUE(res) << res.error().message();
    const std::string out = Slurp(dir.Join("out.sql"));
    // Offset of the first row in the input. It is valid for the output as well, because the text
    // before it must be unchanged, which the next check confirms.
    const size_t data = c.dump.find(&c.dump == &pg ? "1\t1978" : "(1,");
    EXPECT_EQ(out.substr(0, data), c.dump.substr(0, data));
    // substr throws when it starts past the end, so the bound turns a copy that is too short into
    // an ordinary failed comparison.
    EXPECT_EQ(out.substr(std::min(data, out.size())), c.want_data);
    // Read after the rewrite, when the executor has seen the values. A pair must hold the value as
    // finally written, [ID_ and not the uncut token, or it could not lead back to the original.
    EXPECT_EQ((*ex)->Pairs(), c.pairs);
  }
}

TEST(SQLWriter, BadInputFailsBeforeAnythingIsWritten) {
  TempDir dir;
  Put(dir.Join("in.sql"), "hello, this is no dump\n");
  auto res = sqlRewriter().Rewrite(dir.Join("in.sql"), dir.Join("out.sql"), Pairs({}));
  ASSERT_FALSE(res);
  // The writer puts its own step in front of the parser's message, which already begins with "sql:
  // ".
  EXPECT_EQ(res.error().message(), "parse sql: sql: no statements recognized");

  res = sqlRewriter().Rewrite(dir.Join("none.sql"), dir.Join("out.sql"), Pairs({}));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message().rfind("read: open ", 0), 0u) << res.error().message();

  Put(dir.Join("out.sql"), "previous");
  // An edit is a start, an end just past the last byte, and the new text. In the first list 5 lies
  // inside 2 to 6; in the second 30 is beyond the ten bytes. Both are reported at the start of the
  // offending edit, 5.
  for (auto edits :
       {std::vector<sqlEdit>{{2, 6, "x"}, {5, 7, "y"}}, std::vector<sqlEdit>{{5, 30, "x"}}}) {
    auto st = spliceSQL("0123456789", edits, dir.Join("out.sql"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "sql splice: overlapping or out-of-range edit at 5");
  }
  // Neither rejected list touched the destination, so the checks come before any writing.
  EXPECT_EQ(Slurp(dir.Join("out.sql")), "previous");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"in.sql", "out.sql"}));

  // Edits may come in any order and may touch: 2 to 6 and 6 to 8 share a boundary but no byte. An
  // empty range inserts. So "<" goes in front, 01 stays, 2345 becomes A, 67 becomes B and 89
  // stays.
  ASSERT_TRUE(
      spliceSQL("0123456789", {{6, 8, "B"}, {0, 0, "<"}, {2, 6, "A"}}, dir.Join("out.sql")));
  EXPECT_EQ(Slurp(dir.Join("out.sql")), "<01AB89");
}

}  // namespace
}  // namespace velisk::rewrite
