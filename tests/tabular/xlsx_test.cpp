// Workbooks made by openpyxl and by LibreOffice on this machine: what we read
// must be what openpyxl reads, and cells we write must read back in openpyxl
// while every other part of the package stays byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "base/json.h"
#include "command.h"
#include "tabular/xlsx_reader.h"
#include "xlsx/workbook.h"
#include "zip/archive.h"

namespace velisk::tabular {
namespace {

// Temporary folder shared by the tests in this program. It is empty until Workbooks::SetUp has
// run, so nothing may build a path from it during static initialisation.
std::string g_dir;
const std::string kScript = VELISK_SOURCE_DIR "/tests/fixtures/tabular/workbooks.py";

// Runs the fixture script with a subcommand first in args: "make" builds the workbooks, "dump"
// prints a workbook as JSON and "formulas" prints its formulas.
testing::Output Python(std::vector<std::string> args) {
  args.insert(args.begin(), {"/usr/bin/python3", kScript});
  return testing::RunCommand(args, g_dir);
}

// Builds the workbooks once for the whole run, because starting the script and LibreOffice for
// each test would be slow. Tests must therefore leave the source workbooks unchanged and write
// their results under new names.
class Workbooks : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/velisk-xlsx-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    g_dir = tmpl;
    auto o = Python({"make", g_dir});
    ASSERT_EQ(o.code, 0) << o.err
                         << "\n(scripts/setup installs python3-openpyxl, python3-uno and "
                            "libreoffice-calc-nogui)";
  }
  void TearDown() override { std::filesystem::remove_all(g_dir); }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it, so it must not be freed
// here.
const auto* const kWorkbooks = ::testing::AddGlobalTestEnvironment(new Workbooks);

std::string Path(const std::string& name) { return g_dir + "/" + name; }

// openpyxl's reading: sheet names and rows, cut like ours.
std::vector<std::pair<std::string, std::vector<Row>>> Openpyxl(const std::string& path) {
  // Serves as the independent reference: the expected rows come from another implementation, not
  // from values written down here.
  auto o = Python({"dump", path});
  EXPECT_EQ(o.code, 0) << o.err;
  auto j = base::ParseJson(o.out);
  EXPECT_TRUE(j) << o.out;
  std::vector<std::pair<std::string, std::vector<Row>>> out;
  for (const auto& s : (*j)["sheets"]) {
    std::vector<Row> rows;
    for (const auto& r : s["rows"]) {
      Row row = r.get<Row>();
      // Cutting comes before trimming, since the cut can leave a row ending in empty cells. Only
      // trailing empties go, because an empty cell in the middle holds the column position of
      // those after it.
      if (row.size() > kMaxRowCells) row.resize(kMaxRowCells);
      while (!row.empty() && row.back().empty()) row.pop_back();
      rows.push_back(std::move(row));
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    out.emplace_back(s["name"].get<std::string>(), std::move(rows));
  }
  return out;
}

// The assertions here return from this helper alone, so a calling test carries on after a failure.
// The trace names the workbook.
void ExpectSameAsOpenpyxl(const std::string& path) {
  SCOPED_TRACE(path);
  auto doc = parseXLSX(path);
  ASSERT_TRUE(doc) << doc.error().message();
  auto want = Openpyxl(path);
  // Stops before the loop, which indexes both lists by the same i.
  ASSERT_EQ(doc->Sheets.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(doc->Sheets[i].Name, want[i].first);
    EXPECT_EQ(doc->Sheets[i].Rows, want[i].second) << want[i].first;
  }
}

TEST(XLSX, ReadsWhatOpenpyxlReads) {
  ExpectSameAsOpenpyxl(Path("openpyxl.xlsx"));
  ExpectSameAsOpenpyxl(Path("lo.xlsx"));
}

// The same expectations hold for both producers, so a difference in how openpyxl and LibreOffice
// store a sheet must not show in the result. Values are display texts, with the number format
// applied: 41,250.50 and 12.5%, not the stored numbers.
TEST(XLSX, SheetsTablesAndDisplayTexts) {
  for (const char* name : {"openpyxl.xlsx", "lo.xlsx"}) {
    SCOPED_TRACE(name);
    auto doc = parseXLSX(Path(name));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->Sheets.size(), 3u);
    const Sheet& people = doc->Sheets[0];
    ASSERT_TRUE(people.Table);
    // Rows count from 0, so the header is the third row of the sheet and the first person is at
    // index 3.
    EXPECT_EQ(people.Table->HeaderRow, 2);
    EXPECT_EQ(people.Table->Columns,
              (std::vector<std::string>{"Name", "Email", "Joined", "Salary", "Share"}));
    // The title above the table is not part of it and is reported separately with its position.
    EXPECT_EQ(people.LooseCells, (std::vector<CellRef>{{0, 0, "Staff list"}}));
    EXPECT_EQ(people.Rows[3],
              (Row{"Ana O'Brien", "ana@example.org", "2021-03-31", "41,250.50", "12.5%"}));
    const Sheet& empty = doc->Sheets[1];
    EXPECT_EQ(empty.Name, "Empty");
    EXPECT_TRUE(empty.Rows.empty());
    EXPECT_FALSE(empty.Table);
    EXPECT_TRUE(empty.LooseCells.empty());
    const Sheet& numbers = doc->Sheets[2];
    EXPECT_EQ(numbers.Rows[7][1], "2024-03-31 14:05");
    EXPECT_EQ(numbers.Rows[11][1], "Inline rich");
    // Two cells remain because the far one lies beyond kMaxRowCells, and the empty cells between
    // are then trimmed from the end.
    EXPECT_EQ(numbers.Rows[1].size(), 2u) << "the cell in column 5,000 is cut off";
    // The cut must hold for the flattened text too, not just for the rows.
    EXPECT_EQ(FlattenAll(*doc).find("far away"), std::string::npos);
  }
  // openpyxl stores no result for a formula; LibreOffice stores the one it computed.
  EXPECT_EQ((*parseXLSX(Path("lo.xlsx"))).Sheets[2].Rows[9], (Row{"formula", "84"}));
}

// A copy of a package with some parts replaced or removed.
std::string Variant(const std::string& from, const std::string& name,
                    std::map<std::string, std::string> puts,
                    std::vector<std::string> removes = {}) {
  // Changes are collected first and applied while writing the copy, so the source workbook stays
  // usable for the next variant. A part that the package lacks can be added the same way, as the
  // calculation chain is further down.
  zip::Changes ch;
  for (auto& [part, data] : puts) ch.Put(part, data);
  for (auto& part : removes) ch.Remove(part);
  std::string out = Path(name);
  EXPECT_TRUE(zip::WriteChanged(Path(from), out, ch));
  return out;
}

// Each case is a damaged or extreme package. Errors are compared by text because they carry the
// path down to the failing sheet, part or cell; cases that are merely odd, such as missing shared
// strings, must still open.
TEST(XLSX, BadInput) {
  ASSERT_TRUE(base::WriteFileAtomic(Path("text.xlsx"), "not a workbook"));
  auto doc = parseXLSX(Path("text.xlsx"));
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "open xlsx: not a zip archive");

