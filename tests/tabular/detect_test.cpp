/*
 * Checks how a sheet's rows are divided into one table and loose cells. Detection looks for a
 * header row with enough data beneath it, records where header, data and columns lie, and lists
 * filled cells outside that area as loose. Tests mostly hand rows to detectTable through a helper
 * and read the result from the sheet; buildTable and looksNumeric are also called directly.
 */
#include "tabular/detect.h"

#include <gtest/gtest.h>

namespace velisk::tabular {
namespace {

// detectTable writes its result into the sheet, so the sheet is built, changed in place and
// returned.
Sheet Detect(std::vector<Row> rows) {
  Sheet s;
  s.Name = "S";
  s.Rows = std::move(rows);
  detectTable(s);
  return s;
}

// Puts the given number of empty rows before the header, so "first" is also the header's row
// index.
std::vector<Row> People(int data_rows, int first = 0) {
  std::vector<Row> rows(static_cast<size_t>(first));
  rows.push_back({"Name", "Email", "City"});
  for (int i = 0; i < data_rows; ++i) {
    rows.push_back({"P" + std::to_string(i), "p" + std::to_string(i) + "@x.org", "Lund"});
  }
  return rows;
}

TEST(DetectTable, HeaderPositionAndDataRowCount) {
  struct Case {
    const char* what;
    std::vector<Row> rows;
    bool table;
    int64_t header;
  } cases[] = {
      {"three data rows", People(3), true, 0},
      {"two data rows", People(2), false, 0},
      {"header in row 29", People(5, 29), true, 29},
      {"header in row 30", People(5, 30), false, 0},
  };
  for (auto& c : cases) {
    // The rows are copied, not moved, because the loose cells are counted against them below.
    Sheet s = Detect(c.rows);
    EXPECT_EQ(s.Table.has_value(), c.table) << c.what;
    if (c.table && s.Table) {
      EXPECT_EQ(s.Table->HeaderRow, c.header) << c.what;
      EXPECT_EQ(s.Table->FirstDataRow, c.header + 1);
      EXPECT_EQ(s.Table->RowCount, s.Table->LastDataRow - s.Table->HeaderRow);
    }
    // Without a table each filled cell must turn up as loose, so no text is lost. Adding up row
    // sizes works because these rows hold no blank cells.
    if (!c.table) {
      size_t filled = 0;
      for (const Row& r : c.rows) filled += r.size();
      EXPECT_EQ(s.LooseCells.size(), filled) << c.what;
    }
  }
}

TEST(DetectTable, FormsAreAllLoose) {
  std::vector<Row> rows = {{"Name:", "Ana"}, {"City:", "Lund"}, {"x", "y", "z"}, {"1", "2", "3"}};
  Sheet s = Detect(rows);
  EXPECT_FALSE(s.Table);
  // 2 + 2 + 3 + 3 cells: the three-column rows at the end are too few to make a table of their
  // own.
  EXPECT_EQ(s.LooseCells.size(), 10u);
}

TEST(DetectTable, HeaderNamesAndLooseCellsAround) {
  std::vector<Row> rows = {
      {"Report"},
      {},
      {"", "Name", "Mail", "", "Town"},
      {"x", "a", "b", "c", "d"},
      {"", "a", "b", "c", "d"},
      {"", "a", "b", "c", "d", "", "far"},
      {},
      {"", "Total", "", "", "", "9"},
  };
  Sheet s = Detect(rows);
  ASSERT_TRUE(s.Table);
  EXPECT_EQ(s.Table->HeaderRow, 2);
  EXPECT_EQ(s.Table->LastDataRow, 5);
  EXPECT_EQ(s.Table->ColStart, 1);
  // The made-up name counts columns within the table from 1: the blank header is the table's third
  // column but column 3 of the sheet, counted from 0, only because the table starts at 1.
  EXPECT_EQ(s.Table->Columns, (std::vector<std::string>{"Name", "Mail", "col_3", "Town"}));
  // Loose cells come row by row, then by column, with blanks left out. A data row can have some:
  // "x" lies left of the table and "far" right of it. The Total row comes after an empty row, so
  // it is not data.
  std::vector<CellRef> want = {
      {0, 0, "Report"}, {3, 0, "x"}, {5, 6, "far"}, {7, 1, "Total"}, {7, 5, "9"}};
  EXPECT_EQ(s.LooseCells, want);
}

TEST(BuildTable, RepeatedAndBlankHeaderNames) {
  Sheet s;
  s.Rows = {{"Name", "name", " ", "NAME"}, {"a", "b", "c", "d"}};
  // Five columns are asked for but the header has four cells, so the fifth gets a made-up name.
  // Repeats are found without regard to case, and each keeps its own spelling before the number.
  buildTable(s, 0, 1, 0, 5);
  EXPECT_EQ(s.Table->Columns,
            (std::vector<std::string>{"Name", "name#2", "col_3", "NAME#3", "col_5"}));
}

TEST(DetectTable, NumericHeadersAreSkipped) {
  std::vector<Row> years = {
      {"2021", "2022", "2023"}, {"a", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c"}};
  Sheet s = Detect(years);
  ASSERT_TRUE(s.Table);
  // A row of years reads as data, so the first row of text becomes the header, leaving three data
  // rows, just enough.
  EXPECT_EQ(s.Table->HeaderRow, 1);
}

TEST(DetectTable, AtMostAFifthOfTheRowsMaySpillRight) {
  // Header A, B; a data row spills when it ends two or more cells right of B.
  struct Case {
    int spilling;
    size_t spill_at;
    bool table;
  } cases[] = {{1, 4, true}, {2, 4, false}, {5, 3, true}};
  // With the extra cell in column 4, one row of five is allowed and two are not. In column 3 even
  // all five leave the table standing.
  for (const Case& c : cases) {
    std::vector<Row> rows = {{"A", "B"}};
    for (int i = 0; i < 5; ++i) {
      Row r = {"1", "2"};
      if (i < c.spilling) {
        // Fills the gap before the far cell with empty cells.
        r.resize(c.spill_at + 1);
        r[c.spill_at] = "x";
      }
      rows.push_back(r);
    }
    EXPECT_EQ(Detect(rows).Table.has_value(), c.table) << c.spilling << " at " << c.spill_at;
  }
}

TEST(DetectTable, OneColumnAndEmptySheets) {
  Sheet one = Detect({{"Names"}, {"Ana"}, {"Bo"}, {"Cy"}});
  ASSERT_TRUE(one.Table);
  EXPECT_EQ(one.Table->Columns, std::vector<std::string>{"Names"});
  Sheet empty = Detect({});
  EXPECT_FALSE(empty.Table);
  EXPECT_TRUE(empty.LooseCells.empty());
}

TEST(LooksNumeric, AmountsDatesAndText) {
  for (const char* yes : {"1,234.50 €", "$5", "12%", "1 000", "2024-01-31", "31/12/24", "-1e5",
                          "0x1p-2", "Inf", "nan", ".5", " 7 "}) {
    // Currency signs, percent, digit grouping and plain dates count as numeric, as do the hex, Inf
    // and nan forms of floating-point text.
    EXPECT_TRUE(looksNumeric(yes)) << yes;
  }
  for (const char* no : {"12a", "N/A", "2024-01-31T10:00", "", "€", "1e400", "12-3"}) {
    // 1e400 is too large for a double and so counts as text. A date with a time and a currency
    // sign without digits are text too.
    EXPECT_FALSE(looksNumeric(no)) << no;
  }
}

}  // namespace
}  // namespace velisk::tabular
