/*
 * Checks reading CSV from text, from bytes and from files. The lowest level splits text into
 * records by a given delimiter, and the sniffer guesses that delimiter. Parsing a file adds the
 * byte order mark, line-end style, table detection and the refusal of broken quoting. The record
 * reader is more lenient than the file parser, so the same input can pass in one and fail in the
 * other.
 */
#include "tabular/csv.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"

namespace velisk::tabular {
namespace {

TEST(CSVRecords, QuotingLineEndsAndRaggedRows) {
  struct Case {
    const char* what;
    std::string in;
    std::vector<Row> want;
  } cases[] = {
      {"quoted comma and doubled quote", "a,\"b,\"\"c\"\"\",d\n", {{"a", "b,\"c\"", "d"}}},
      {"CRLF inside quotes", "\"x\r\ny\",z\r\n1,2\r\n", {{"x\ny", "z"}, {"1", "2"}}},
      {"lazy quote inside a quoted field", "\"ab\"c\",d\n", {{"ab\"c", "d"}}},
      {"bare quote in a field", "a\"b,c\n", {{"a\"b", "c"}}},
      {"unterminated quote runs to the end",
       "a,\"open\nrest,of\nfile",
       {{"a", "open\nrest,of\nfile"}}},
      {"empty lines disappear", "a\n\n\r\nb\n", {{"a"}, {"b"}}},
      {"ragged rows and leading blanks", "a,b,c\n d\n,\n", {{"a", "b", "c"}, {" d"}, {"", ""}}},
      {"last line without LF, trailing CR", "a,b\r", {{"a", "b"}}},
      {"lone CR is a character", "a\rb,c\n", {{"a\rb", "c"}}},
  };
  // Rows keep their own length and leading blanks, but lines without any text disappear, so a
  // row's index is not its line number. A line end inside quotes becomes a plain LF, and a CR is
  // dropped only before an LF or at the very end.
  for (const Case& c : cases) EXPECT_EQ(readCSVRecords(c.in, ','), c.want) << c.what;
}

// A field past the limit stops the reader there, quoted or bare, wherever it
// starts; one at the limit is read.
TEST(CSVRecords, AFieldOverTheLimitIsRefused) {
  // 100 MiB, far over the limit of 16 MiB (16777216 bytes).
  constexpr size_t kField = 100u << 20;
  struct Case {
    const char* what;
    std::string head, tail;  // around one field of kField bytes
    std::string where;
  } cases[] = {
      {"bare, alone", "", "", "line 1 (byte 0)"},
      {"quoted, after a record", "a,b\n1,\"", "\"\n", "line 2 (byte 6)"},
  };
  for (Case& c : cases) {
    std::string in = std::move(c.head);
    in.append(kField, 'x');
    in += c.tail;
    // The text is moved in, which spares a second copy of 100 MiB.
    auto doc = parseCSVBytes(std::move(in), false);
    ASSERT_FALSE(doc) << c.what;
    EXPECT_EQ(doc.error().message(),
              "csv: the field at " + c.where + " is over the limit of 16777216 bytes")
        << c.what;
  }
  // Exactly at the limit the field is still read, so the comparison must stay a strict "greater
  // than".
  auto rows = readCSVRecords("a," + std::string(kMaxFieldBytes, 'y'), ',');
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(rows->at(0).at(1).size(), kMaxFieldBytes);
}

TEST(SniffDelimiter, ModesAndTies) {
  struct Case {
    const char* what;
    std::string in;
    char32_t want;
  } cases[] = {
      {"semicolons", "a;b;c\n1;2;3\n", ';'},
      {"tabs", "a\tb\n1\t2\n", '\t'},
      {"pipes", "a|b\n1|2\n", '|'},
      // Every line has one comma and two semicolons: both modes occur on two lines, the tie
      // goes to the comma.
      {"tie goes to the comma", "a,b;c;d\n1,2;3;4\n", ','},
      // The semicolon's mode occurs on more lines.
      {"semicolon on more lines", "a;b,c\n1;2\n3;4\n", ';'},
      {"one column", "a\nb\nc\n", ','},
      {"blank only", "\n  \n\r\n", ','},
      {"empty", "", ','},
  };
  // For each candidate the most frequent count per line is found, and the number of lines showing
  // it decides, not how large the count is. Text without any delimiter gives a comma, so a
  // one-column file still parses.
  for (const Case& c : cases) EXPECT_EQ(sniffDelimiter(c.in), c.want) << c.what;
}

// Gives each test a directory of its own and removes it with its contents afterwards, so file
// names can repeat between tests.
class CSVFile : public ::testing::Test {
 protected:
  // The name matters as well as the data, since the parser looks at its extension.
  std::string Write(const std::string& name, const std::string& data) {
    std::string path = dir_ + "/" + name;
    EXPECT_TRUE(base::WriteFileAtomic(path, data));
    return path;
  }
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/velisk-csv-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(CSVFile, LayoutIsRecorded) {
  // Three data rows are the least that count as a table, so with one fewer the Table check below
  // would fail. RowCount leaves out the header.
  auto doc =
      parseCSV(Write("a.csv", "\xEF\xBB\xBFname;city\r\nAna;Lund\r\nBo;Oslo\r\nCy;Rome\r\n"));
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_TRUE(doc->CSV);
  EXPECT_TRUE(doc->CSV->HasBOM);
  EXPECT_TRUE(doc->CSV->CRLF);
  EXPECT_EQ(doc->CSV->Comma, U';');
  EXPECT_FALSE(doc->SQL);
  ASSERT_EQ(doc->Sheets.size(), 1u);
  EXPECT_EQ(doc->Sheets[0].Name, "");
  // The mark is recorded and removed; left in, it would be part of the first header and "name"
  // would not match.
  EXPECT_EQ(doc->Sheets[0].Rows[0], (Row{"name", "city"}));
  ASSERT_TRUE(doc->Sheets[0].Table);
  EXPECT_EQ(doc->Sheets[0].Table->RowCount, 3);
}

TEST_F(CSVFile, TsvInCapitalsIsTabSeparatedAndOneQuotedCRLFSetsCRLF) {
  // The only CRLF sits inside a quoted cell. It sets the flag for the file, although the cell
  // itself holds a plain LF afterwards. The commas stay in the text because the extension decides
  // the delimiter.
  auto doc = parseCSV(Write("b.TSV", "a,b,c\tx\n\"q\r\nr\"\ty\n"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->CSV->Comma, U'\t');
  EXPECT_TRUE(doc->CSV->CRLF);
  EXPECT_FALSE(doc->CSV->HasBOM);
  EXPECT_EQ(doc->Sheets[0].Rows, (std::vector<Row>{{"a,b,c", "x"}, {"q\nr", "y"}}));
}

TEST_F(CSVFile, EmptyFileAndReadError) {
  auto doc = parseCSV(Write("e.csv", ""));
  ASSERT_TRUE(doc);
  // An empty file still yields one sheet, without rows or a table, so callers can use the first
  // sheet.
  EXPECT_TRUE(doc->Sheets[0].Rows.empty());
  EXPECT_FALSE(doc->Sheets[0].Table);
  auto missing = parseCSV(dir_ + "/missing.csv");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("missing.csv"), std::string::npos);
}

// Quoting that breaks half-way through a file would swallow every later
// row into one cell: the file is refused with the line of the open quote.
TEST_F(CSVFile, AQuoteLeftOpenOverLineEndsIsRefusedWithItsLine) {
  auto broken = parseCSV(Write("q.csv", "id,note\n1,ok\n2,\"broken\n3,rest\n4,more\n"));
  ASSERT_FALSE(broken);
  // The line is that of the opening quote, not the end of the file where the reader finds out.
  EXPECT_EQ(broken.error().message(), "line 3: quoted field is never closed");
  // With no line end after the open quote no later row can be lost, so this one is accepted and
  // the cell runs to the end. readCSVRecords accepts the case with line ends too.
  auto last = parseCSV(Write("l.csv", "id,note\n1,\"open at the end"));
  ASSERT_TRUE(last) << last.error().message();
  EXPECT_EQ(last->Sheets[0].Rows.back(), (Row{"1", "open at the end"}));
}

}  // namespace
}  // namespace velisk::tabular