  doc = parseXLSX(Path("encrypted.xlsx"));
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "open xlsx: encrypted or legacy office file, not a zip package");

  // A sheet that inflates a thousandfold.
  std::string bomb =
      "<worksheet><sheetData>" + std::string(64 << 20, ' ') + "</sheetData></worksheet>";
  doc = parseXLSX(Variant("openpyxl.xlsx", "bomb.xlsx", {{"xl/worksheets/sheet1.xml", bomb}}));
  ASSERT_FALSE(doc);
  // rfind with position 0 returns 0 only when the message starts with this text. The measured
  // ratio that follows is left out of the comparison.
  EXPECT_EQ(doc.error().message().rfind("read sheet \"People\": read sheet part: read "
                                        "xl/worksheets/sheet1.xml: compression ratio",
                                        0),
            0u)
      << doc.error().message();

  // Without its shared strings the text cells are empty, the numbers are still there.
  doc = parseXLSX(Variant("lo.xlsx", "noshared.xlsx", {}, {"xl/sharedStrings.xml"}));
  ASSERT_TRUE(doc) << doc.error().message();
  // The label cell is stored as an index into the missing part and comes back empty, while 42 is
  // stored in the cell itself.
  EXPECT_EQ(doc->Sheets[2].Rows[1], (Row{"", "42"}));

  // A shared-string index past the table leaves the cell's text unknown.
  doc = parseXLSX(Variant("lo.xlsx", "pastshared.xlsx",
                          {{"xl/worksheets/sheet2.xml",
                            "<worksheet><sheetData><row r=\"3\"><c r=\"B3\" t=\"s\"><v>4000000000"
                            "</v></c></row></sheetData></worksheet>"}}));
  ASSERT_FALSE(doc);
  EXPECT_EQ(
      doc.error().message().rfind(
          "read sheet \"Empty\": cell B3: shared string \"4000000000\" is not in the table of ", 0),
      0u)
      << doc.error().message();

  // 1,048,576 empty rows read as an empty sheet.
  std::string rows =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  // 1,048,576 is the last row a sheet can have, so this is the largest valid count; the next case
  // uses one more and must fail.
  for (int r = 1; r <= 1048576; ++r) rows += "<row r=\"" + std::to_string(r) + "\"/>";
  rows += "</sheetData></worksheet>";
  doc = parseXLSX(Variant("openpyxl.xlsx", "rows.xlsx", {{"xl/worksheets/sheet2.xml", rows}}));
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_TRUE(doc->Sheets[1].Rows.empty());

  // A row past the sheet's end is malformed.
  doc =
      parseXLSX(Variant("openpyxl.xlsx", "far.xlsx",
                        {{"xl/worksheets/sheet2.xml",
                          "<worksheet><sheetData><row r=\"1048577\"/></sheetData></worksheet>"}}));
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "read sheet \"Empty\": cell reference out of range: 1048577");

  auto wb = base::ReadFile(Path("openpyxl.xlsx"));
  doc = parseXLSX(Variant("openpyxl.xlsx", "nosheets.xlsx",
                          {{"xl/workbook.xml",
                            "<workbook "
                            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                            "main\"><sheets/></workbook>"}}));
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "xlsx has no sheets");
}

