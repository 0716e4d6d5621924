// The SQL dump writer: splices only the changed values, in the dump's own
// dialect, and refuses edits that would corrupt it.
#include <gtest/gtest.h>

#include "rewrite/sql.h"
#include "rewrite_fixture.h"

namespace velisk::rewrite {
namespace {

using testing::TempDir;

const char* kMySQL =
    "-- MySQL dump 10.13\r\n"
    "-- Host: db   Owner: Ana Ruiz\r\n"
    "CREATE TABLE `people` (`id` int, `name` varchar(50), `phone` varchar(20), `qty` int,\r\n"
    "  `photo` blob, `made` datetime);\r\n"
    "INSERT INTO `people` VALUES (1,'Ana Ruiz','555 0100',42,0x416E61,NOW()),"
    "(2,'Bo  Li',  'Ana Ruiz' ,7,NULL,NULL);\r\n"
    "/* reviewed by Ana Ruiz */\r\n";

const char* kPostgres =
    "-- PostgreSQL database dump\n"
    "CREATE TABLE public.people (id integer, name text, phone text, qty integer);\n"
    "COPY public.people (id, name, phone, qty) FROM stdin;\n"
    "1\tAna Ruiz\t555 0100\t42\n"
    "2\tBo Li\t\\N\t7\n"
    "\\.\n"
    "INSERT INTO public.people VALUES (3, 'Ana Ruiz', 'x', 9);\n"
    "COMMENT ON TABLE public.people IS 'kept by Ana Ruiz';\n";

struct Out {
  std::string text;
  int64_t applied = -1;
  std::string error;
};

Out RunSQL(const std::string& dump, const anonymize::Replacer& r) {
  TempDir dir;
  Put(dir.Join("in.sql"), dump);
  auto res = sqlRewriter().Rewrite(dir.Join("in.sql"), dir.Join("out.sql"), r);
  if (!res) return {.text = "", .error = res.error().message()};
  return {Slurp(dir.Join("out.sql")), res->Applied, ""};
}

std::string Replace(std::string s, std::string_view from, std::string_view to) {
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(SQLWriter, AnUnchangedDumpIsCopiedByteForByte) {
  for (const char* dump : {kMySQL, kPostgres}) {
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
       kMySQL,
       {{"42", "43.5e2"}, {"7", "555--0100"}},
       {{",42,", ",43.5e2,"}, {",7,", ",'555--0100',"}},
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
    for (const auto& [from, to] : c.edits) want = Replace(want, from, to);
    Out o = RunSQL(c.dump, Pairs(c.pairs));
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.text, want);
    EXPECT_EQ(o.applied, c.applied);
  }
}

TEST(SQLWriter, BytesThatAreNotUTF8PassThrough) {
  std::string dump =
      "-- PostgreSQL database dump\nINSERT INTO t VALUES ('\xE9l\xE8ve', 'Ana Ruiz');\n";
  Out o = RunSQL(dump, Pairs({{"Ana Ruiz", "[NAME_1]"}}));
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(o.text, Replace(dump, "'Ana Ruiz'", "'[NAME_1]'"));
}

TEST(SQLWriter, ColumnarRewritesOnlyThePlannedColumns) {
  TempDir dir;
  const std::string dump =
      std::string(kMySQL) + "INSERT INTO `other` (`who`) VALUES ('Ana Ruiz');\r\n";
  Put(dir.Join("in.sql"), dump);
  TableExecutor ex;
  ex.fakes = {{"Ana Ruiz", "Eva Sol"}, {"555 0100", "555 0199"}};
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
  std::string want = Replace(dump, "'Ana Ruiz','555", "'Eva Sol','555");
  want = Replace(want, "Owner: Ana Ruiz", "Owner: [NAME_1]");
  want = Replace(want, "by Ana Ruiz */", "by [NAME_1] */");
  // The disabled phone rule, the unplanned table and the binary photo keep their values.
  EXPECT_EQ(Slurp(dir.Join("out.sql")), want);
  EXPECT_EQ(res->Applied, 3);
  // The binary column is skipped without asking the executor.
  ASSERT_EQ(ex.calls.size(), 2u);
  EXPECT_EQ(ex.calls[1].row, 1);
  EXPECT_EQ(ex.calls[1].value, "Bo  Li");
  EXPECT_EQ(ex.calls[1].values.at("phone"), "Ana Ruiz");
}

TEST(SQLWriter, BadInputFailsBeforeAnythingIsWritten) {
  TempDir dir;
  Put(dir.Join("in.sql"), "hello, this is no dump\n");
  auto res = sqlRewriter().Rewrite(dir.Join("in.sql"), dir.Join("out.sql"), Pairs({}));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "parse sql: sql: no statements recognized");

  res = sqlRewriter().Rewrite(dir.Join("none.sql"), dir.Join("out.sql"), Pairs({}));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message().rfind("read: open ", 0), 0u) << res.error().message();

  Put(dir.Join("out.sql"), "previous");
  for (auto edits :
       {std::vector<sqlEdit>{{2, 6, "x"}, {5, 7, "y"}}, std::vector<sqlEdit>{{5, 30, "x"}}}) {
    auto st = spliceSQL("0123456789", edits, dir.Join("out.sql"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "sql splice: overlapping or out-of-range edit at 5");
  }
  EXPECT_EQ(Slurp(dir.Join("out.sql")), "previous");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"in.sql", "out.sql"}));

  ASSERT_TRUE(
      spliceSQL("0123456789", {{6, 8, "B"}, {0, 0, "<"}, {2, 6, "A"}}, dir.Join("out.sql")));
  EXPECT_EQ(Slurp(dir.Join("out.sql")), "<01AB89");
}

}  // namespace
}  // namespace velisk::rewrite
