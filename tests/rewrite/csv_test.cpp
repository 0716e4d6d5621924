// The CSV/TSV writer: layout kept, quoting, and the planned row pass.
#include <gtest/gtest.h>

#include "rewrite/csv.h"
#include "rewrite_fixture.h"

namespace velisk::rewrite {
namespace {

using testing::TempDir;

std::string RewriteText(const std::string& name, const std::string& src,
                        const anonymize::Replacer& r) {
  TempDir dir;
  Put(dir.Join(name), src);
  auto res = csvRewriter().Rewrite(dir.Join(name), dir.Join("out-" + name), r);
  EXPECT_TRUE(res) << res.error().message();
  return Slurp(dir.Join("out-" + name));
}

TEST(CSVWriter, KeepsTheSourceLayout) {
  const auto r = Pairs({{"Ana Ruiz", "[NAME_1]"}});
  struct Case {
    const char* name;
    std::string src, want;
  } cases[] = {
      // BOM and CR LF somewhere: CR LF after every record, the last one too.
      {"bom.csv", "\xEF\xBB\xBFname,city\r\nAna Ruiz,Lyon\nBo,Oslo",
       "\xEF\xBB\xBFname,city\r\n[NAME_1],Lyon\r\nBo,Oslo\r\n"},
      {"lf.csv", "name,city\nAna Ruiz,Lyon", "name,city\n[NAME_1],Lyon\n"},
      {"tabs.tsv", "name\tcity\nAna Ruiz\tLyon, FR\n", "name\tcity\n[NAME_1]\tLyon, FR\n"},
      {"semi.csv", "name;city\nAna Ruiz;Lyon\nBo;Oslo\n", "name;city\n[NAME_1];Lyon\nBo;Oslo\n"},
      {"pipe.csv", "name|city\nAna Ruiz|Lyon\nBo|Oslo\n", "name|city\n[NAME_1]|Lyon\nBo|Oslo\n"},
      // Needless quotes go; rows keep their lengths; blank lines are no records.
      {"ragged.csv", "\"abc\",b\n\nAna Ruiz\nx,y,z\n", "abc,b\n[NAME_1]\nx,y,z\n"},
      // Bytes that are not UTF-8 pass through.
      {"latin1.csv", "name,city\n\xC9lise,Z\xFCrich\nAna Ruiz,x\n",
       "name,city\n\xC9lise,Z\xFCrich\n[NAME_1],x\n"},
      {"empty.csv", "", ""},
      {"bom-only.csv", "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RewriteText(c.name, c.src, r), c.want);
  }
}

TEST(CSVWriter, QuotesOnlyWhatNeedsIt) {
  TempDir dir;
  const std::vector<tabular::Row> rows = {
      {"plain", " lead", "a,b", "say \"hi\"", "\\.", "", "x\r\ny", "\xC2\xA0nbsp", "=1+2"}};
  struct Case {
    bool crlf;
    std::string want;
  } cases[] = {
      {false,
       "plain,\" lead\",\"a,b\",\"say \"\"hi\"\"\",\"\\.\",,\"x\r\ny\",\"\xC2\xA0nbsp\",=1+2\n"},
      {true,
       "plain,\" lead\",\"a,b\",\"say \"\"hi\"\"\",\"\\.\",,\"x\r\ny\",\"\xC2\xA0nbsp\",=1+2\r\n"},
  };
  for (const Case& c : cases) {
    tabular::CSVMeta meta{.Comma = ',', .CRLF = c.crlf};
    ASSERT_TRUE(writeCSVFile(dir.Join("q.csv"), meta, rows));
    EXPECT_EQ(Slurp(dir.Join("q.csv")), c.want) << "crlf " << c.crlf;
  }
  // A lone LF in a field becomes CR LF under CR LF line ends; a lone CR is dropped.
  tabular::CSVMeta meta{.Comma = ',', .CRLF = true};
  ASSERT_TRUE(writeCSVFile(dir.Join("q.csv"), meta, {{"a\nb", "c\rd"}}));
  EXPECT_EQ(Slurp(dir.Join("q.csv")), "\"a\r\nb\",\"cd\"\r\n");
}

// A sheet laid out as: a note row, the header, three data rows, a footer;
// the table runs from column 1 (column 0 is a row label).
const char* kSheet =
    "Owner Ana Ruiz,,,\n"
    "id,name,email,notes\n"
    "r1,1,Ana Ruiz,ana@x.org,met Ana Ruiz\n"
    "r2,2,Bo Li\n"
    "r3,3,Ana Ruiz,bo@x.org,x,Ana Ruiz\n"
    "Signed Ana Ruiz\n";

tabular::Plan SheetPlan() {
  return {.Tables = {{.HeaderRow = 1,
                      .FirstDataRow = 2,
                      .LastDataRow = 4,
                      .ColStart = 1,
                      .Columns = {"id", "name", "email", "notes"}}},
          .Columns = {Rule("", 2, "email"),
                      Rule("", 1, "name"),
                      {.Index = 3, .Name = "notes", .IsPII = false, .Enabled = true}}};
}

TEST(CSVWriter, PlannedRowsGoThroughTheExecutorAndTheRestThroughTheReplacer) {
  TempDir dir;
  Put(dir.Join("in.csv"), kSheet);
  TableExecutor ex;
  ex.fakes = {{"Ana Ruiz", "Eva Sol"}, {"ana@x.org", "eva@y.org"}, {"Bo Li", "Al Gu"}};
  tabular::Plan plan = SheetPlan();
  auto res = csvRewriter().RewriteColumnar(dir.Join("in.csv"), dir.Join("out.csv"), &plan, ex,
                                           Pairs({{"Ana Ruiz", "[NAME_1]"}}));
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(Slurp(dir.Join("out.csv")),
            "Owner [NAME_1],,,\n"
            "id,name,email,notes\n"
            "r1,1,Eva Sol,eva@y.org,met [NAME_1]\n"  // notes: no active rule, the replacer
            "r2,2,Al Gu\n"                           // short row: not lengthened
            "r3,3,Eva Sol,bo@x.org,x,[NAME_1]\n"     // past the table: the replacer
            "Signed [NAME_1]\n");
  // 4 executor changes, 4 replacer replacements.
  EXPECT_EQ(res->Applied, 8);
  // Rules run by column index; each sees the fakes of the columns before it.
  ASSERT_EQ(ex.calls.size(), 6u);
  EXPECT_EQ(ex.calls[0].column, "name");
  EXPECT_EQ(ex.calls[1].column, "email");
  EXPECT_EQ(ex.calls[1].fakes, (tabular::RowValues{{"name", "Eva Sol"}}));
  EXPECT_EQ(
      ex.calls[1].values,
      (tabular::RowValues{
          {"id", "1"}, {"name", "Ana Ruiz"}, {"email", "ana@x.org"}, {"notes", "met Ana Ruiz"}}));
  EXPECT_EQ(ex.calls[3].row, 1);
  EXPECT_EQ(ex.calls[3].value, "");  // the email of the short row is asked as empty
  EXPECT_EQ(ex.calls[3].values.at("notes"), "");
}

TEST(CSVWriter, WithoutAPlanEveryCellGoesThroughTheReplacer) {
  TempDir dir;
  Put(dir.Join("in.csv"), kSheet);
  TableExecutor ex;
  auto res = csvRewriter().RewriteColumnar(dir.Join("in.csv"), dir.Join("out.csv"), nullptr, ex,
                                           Pairs({{"Ana Ruiz", "[NAME_1]"}}));
  ASSERT_TRUE(res);
  EXPECT_TRUE(ex.calls.empty());
  EXPECT_EQ(res->Applied, 6);
}

TEST(CSVWriter, ErrorsWriteNothing) {
  TempDir dir;
  Put(dir.Join("in.csv"), kSheet);
  TableExecutor ex;
  ex.fail_on = "Bo Li";
  tabular::Plan plan = SheetPlan();
  auto res =
      csvRewriter().RewriteColumnar(dir.Join("in.csv"), dir.Join("out.csv"), &plan, ex, Pairs({}));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "column \"name\" snippet failed: boom");

  res = csvRewriter().Rewrite(dir.Join("none.csv"), dir.Join("out.csv"), Pairs({}));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message().rfind("read: open ", 0), 0u) << res.error().message();

  res = csvRewriter().Rewrite(dir.Join("in.csv"), dir.Join("gone/out.csv"), Pairs({}));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message().rfind("create: ", 0), 0u) << res.error().message();
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"in.csv"});
}

}  // namespace
}  // namespace velisk::rewrite