// The raw stored bytes of every part.
std::map<std::string, std::string> Parts(const std::string& path) {
  auto r = zip::Reader::Open(path);
  EXPECT_TRUE(r);
  std::map<std::string, std::string> out;
  // Keyed by part name, so comparing two packages does not depend on the order of their entries.
  for (const zip::Entry& e : (*r)->Entries()) out[e.name] = *(*r)->Read(e.name);
  return out;
}

// Edits cover an overwritten text, a number, a text turned into a date, a new cell in an existing
// row, a new row and a sheet without cells. The result is then checked part by part and through
// openpyxl.
TEST(XLSX, WritesCellsInPlace) {
  for (const char* name : {"openpyxl.xlsx", "lo.xlsx"}) {
    SCOPED_TRACE(name);
    std::string src = Path(name);
    auto wb = xlsx::Workbook::Open(src);
    ASSERT_TRUE(wb);
    // Column comes before row, both from 0: this is A4, read back below as people[3][0]. The
    // markup characters and the trailing spaces must survive the XML.
    ASSERT_TRUE((*wb)->SetCellText("People", 0, 3, "Jane <Roe> & \"Co\"  "));
    ASSERT_TRUE((*wb)->SetCellNumber("People", 3, 4, 1e6 + 0.25));
    ASSERT_TRUE((*wb)->SetCellDate("People", 1, 5, {2020, 2, 29}));  // a text cell becomes a date
    ASSERT_TRUE((*wb)->SetCellText("People", 7, 3, "new cell in a row"));
    ASSERT_TRUE((*wb)->SetCellText("People", 1, 1, "new row"));
    ASSERT_TRUE((*wb)->SetCellText("Empty", 2, 2, "in the empty sheet"));
    EXPECT_FALSE((*wb)->SetCellText("Nope", 0, 0, "x"));
    // Sheets end at column XFD, the 16,384th, so column 20000 has no cell name and the message
    // gives the raw numbers instead.
    EXPECT_EQ((*wb)->SetCellText("People", 20000, 0, "x").error().message(),
              "cell name 20000,0: out of range");
    std::string out = Path(std::string("written-") + name);
    ASSERT_TRUE((*wb)->Save(out));

    auto before = Parts(src), after = Parts(out);
    for (const auto& [part, data] : before) {
      // These parts have to change: the two sheets written to, and the styles, which gain the date
      // format. The Numbers sheet is not in the list and must stay identical.
      if (part == "xl/worksheets/sheet1.xml" || part == "xl/worksheets/sheet2.xml" ||
          part == "xl/styles.xml") {
        continue;
      }
      if (part == "xl/sharedStrings.xml") {
        // The strings no cell uses any more are emptied in place; the rest stay.
        EXPECT_EQ(after[part].find("Ana O&apos;Brien"), std::string::npos);
        EXPECT_EQ(after[part].find("chloe@example.fr"), std::string::npos);
        // Still used by B4, next to the overwritten name. Shared strings are found by index, so
        // removing an entry instead of emptying it would shift those after it.
        EXPECT_NE(after[part].find("ana@example.org"), std::string::npos);
        continue;
      }
      EXPECT_EQ(after[part], data) << part << " changed";
    }
    auto read = Openpyxl(out);
    const auto& people = read[0].second;
    EXPECT_EQ(people[3][0], "Jane <Roe> & \"Co\"  ");
    // The new number appears with thousands separators and two decimals, so the cell kept its
    // format.
    EXPECT_EQ(people[4][3], "1,000,000.25");
    EXPECT_EQ(people[5][1], "02-29-20") << "a date gets the built-in style 14, mm-dd-yy";
    EXPECT_EQ(people[3][7], "new cell in a row");
    EXPECT_EQ(people[1], (Row{"", "new row"}));
    // A row between the edited ones, to show that neighbours are left as they were.
    EXPECT_EQ(people[6],
              (Row{"Dan <Lee> & Co", "dan@example.com", "2022-07-04", "61,000.00", "100.0%"}));
    // Writing C3 leaves two empty rows above and two empty cells before it.
    EXPECT_EQ(read[1].second, (std::vector<Row>{{}, {}, {"", "", "in the empty sheet"}}));
    // Our reader agrees with openpyxl on the written file.
    ExpectSameAsOpenpyxl(out);
  }
}

