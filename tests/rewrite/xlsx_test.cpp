// The XLSX writer on a workbook saved by LibreOffice, read back by openpyxl:
// the changed cells hold their replacements with their styles, every other
// cell, formula, style and sheet is as it was, the calculation chain stays
// consistent, and no original value is left for openpyxl to find.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "../db/temp_dir.h"
#include "base/json.h"
#include "rewrite/xlsx.h"
#include "rewrite_fixture.h"
#include "run_tool.h"
#include "script_fixture.h"

namespace velisk::rewrite {
namespace {

using velisk::testing::RunTool;

ScriptFixtures* const g_fixtures =
    AddScriptFixtures(VELISK_SOURCE_DIR "/tests/fixtures/rewrite/workbook.py",
                      "python3-openpyxl and libreoffice-calc-nogui");

const std::string Book() { return g_fixtures->dir() + "/book.xlsx"; }

base::Json Dump(const std::string& path) { return g_fixtures->Dump(path); }

const base::Json& CellsOf(const base::Json& dump, const std::string& sheet) {
  for (const auto& s : dump["sheets"]) {
    if (s["name"] == sheet) return s["cells"];
  }
  static const base::Json none = base::Json::object();
  return none;
}

// What a changed cell must read as: its value and type; its number format,
// font and fill stay as they were unless a format is given.
struct Want {
  base::Json value;
  std::string type;
  std::string format = "";
};
using Changes = std::map<std::string, Want>;  // "Sheet!A1"

// Every cell of the output against the source: the listed ones changed as
// wanted (formula gone), every other one identical; no sheet added or lost.
void ExpectCells(const base::Json& before, const base::Json& after, const Changes& changes) {
  ASSERT_EQ(before["sheets"].size(), after["sheets"].size());
  std::set<std::string> seen;
  for (size_t i = 0; i < before["sheets"].size(); ++i) {
    const std::string sheet = before["sheets"][i]["name"];
    EXPECT_EQ(after["sheets"][i]["name"], sheet);
    const base::Json& b = before["sheets"][i]["cells"];
    const base::Json& a = CellsOf(after, sheet);
    EXPECT_EQ(a.size(), b.size()) << sheet;
    for (auto it = b.begin(); it != b.end(); ++it) {
      const std::string ref = sheet + "!" + it.key();
      SCOPED_TRACE(ref);
      ASSERT_TRUE(a.contains(it.key()));
      const base::Json& got = a[it.key()];
      auto c = changes.find(ref);
      if (c == changes.end()) {
        EXPECT_EQ(got, it.value());
        continue;
      }
      seen.insert(ref);
      EXPECT_EQ(got["value"], c->second.value);
      EXPECT_EQ(got["type"], c->second.type);
      EXPECT_TRUE(got["formula"].is_null());
      EXPECT_EQ(got["format"],
                c->second.format.empty() ? it.value()["format"] : base::Json(c->second.format));
      EXPECT_EQ(got["font"], it.value()["font"]);
      EXPECT_EQ(got["fill"], it.value()["fill"]);
    }
  }
  for (const auto& [ref, w] : changes) EXPECT_TRUE(seen.count(ref)) << ref << " not in the source";
}

// No text openpyxl returns (cells, formulas, properties) holds any of the originals.
void ExpectAbsent(const base::Json& dump, const std::vector<std::string>& originals) {
  const std::string text = base::DumpJson(dump);
  for (const std::string& o : originals) EXPECT_EQ(text.find(o), std::string::npos) << o;
}

// Every cell the calculation chain lists still holds a formula.
void ExpectChainConsistent(const base::Json& dump) {
  if (dump["calc_chain"].is_null()) return;
  for (const auto& ref : dump["calc_chain"]) {
    bool found = false;
    for (const auto& s : dump["sheets"]) {
      const base::Json& c = s["cells"];
      if (c.contains(ref.get<std::string>()) && !c[ref.get<std::string>()]["formula"].is_null()) {
        found = true;
      }
    }
    EXPECT_TRUE(found) << ref;
  }
}

TEST(XLSXWriter, RewriteChangesOnlyCellsThatHoldAValue) {
  testing::TempDir dir;
  const std::string out = dir.Join("out.xlsx");
  auto res = xlsxRewriter().Rewrite(
      Book(), out, Pairs({{"Ana Ruiz", "[NAME_1]"}, {"Bo Li", "[NAME_2]"}, {"42", "forty-two"}}));
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->Applied, 9);
  EXPECT_EQ(res->MetadataHits, 4);

