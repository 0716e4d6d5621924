/*
 * Pins down how a document's sheets become plain text, row samples, loose cells and JSON. Sheets
 * are built in memory, and the table's bounds are either set by hand or filled in by detectTable.
 * The text is compared as exact strings, so a change to a tab, blank line or heading in the output
 * shows up here.
 */
#include "tabular/document.h"

#include <gtest/gtest.h>

#include "tabular/detect.h"

namespace velisk::tabular {
namespace {

Sheet Named(std::string name, std::vector<Row> rows, std::vector<CellRef> loose = {}) {
  Sheet s;
  s.Name = std::move(name);
  s.Rows = std::move(rows);
  s.LooseCells = std::move(loose);
  return s;
}

TEST(Flatten, AllTextsWithHeadingsForSeveralSheets) {
  Doc one;
  // Blank cells are dropped and so are rows left with nothing, so the three rows give two lines. A
  // lone sheet gets no heading.
  one.Sheets.push_back(Named("", {{"a", " ", "b"}, {"", "  "}, {"c"}}));
  EXPECT_EQ(FlattenAll(one), "a\tb\nc");

  Doc two;
  two.Sheets.push_back(Named("First", {{" "}}));
  two.Sheets.push_back(Named("Second", {{"x", "y"}}));
  // With two sheets, the first keeps its heading although its only cell is blank.
  EXPECT_EQ(FlattenAll(two), "== Sheet: First ==\n\n== Sheet: Second ==\nx\ty");

  Doc blank;
  blank.Sheets.push_back(Named("", {{" ", ""}}));
  EXPECT_EQ(FlattenAll(blank), "");
  Doc blanks;
  blanks.Sheets.push_back(Named("A", {}));
  blanks.Sheets.push_back(Named("B", {}));
  EXPECT_EQ(FlattenAll(blanks), "== Sheet: A ==\n\n== Sheet: B ==");
}

TEST(Flatten, LooseCellsAsLabelValueLines) {
  Doc doc;
  doc.Sheets.push_back(Named("A", {}));
  // The label loses its trailing colons and spaces before ": " is put in, while the value keeps
  // its own spaces. Two cells in a row make a label line, three are joined by tabs, and the blank
  // row 2 vanishes.
  doc.Sheets.push_back(Named("B", {},
                             {{0, 0, "Name: :  "},
                              {0, 1, " Ana "},
                              {1, 0, "x"},
                              {1, 1, "y"},
                              {1, 2, "z"},
                              {2, 0, " "},
                              {3, 4, "alone"}}));
  // Only the second sheet has loose cells: its heading comes first, with no blank line.
  EXPECT_EQ(FlattenLoose(doc), "== Sheet: B ==\nName:  Ana \nx\ty\tz\nalone");
}

TEST(Flatten, LooseGroupsFollowFirstAppearanceOfTheirRow) {
  Doc doc;
  doc.Sheets.push_back(Named("", {}, {{5, 0, "late"}, {1, 0, "early"}, {5, 1, "again"}}));
  EXPECT_EQ(FlattenLoose(doc), "late: again\nearly");
}

TEST(SampleRows, HeadThenStride) {
  Sheet s;
  s.Rows.push_back({"h1", "h2"});
  for (int i = 0; i < 10; ++i) s.Rows.push_back({std::to_string(i)});  // short rows
  s.Table = TableMeta{"", 0, 1, 10, 0, 10, {"h1", "h2"}};
  struct Case {
    int64_t n;
    std::vector<std::string> first_cells;
  } cases[] = {
      {20, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {4, {"0", "1", "2", "6"}},
      {1, {"0"}},
      {0, {}},
  };
  for (const Case& c : cases) {
    // With n=4, two rows come from the head (0, 1), and the other eight are walked with stride 8 /
    // 2 = 4, giving 2 and 6.
    auto rows = SampleRows(s, c.n);
    std::vector<std::string> got;
    for (const Row& r : rows) {
      ASSERT_EQ(r.size(), 2u);  // aligned to the table's columns
      EXPECT_EQ(r[1], "");
      got.push_back(r[0]);
    }
    EXPECT_EQ(got, c.first_cells) << "n=" << c.n;
  }
  Sheet none;
  EXPECT_TRUE(SampleRows(none, 5).empty());
}

TEST(SampleRows, ThousandRowsGiveFiftyWithStride39) {
  Sheet s;
  s.Rows.push_back({"id"});
  for (int i = 0; i < 1000; ++i) s.Rows.push_back({std::to_string(i)});
  s.Table = TableMeta{"", 0, 1, 1000, 0, 1000, {"id"}};
  auto rows = SampleRows(s, 50);
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows[24][0], "24");
  EXPECT_EQ(rows[25][0], "25");
  // The head takes rows 0 to 24. The remaining 975 rows fill 25 places, so the stride is 975 / 25
  // = 39 and 25 is followed by 64.
  EXPECT_EQ(rows[26][0], "64");
}

TEST(Document, DemoteAndLookups) {
  Doc doc;
  doc.Sheets.push_back(Named(
      "S",
      {{"Name", "City"}, {"Ana", "Lund"}, {"Bo", "Oslo"}, {"Cy", "Rome"}, {"total", "", "3"}}));
  detectTable(doc.Sheets[0]);
  ASSERT_TRUE(doc.Sheets[0].Table);
  ASSERT_EQ(Tables(doc).size(), 1u);
  EXPECT_EQ(SheetByName(doc, "s"), nullptr);
  Sheet* s = SheetByName(doc, "S");
  ASSERT_NE(s, nullptr);
  DemoteToForm(*s);
  EXPECT_FALSE(doc.Sheets[0].Table);
  EXPECT_TRUE(Tables(doc).empty());
  // Four rows of two cells and the two filled cells of the total row make 10. The empty cell is
  // skipped, yet "3" keeps its column 2.
  ASSERT_EQ(doc.Sheets[0].LooseCells.size(), 10u);
  EXPECT_EQ(doc.Sheets[0].LooseCells[0], (CellRef{0, 0, "Name"}));
  EXPECT_EQ(doc.Sheets[0].LooseCells[9], (CellRef{4, 2, "3"}));
}

TEST(Document, TableJsonKeys) {
  TableMeta t{"S", 2, 3, 9, 1, 7, {"a", "b"}};
  EXPECT_EQ(base::DumpJson(ToJson(t)),
            R"({"sheet":"S","header_row":2,"first_data_row":3,"last_data_row":9,"col_start":1,)"
            R"("row_count":7,"columns":["a","b"]})");
}

}  // namespace
}  // namespace velisk::tabular