// Characters XML cannot hold, and text that looks like such an escape, are
// written as spreadsheet escapes. openpyxl does not decode them; LibreOffice
// does, as we do.
TEST(XLSX, WritesEscapesThatLibreOfficeReads) {
  auto wb = xlsx::Workbook::Open(Path("openpyxl.xlsx"));
  ASSERT_TRUE(wb);
  // Left unescaped, _x0041_ would be read back as the letter A, and the control character is not
  // allowed in XML 1.0 at all. The space after \x01 also ends the hex escape; a letter e there
  // would be taken as another digit.
  const std::string text = std::string("lit _x0041_ ctl \x01 end");
  ASSERT_TRUE((*wb)->SetCellText("People", 0, 0, text));
  std::string out = Path("escapes.xlsx");
  ASSERT_TRUE((*wb)->Save(out));
  auto doc = parseXLSX(out);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Sheets[0].Rows[0][0], text);
  // The separate profile folder keeps this run apart from a LibreOffice already open on the user's
  // own profile, which could otherwise block or take over the conversion.
  auto o =
      testing::RunCommand({"soffice", "-env:UserInstallation=file://" + g_dir + "/profile",
                           "--headless", "--convert-to", "csv", "--outdir", g_dir + "/csv", out},
                          g_dir);
  ASSERT_EQ(o.code, 0) << o.err;
  auto csv = base::ReadFile(g_dir + "/csv/escapes.csv");
  ASSERT_TRUE(csv) << csv.error().message();
  // A1 of the first sheet opens the CSV, and the text has no comma, quote or line break that would
  // make the export quote it, so a plain prefix comparison works.
  EXPECT_EQ(csv->substr(0, text.size()), text);
}