  base::Json before = Dump(Book()), after = Dump(out);
  ExpectCells(before, after,
              {{"People!B2", {"[NAME_1]", "s"}},
               {"People!E2", {"met [NAME_1]", "s"}},
               {"People!G2", {"[NAME_1]!", "s"}},  // a formula whose shown value changed
               {"People!B3", {"[NAME_2]", "s"}},
               {"People!G3", {"[NAME_2]!", "s"}},
               {"People!I1", {"Owner: [NAME_1]", "s"}},
               {"Notes!A1", {"Prepared by [NAME_1]", "s"}},
               {"Notes!A2", {"[NAME_2]", "s"}},
               {"Notes!B2", {"forty-two", "s"}}});  // a number shown with a mapped value
  EXPECT_EQ(after["props"]["creator"], "[NAME_1]");
  EXPECT_EQ(after["props"]["lastModifiedBy"], "[NAME_1]");
  EXPECT_EQ(after["props"]["title"], "Salaries of [NAME_1]'s team");
  EXPECT_EQ(after["props"]["subject"], before["props"]["subject"]);
  EXPECT_EQ(after["company"], before["company"]);
  EXPECT_TRUE(after["calc_chain"].is_null());  // formulas were dropped: the chain goes
  ExpectChainConsistent(after);
  ExpectAbsent(after, {"Ana Ruiz", "Bo Li"});
}

TEST(XLSXWriter, UnchangedFormulasKeepTheCalculationChain) {
  testing::TempDir dir;
  const std::string out = dir.Join("out.xlsx");
  auto res = xlsxRewriter().Rewrite(Book(), out, Pairs({{"Cy Dee", "[NAME_3]"}}));
  ASSERT_TRUE(res) << res.error().message();
  base::Json before = Dump(Book()), after = Dump(out);
  // G4 shows "Cy Dee!": its formula goes, the chain with it.
  ExpectCells(before, after, {{"People!B4", {"[NAME_3]", "s"}}, {"People!G4", {"[NAME_3]!", "s"}}});

  res = xlsxRewriter().Rewrite(Book(), out, Pairs({{"n/a", "none"}}));
  ASSERT_TRUE(res);
  after = Dump(out);
  ExpectCells(before, after, {{"People!E3", {"none", "s"}}});
  EXPECT_EQ(after["calc_chain"], before["calc_chain"]);
  ExpectChainConsistent(after);
}

TEST(XLSXWriter, ColumnarWritesTypedValuesWhereTheyAreExact) {
  testing::TempDir dir;
  const std::string out = dir.Join("out.xlsx");
  TableExecutor ex;
  ex.fakes = {
      {"Ana Ruiz", "Eva Sol"},      {"Bo Li", "Al Gu"},           {"Cy Dee", "Di Ek"},
      {"1980-05-17", "1990-02-28"}, {"1975-01-02", "03/04/1990"}, {"2001-12-31", "31/12/1999"},
      {"1,234.50", "2,345.60"},     {"99.00", "1.234,5"},         {"Ana Ruiz!", "Eva!"}};
  tabular::Plan plan{
      .Tables = {{.Sheet = "People",
                  .HeaderRow = 0,
                  .FirstDataRow = 1,
                  .LastDataRow = 3,
                  .Columns = {"id", "name", "born", "salary", "note", "twice", "greeting"}}},
      .Columns = {Rule("People", 1, "name"),
                  Rule("People", 2, "born", "date"),
                  Rule("People", 3, "salary", "number"),
                  Rule("People", 6, "greeting"),
                  {.Sheet = "People", .Index = 4, .Name = "note", .Enabled = true}}};
  auto res =
      xlsxRewriter().RewriteColumnar(Book(), out, &plan, ex, Pairs({{"Ana Ruiz", "[NAME_1]"}}));
  ASSERT_TRUE(res) << res.error().message();
  base::Json before = Dump(Book()), after = Dump(out);
  ExpectCells(before, after,
              {{"People!B2", {"Eva Sol", "s"}},
               {"People!B3", {"Al Gu", "s"}},
               {"People!B4", {"Di Ek", "s"}},
               {"People!C2", {"1990-02-28T00:00:00", "d"}},
               {"People!C3", {"03/04/1990", "s"}},  // day and month could be swapped
               {"People!C4", {"1999-12-31T00:00:00", "d"}},
               {"People!D2", {2345.6, "n"}},
               {"People!D3", {"1.234,5", "s"}},       // a decimal comma is not read as 1.2345
               {"People!E2", {"met [NAME_1]", "s"}},  // the free-text note: the replacer
               {"People!G2", {"Eva!", "s"}},
               {"People!I1", {"Owner: [NAME_1]", "s"}},        // the header row: the replacer
               {"Notes!A1", {"Prepared by [NAME_1]", "s"}}});  // no table planned there
  // 9 executor changes and 3 replacements; the note column is free text.
  EXPECT_EQ(res->Applied, 12);
  EXPECT_EQ(res->MetadataHits, 4);
  ExpectChainConsistent(after);
}

// A comment and its author, a header and a footer, a sheet named after a
// person and custom properties take the replacements; a sheet name that a
// formula uses is kept, so the formula still finds its sheet; the restoring
// replacer gives every text back.
TEST(XLSXWriter, TextOutsideTheCellsIsReplacedAndRestored) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Ana Ruiz", "Lena Vogt"},
      {"Bo Li", "Jonas Weber"},
      {"bo.li@example.org", "jonas@example.com"}};
  const std::string source = g_fixtures->dir() + "/extras.xlsx";
  testing::TempDir dir;
  const std::string out = dir.Join("out.xlsx");
  auto res = xlsxRewriter().Rewrite(source, out, Pairs(pairs));
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->Applied, 6);       // comment (2) and its author, header, footer, sheet name
  EXPECT_EQ(res->MetadataHits, 2);  // the two custom properties

  const base::Json before = Dump(source), after = Dump(out);
  EXPECT_EQ(after["sheet_names"], base::Json({"Summary", "Lena Vogt", "Bo Li"}));
  EXPECT_EQ(after["formulas"], before["formulas"]);  // ='Bo Li'!A1 still names its sheet
  EXPECT_EQ(
      after["comments"],
      base::Json({{"Summary", "B1", "call Jonas Weber back on jonas@example.com", "Lena Vogt"}}));
  EXPECT_EQ(after["headers"],
            base::Json({{"Summary", "oddHeader", "center", "Prepared for Lena Vogt"},
                        {"Summary", "oddFooter", "left", "Questions: jonas@example.com"},
                        {"Summary", "oddFooter", "right", "Page &P of &N"}}));
  const std::string text = after["package_text"];
  EXPECT_EQ(text.find("Ana Ruiz"), std::string::npos) << text;
  EXPECT_EQ(text.find("bo.li@example.org"), std::string::npos) << text;
  EXPECT_NE(text.find("Lena Vogt"), std::string::npos);
  EXPECT_EQ(after["custom"][5], "Lena Vogt");
  EXPECT_EQ(after["custom"][9], "jonas@example.com");
  ASSERT_EQ(after["sheets"].size(), before["sheets"].size());
  for (size_t i = 0; i < before["sheets"].size(); ++i) {
    EXPECT_EQ(after["sheets"][i]["cells"], before["sheets"][i]["cells"])
        << i;  // cells as they were
  }
  auto csv = velisk::testing::ConvertWithLibreOffice({out}, "csv", dir.Join("lo"));
  ASSERT_TRUE(csv) << csv.error().message();

  std::vector<std::pair<std::string, std::string>> back;
  for (const auto& [original, fake] : pairs) back.emplace_back(fake, original);
  anonymize::Replacer restoring = Pairs(back);
  restoring.SetRestoring();
  auto again = xlsxRewriter().Rewrite(out, dir.Join("back.xlsx"), restoring);
  ASSERT_TRUE(again) << again.error().message();
  const base::Json restored = Dump(dir.Join("back.xlsx"));
  for (const char* key : {"sheet_names", "formulas", "comments", "headers", "custom"}) {
    EXPECT_EQ(restored[key], before[key]) << key;
  }
}

