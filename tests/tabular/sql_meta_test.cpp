/*
 * Checks how replacement texts are written back into a dump so that reading it gives the same text
 * again. EncodeSQLValue serves table cells and chooses between a bare number, a literal in the
 * dump's dialect and COPY escapes; EncodeLooseValue serves comments and the literals outside
 * tables. The last encoder test joins them to the parser: SpanFor gives the byte range, the
 * encoded value is spliced in, and parseSQLBytes reads the result.
 */
#include "tabular/sql_meta.h"

#include <gtest/gtest.h>

#include "tabular/sql_dump.h"

namespace velisk::tabular {
namespace {

const sqlSpan kText{0, 0, 's'};
const sqlSpan kNumber{0, 0, 'n'};

// For PostgreSQL a line break or tab calls for an E literal, whereas MySQL escapes within plain
// quotes and leaves a carriage return or tab as it is. The span's kind matters as well as the
// value: 42 is quoted in a text span.
TEST(EncodeSQLValue, ByDialectAndKind) {
  SQLMeta pg, my;
  my.MySQL = true;
  struct Case {
    const SQLMeta* meta;
    sqlSpan span;
    std::string v, want;
  } cases[] = {
      {&pg, kText, "O'Brien", "'O''Brien'"},
      {&pg, kText, "a\nb", "E'a\\nb'"},
      {&pg, kText, "t\tb\\c'\r", "E't\\tb\\\\c''\\r'"},
      {&my, kText, "O'Brien", "'O\\'Brien'"},
      {&my, kText, "a\nb\\", "'a\\nb\\\\'"},
      {&my, kText, "cr\r tab\t", "'cr\r tab\t'"},
      {&pg, kNumber, "-12.5e3", "-12.5e3"},
      {&pg, kNumber, ".5", ".5"},
      {&pg, kNumber, "Ana", "'Ana'"},
      {&pg, kNumber, "", "''"},
      {&pg, kText, "42", "'42'"},
      // Only real numeric literals stay bare: these would start a comment or break the tuple.
      {&pg, kNumber, "--5", "'--5'"},
      {&pg, kNumber, "1--2", "'1--2'"},
      {&pg, kNumber, "e", "'e'"},
      {&pg, kNumber, "-", "'-'"},
      {&pg, kNumber, ".", "'.'"},
      {&pg, kNumber, "1e", "'1e'"},
      {&my, kNumber, "1.2.3", "'1.2.3'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.meta->EncodeSQLValue(c.span, c.v), c.want)
        << c.v << (c.meta->MySQL ? " mysql" : " pg");
  }
}

TEST(EncodeSQLValue, CopyFieldsAreEscapedAndNeverQuoted) {
  SQLMeta pg;
  sqlSpan copy{0, 0, 's', true};
  // COPY data has no quotes. A raw tab would end the field and a line break the row, so these and
  // the backslash are escaped, and an apostrophe needs nothing.
  EXPECT_EQ(pg.EncodeSQLValue(copy, "a\tb\nc\\d\re"), "a\\tb\\nc\\\\d\\re");
  sqlSpan copy_number{0, 0, 'n', true};
  EXPECT_EQ(pg.EncodeSQLValue(copy_number, "Ana O'Brien"), "Ana O'Brien");
}

TEST(EncodeLooseValue, CommentsStayComments) {
  SQLMeta m;
  sqlSpan line{0, 0, 's', false, true, false};
  sqlSpan block{0, 0, 's', false, true, true};
  // A line break would end the -- comment and leave the rest to run as SQL, so CR and LF each
  // become a space.
  EXPECT_EQ(m.EncodeLooseValue(line, "two\nlines\r\n"), "two lines  ");
  struct Case {
    std::string v, want;
  } cases[] = {
      {"a */ b", "a * / b"},
      {"a /* b", "a / * b"},
      {"*/*/", "* / * / "},
      {"ends /", "ends / "},
      {"!40101 DROP", " !40101 DROP"},
      {"M!100000 x", " M!100000 x"},
      {"+hint", " +hint"},
      {"x\ny", "x y"},
  };
  for (const Case& c : cases) EXPECT_EQ(m.EncodeLooseValue(block, c.v), c.want) << c.v;
  EXPECT_EQ(m.EncodeLooseValue(kText, "it's"), "'it''s'");
}

// A replacement written through the encoder reads back as itself.
TEST(EncodeSQLValue, ReadsBackAsTheReplacement) {
  const std::vector<std::string> values = {"O'Brien",  "a\nb",   "C:\\x\\", "t\tu",
                                           "1e5",      "",       "\\'",     "'",
                                           "Zoë 東京", "cr\r\n", "`tick`",  "-- x"};
  for (const char* head :
       {"-- MySQL dump\nINSERT INTO `t` VALUES (1, 'x');", "INSERT INTO t VALUES (1, 'x');",
        "COPY t (a, b) FROM stdin;\n1\tx\n\\.\n"}) {
    auto doc = parseSQLBytes(head);
    ASSERT_TRUE(doc);
    std::string sql = head;
    auto span = doc->SQL->SpanFor(doc->Sheets[0].Name, 0, 1);
    ASSERT_TRUE(span);
    for (const std::string& v : values) {
      std::string out =
          sql.substr(0, span->Start) + doc->SQL->EncodeSQLValue(*span, v) + sql.substr(span->End);
      auto again = parseSQLBytes(out);
      ASSERT_TRUE(again) << out;
      EXPECT_EQ(again->Sheets[0].Rows[1][1], v) << out;
      // Header and one data row: the value did not break out of its tuple or line.
      EXPECT_EQ(again->Sheets[0].Rows.size(), 2u) << out;
    }
  }
}

TEST(SpanFor, OutOfRange) {
  SQLMeta m;
  m.TableSpans["t"] = {{kText, kNumber}};
  EXPECT_TRUE(m.SpanFor("t", 0, 1));
  EXPECT_FALSE(m.SpanFor("t", 1, 0));
  EXPECT_FALSE(m.SpanFor("t", 0, -1));
  EXPECT_FALSE(m.SpanFor("t", 0, 2));
  EXPECT_FALSE(m.SpanFor("u", 0, 0));
  for (char k : {'b', '0', 'f'}) EXPECT_FALSE(Replaceable(sqlSpan{0, 0, k}));
}

}  // namespace
}  // namespace velisk::tabular