TEST(XLSX, DroppedFormulasAndSharedFormulas) {
  // B10 shares its formula with C10; writing B10 gives C10 its own copy.
  auto sheet = *zip::Reader::Open(Path("lo.xlsx")).value()->Read("xl/worksheets/sheet3.xml");
  // Cuts out the whole B10 element, the 4 being the length of the closing tag, and puts B10 and
  // C10 in its place. B10 holds the formula text and its range; C10 refers to it by the shared
  // index alone.
  size_t at = sheet.find("<c r=\"B10\"");
  size_t end = sheet.find("</c>", at) + 4;
  sheet.replace(
      at, end - at,
      "<c r=\"B10\" s=\"0\" t=\"n\"><f t=\"shared\" ref=\"B10:C10\" si=\"0\">B2*2</f><v>84</v></c>"
      "<c r=\"C10\" s=\"0\" t=\"n\"><f t=\"shared\" si=\"0\"/><v>0</v></c>");
  // And a calculation chain, which must go once a formula is dropped.
  auto lo = *zip::Reader::Open(Path("lo.xlsx"));
  std::string rels = *lo->Read("xl/_rels/workbook.xml.rels");
  // Goes in just before the closing tag so that the existing relationships stay intact.
  rels.insert(
      rels.rfind("</Relationships>"),
      "<Relationship Id=\"rIdCalc\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
      "2006/relationships/calcChain\" Target=\"calcChain.xml\"/>");
  std::string types = *lo->Read("[Content_Types].xml");
  types.insert(types.rfind("</Types>"),
               "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>");
  std::string chain =
      "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<c r=\"B6\" i=\"3\"/><c r=\"B10\"/><c r=\"C10\"/></calcChain>";
  std::string src = Variant("lo.xlsx", "shared.xlsx",
                            {{"xl/worksheets/sheet3.xml", sheet},
                             {"xl/_rels/workbook.xml.rels", rels},
                             {"[Content_Types].xml", types},
                             {"xl/calcChain.xml", chain}});
  auto wb = xlsx::Workbook::Open(src);
  ASSERT_TRUE(wb);
  EXPECT_EQ(*(*wb)->CellFormula("Numbers", 1, 9), "B2*2");
  // C10 stores no text of its own. The shared B2*2 is moved one column to the right, as the cell
  // is.
  EXPECT_EQ(*(*wb)->CellFormula("Numbers", 2, 9), "C2*2");
  // A cell without a formula gives an empty string, not an error.
  EXPECT_EQ(*(*wb)->CellFormula("Numbers", 0, 0), "");
  ASSERT_TRUE((*wb)->SetCellText("Numbers", 1, 9, "no longer a formula"));
  ASSERT_TRUE((*wb)->RemoveFormula("Numbers", 1, 5));  // TRUE() in B6 keeps its value
  std::string out = Path("shared-written.xlsx");
  ASSERT_TRUE((*wb)->Save(out));
  auto parts = Parts(out);
  // The part, its relationship and its content type must go together, since a reference to an
  // absent part makes a package that spreadsheet programs may report as damaged. The other
  // relationships stay.
  EXPECT_EQ(parts.count("xl/calcChain.xml"), 0u);
  EXPECT_EQ(parts["xl/_rels/workbook.xml.rels"].find("calcChain"), std::string::npos);
  EXPECT_EQ(parts["[Content_Types].xml"].find("calcChain"), std::string::npos);
  EXPECT_NE(parts["xl/_rels/workbook.xml.rels"].find("sharedStrings"), std::string::npos);
  auto f = Python({"formulas", out});
  ASSERT_EQ(f.code, 0) << f.err;
  // C10 is the one formula left. Its text must be complete by itself, because the cell that held
  // the shared formula now contains plain text.
  EXPECT_EQ(*base::ParseJson(f.out), base::ParseJson(R"({"Numbers": {"C10": "=C2*2"}})").value());
  auto read = Openpyxl(out);
  EXPECT_EQ(read[2].second[9][1], "no longer a formula");
  EXPECT_EQ(read[2].second[5][1], "TRUE");
}

}  // namespace
}  // namespace velisk::tabular