// A replacement that is no valid sheet name is made one: brackets become
// parentheses, other refused characters "_", and a name already taken
// gets a number.
TEST(XLSXWriter, SheetNamesStayValid) {
  testing::TempDir dir;
  const std::string out = dir.Join("out.xlsx");
  auto res = xlsxRewriter().Rewrite(g_fixtures->dir() + "/extras.xlsx", out,
                                    Pairs({{"Ana Ruiz", "[NAME_1]/x:y"}}));
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(Dump(out)["sheet_names"], base::Json({"Summary", "(NAME_1)_x_y", "Bo Li"}));
  res = xlsxRewriter().Rewrite(g_fixtures->dir() + "/extras.xlsx", out,
                               Pairs({{"Ana Ruiz", "summary"}}));
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(Dump(out)["sheet_names"], base::Json({"Summary", "summary (2)", "Bo Li"}));
}

TEST(XLSXWriter, BadWorkbooksFailAndLeaveNothing) {
  testing::TempDir dir;
  Put(dir.Join("not.xlsx"), "just text");
  std::string book = Slurp(Book());
  Put(dir.Join("cut.xlsx"), book.substr(0, book.size() / 2));
  // A workbook part that names no sheet.
  auto o = RunTool("/usr/bin/python3",
                   {"-c",
                    "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
                    "z.writestr('[Content_Types].xml','<Types xmlns=\"http://schemas."
                    "openxmlformats.org/package/2006/content-types\"><Override PartName=\"/xl/"
                    "workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                    "spreadsheetml.sheet.main+xml\"/></Types>'); "
                    "z.writestr('_rels/.rels','<Relationships xmlns=\"http://schemas."
                    "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"r1\" "
                    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                    "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>'); "
                    "z.writestr('xl/workbook.xml','<workbook xmlns=\"http://schemas."
                    "openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>')",
                    dir.Join("empty.xlsx")});
  ASSERT_TRUE(o && o->code == 0) << (o ? o->err : "");
  TableExecutor ex;
  tabular::Plan plan;
  struct Case {
    std::string name, prefix;
  } cases[] = {{"not.xlsx", "open xlsx: not a zip archive"},
               {"cut.xlsx", "open xlsx: "},
               {"missing.xlsx", "open xlsx: "},
               {"empty.xlsx", "parse xlsx: xlsx has no sheets"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = xlsxRewriter().RewriteColumnar(dir.Join(c.name), dir.Join("out.xlsx"), &plan, ex,
                                              Pairs({}));
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().message().rfind(c.prefix, 0), 0u) << res.error().message();
  }
  auto saved = xlsxRewriter().Rewrite(Book(), dir.Join("no/such/out.xlsx"), Pairs({}));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message().rfind("save xlsx: ", 0), 0u) << saved.error().message();
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"cut.xlsx", "empty.xlsx", "not.xlsx"}));
}

}  // namespace
}  // namespace velisk::rewrite
