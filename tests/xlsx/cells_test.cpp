/*
 * Pins down three kinds of text handling: cell names and references, the shifting of references
 * inside formulas, and the escaping of cell text. Positions are zero-based while written rows
 * count from 1, so column 0 and row 0 give A1.
 */
#include <gtest/gtest.h>

#include "xlsx/cell_ref.h"
#include "xlsx/sheet_scan.h"
#include "xlsx/workbook.h"

namespace velisk::xlsx {
namespace {

TEST(CellRef, NamesAndParsing) {
  EXPECT_EQ(*CellName(0, 0), "A1");
  EXPECT_EQ(*CellName(25, 9), "Z10");
  EXPECT_EQ(*CellName(26, 0), "AA1");
  EXPECT_EQ(*CellName(16383, 1048575), "XFD1048576");
  EXPECT_EQ(CellName(16384, 0).error().message(), "cell name 16384,0: out of range");
  EXPECT_FALSE(CellName(0, -1));
  auto r = ParseCellRef("$GJH$2");
  ASSERT_TRUE(r);
  // Letters count in base 26 without a zero digit: G, J, H give 7*676 + 10*26 + 8 = 5000,
  // zero-based 4999.
  EXPECT_EQ(r->pos.col, 4999u);
  EXPECT_EQ(r->pos.row, 1u);
  // XFE1 and A1048577 lie one past the last column and the last row.
  for (const char* bad : {"", "1A", "XFE1", "A0", "A1048577", "ABCD1", "A1x"}) {
    EXPECT_FALSE(ParseCellRef(bad)) << bad;
  }
}

TEST(ShiftFormula, MovesRelativeReferencesOnly) {
  struct Case {
    const char* f;
    int64_t dr, dc;
    const char* want;
  } cases[] = {
      {"A1*2", 1, 0, "A2*2"},
      {"SUM($A$1:B2)+C$3", 2, 1, "SUM($A$1:C4)+D$3"},
      {"Sheet2!A1&\"B1\"", 1, 1, "Sheet2!B2&\"B1\""},
      {"'My Sheet'!A1+LOG10(A1)", 0, 1, "'My Sheet'!B1+LOG10(B1)"},
      {"SUM(A:A)+SUM(1:1)", 1, 1, "SUM(B:B)+SUM(2:2)"},
      {"A1-1", -1, 0, "#REF!-1"},
      {"Table1[Col A]+A1", 1, 0, "Table1[Col A]+A2"},
  };
  // Row 1 moved by -1 has no cell left, hence #REF!, while LOG10 before a parenthesis is a
  // function name and stays.
  for (const Case& c : cases) EXPECT_EQ(ShiftFormula(c.f, c.dr, c.dc), c.want) << c.f;
}

TEST(CellText, EscapesRoundTrip) {
  for (std::string s :
       {std::string("plain"),
        std::string("a\x01"
                    "b"),
        std::string("_x0041_ literal"), std::string("<&>\"'"), std::string("tab\tnl\n")}) {
    std::string enc = EncodeCellText(s);
    EXPECT_EQ(enc.find('\x01'), std::string::npos);
    // What the XML layer would decode, then the spreadsheet escapes.
    std::string xml = enc;
    // The ampersand goes last; decoded first, it would turn an escaped literal entity into one
    // that a later step decodes again.
    for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
      for (size_t at; (at = xml.find(from)) != std::string::npos;)
        xml.replace(at, std::string(from).size(), to);
    }
    EXPECT_EQ(DecodeEscapes(xml), s);
  }
}

}  // namespace
}  // namespace velisk::xlsx
