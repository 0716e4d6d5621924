/*
 * Feeds small SQL dumps to parseSQLBytes and checks both what it read and where it read it. The
 * Doc carries the cells in Sheets, with the header in row 0, and the byte ranges they came from in
 * SQL->TableSpans; comments and literals outside table rows go to the sheet "(sql)" and to
 * SQL->Loose. Replacements are cut into the input by these ranges, so ExpectSoundSpans runs on
 * well-formed, malformed and random dumps alike. Kinds and LooseTexts flatten the two halves into
 * values that are easy to compare.
 */
#include "tabular/sql_dump.h"

#include <gtest/gtest.h>

namespace velisk::tabular {
namespace {

// The error text is streamed only when the check fails, so error() is not called on a good result.
Doc Parse(std::string_view sql) {
  auto doc = parseSQLBytes(sql);
  EXPECT_TRUE(doc) << doc.error().message();
  return doc ? std::move(*doc) : Doc{};
}

// Gives one letter per cell and a bar between rows, so "nsb|ns0" is two rows of three cells: n is
// a number, s a text, b binary data, 0 a NULL or a value the tuple lacks, and f an expression or
// keyword.
std::string Kinds(const Doc& doc, const std::string& sheet) {
  std::string out;
  for (const auto& row : doc.SQL->TableSpans.at(sheet)) {
    if (!out.empty()) out += "|";
    for (const sqlSpan& s : row) out += s.Kind;
  }
  return out;
}

// The "(sql)" sheet has no header row, so its rows are read from the first one on. A dump without
// loose texts has no such sheet and gives an empty list.
std::vector<std::string> LooseTexts(const Doc& doc) {
  std::vector<std::string> out;
  if (const Sheet* s = SheetByName(doc, "(sql)")) {
    for (const Row& r : s->Rows) out.push_back(r[0]);
  }
  return out;
}

// Every span lies in the input and no two replaceable spans overlap.
void ExpectSoundSpans(const Doc& doc, std::string_view in) {
  std::vector<std::pair<int64_t, int64_t>> spans;
  auto add = [&](const sqlSpan& s) {
    EXPECT_LE(0, s.Start);
    EXPECT_LE(s.Start, s.End);
    EXPECT_LE(s.End, static_cast<int64_t>(in.size()));
    // An expression span may contain loose literals, as CONCAT('Cy', ...) does, so spans that are
    // not replaced stay out of the overlap check.
    if (Replaceable(s)) spans.emplace_back(s.Start, s.End);
  };
  for (const auto& [name, rows] : doc.SQL->TableSpans)
    for (const auto& row : rows)
      for (const sqlSpan& s : row) add(s);
  for (const sqlSpan& s : doc.SQL->Loose) add(s);
  // Once sorted by start, comparing neighbours is enough to find any overlap. End is exclusive, so
  // two spans may touch.
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i) {
    EXPECT_GE(spans[i].first, spans[i - 1].second) << "overlap at " << spans[i].first;
  }
}

TEST(SQLDump, TheMySQLExample) {
  std::string sql =
      "-- MySQL dump\nCREATE TABLE `users` (\n  `id` int,\n  `name` varchar(50),\n"
      "  `photo` blob,\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB;\n"
      "INSERT INTO `users` VALUES (1,'Ada',0x89AB),(2,'Bob',NULL);\n";
  Doc doc = Parse(sql);
  // The second sheet is "(sql)", which holds the comment line.
  ASSERT_EQ(doc.Sheets.size(), 2u);
  EXPECT_EQ(doc.Sheets[0].Name, "users");
  // The header comes from CREATE TABLE, where PRIMARY KEY is not a column. Binary data and NULL
  // both read as an empty cell; the kinds below tell them apart.
  EXPECT_EQ(doc.Sheets[0].Rows,
            (std::vector<Row>{{"id", "name", "photo"}, {"1", "Ada", ""}, {"2", "Bob", ""}}));
  ASSERT_TRUE(doc.Sheets[0].Table);
  EXPECT_EQ(doc.Sheets[0].Table->RowCount, 2);
  EXPECT_EQ(Kinds(doc, "users"), "nsb|ns0");
  EXPECT_EQ(LooseTexts(doc), std::vector<std::string>{"MySQL dump"});
  EXPECT_TRUE(doc.SQL->MySQL);
  // SpanFor counts data rows from 0, so its row 0 is Rows[1]. The range takes in the quotes, since
  // a replacement brings its own.
  auto span = doc.SQL->SpanFor("users", 0, 1);
  ASSERT_TRUE(span);
  EXPECT_EQ(sql.substr(span->Start, span->End - span->Start), "'Ada'");
  ExpectSoundSpans(doc, sql);
}

// A header line naming the server decides, whatever follows it. Without one, a backtick, a
// conditional comment or an ENGINE clause marks MySQL, but signs inside literals, comments or COPY
// data do not count; with no sign at all the answer is false.
TEST(SQLDump, Dialect) {
  struct Case {
    const char* what;
    std::string sql;
    bool mysql;
  } cases[] = {
      {"backtick", "INSERT INTO `t` VALUES ('x');", true},
      {"conditional comment", "/*!40101 SET NAMES utf8 */;", true},
      {"engine", "CREATE TABLE t (a int) engine = InnoDB;", true},
      {"nothing", "INSERT INTO t VALUES ('x');", false},
      {"backtick in PostgreSQL data", "INSERT INTO t VALUES ('has `tick`');", false},
      {"backtick in a comment", "-- a `b`\nINSERT INTO t VALUES (1);", false},
      {"PostgreSQL header wins", "-- PostgreSQL database dump\nINSERT INTO t VALUES ('a'), (`b`);",
       false},
      {"MySQL header wins", "-- MariaDB dump 10.19\nINSERT INTO t VALUES ('a');", true},
      {"COPY from stdin", "COPY t (a) FROM stdin;\n`x`\n\\.\n", false},
      // Read with backslash escapes this hides the backtick; read without them it does not.
      {"a sign inside a literal either way", "INSERT INTO t VALUES ('C:\\', '`x`');", false},
  };
  for (const Case& c : cases) EXPECT_EQ(looksMySQL(c.sql), c.mysql) << c.what;
}

TEST(SQLDump, BackslashesFollowTheDialect) {
  // In MySQL a backslash escapes the quote after it, so 'It\'s' is one literal.
  Doc my = Parse("INSERT INTO `t` VALUES ('It\\'s', 'a''b');");
  EXPECT_EQ(my.Sheets[0].Rows[1], (Row{"It's", "a'b"}));
  // In a plain PostgreSQL literal the backslash is an ordinary character, so 'C:\' ends at its
  // second quote; the E prefix turns escapes on. Reading this line by the MySQL rule would run
  // past the end of the first value.
  Doc pg = Parse("INSERT INTO t VALUES ('C:\\', 'a''b', E'x\\ty');");
  EXPECT_EQ(pg.Sheets[0].Rows[1], (Row{"C:\\", "a'b", "x\ty"}));
}

TEST(SQLDump, RowsAccumulateAndFollowColumnLists) {
  Doc doc = Parse(
      "CREATE TABLE t (id int, name text, \"key\" text, PRIMARY KEY (id));\n"
      "INSERT INTO t VALUES (1, 'a'), (2, 'b');\n"
      "UPDATE x SET name = 'Eve';\n"
      "INSERT INTO t (name, nope, id) VALUES ('c', 'z', 3);\n"
      "INSERT INTO t VALUES (4, 'd', 'extra');\n");
  const Sheet& t = doc.Sheets[0];
  EXPECT_EQ(t.Rows[0], (Row{"id", "name"}));
  // Rows from separate INSERTs gather in one sheet. The list (name, nope, id) is put into table
  // order, so ('c', 'z', 3) becomes 3, c, and the value for nope, which the table does not have,
  // gets no cell.
  EXPECT_EQ(t.Rows,
            (std::vector<Row>{{"id", "name"}, {"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}}));
  EXPECT_EQ(LooseTexts(doc), std::vector<std::string>{"Eve"});

  // Without a CREATE TABLE or a column list the names are made up from the width of the tuple. The
  // short tuple (4) is filled up with an empty cell of kind 0, which keeps the rows equally wide.
  Doc bare = Parse("INSERT INTO u VALUES (1, 'a'), (2, 'b');\nINSERT INTO u VALUES (3, 'c'), (4);");
  EXPECT_EQ(bare.Sheets[0].Rows[0], (Row{"col1", "col2"}));
  EXPECT_EQ(bare.Sheets[0].Rows.size(), 5u);
  EXPECT_EQ(Kinds(bare, "u"), "ns|ns|ns|n0");
}

TEST(SQLDump, ValueKinds) {
  // Length and form decide whether a literal is text: 200 letters Q stay text while 300 count as
  // binary, and so do the 2049 letters a, the data: URI and the \x string. The empty literal is
  // still text, not NULL.
  std::string big(2049, 'a');
  std::string b64(300, 'Q'), short64(200, 'Q');
  std::string sql =
      "INSERT INTO t VALUES (X'41', b'01', 0xff, NULL, null, -1.5e+3, NOW(), TRUE, "
      "DEFAULT, '" +
      big + "', '" + b64 + "', '" + short64 +
      "', 'data:image/png;base64,AAAA', '\\x0011223344556677889900', '');";
  Doc doc = Parse(sql);
  EXPECT_EQ(Kinds(doc, "t"), "bbb00nfffbbsbbs");
  const Row& r = doc.Sheets[0].Rows[1];
  EXPECT_EQ(r[5], "-1.5e+3");
  EXPECT_EQ(r[6], "NOW()");
  // A literal judged binary leaves an empty cell, so its content does not show up as text.
  EXPECT_EQ(r[9], "");
  ExpectSoundSpans(doc, sql);
}

TEST(SQLDump, BinaryColumnsHideTheirValues) {
  Doc doc = Parse(
      "CREATE TABLE t (id int, photo bytea, data longblob, other text);\n"
      "INSERT INTO t VALUES (1, 'abc', 42, 'keep');");
  // The declared type wins over the look of the value: 'abc' in a bytea column and 42 in a
  // longblob column are both binary.
  EXPECT_EQ(doc.Sheets[0].Rows[1], (Row{"1", "", "", "keep"}));
  EXPECT_EQ(Kinds(doc, "t"), "nbbs");
}

// The declared type of each column, from CREATE TABLE as the dump tools
// write it, by table column whatever order the rows list them in.
TEST(SQLDump, ColumnTypesComeFromCreateTable) {
  std::vector<SQLKind> kinds;
  // Asking for more columns than the table declares is allowed, and the tests use it to see that
  // the extra ones come back as Other.
  auto kindsOf = [&](const Doc& doc, const std::string& sheet, int n) {
    kinds.clear();
    for (int c = 0; c < n; ++c) kinds.push_back(doc.SQL->TypeFor(sheet, c).Kind);
    return kinds;
  };
  Doc pg = Parse(
      "-- PostgreSQL database dump\n"
      "CREATE TABLE public.members (\n"
      "    id integer NOT NULL,\n"
      "    born date,\n"
      "    seen timestamp(0) without time zone DEFAULT now(),\n"
      "    CONSTRAINT born_ok CHECK ((born > '1900-01-01'::date)),\n"
      "    code character varying(8) COLLATE pg_catalog.\"default\",\n"
      "    tags text[]\n"
      ");\n"
      "COPY public.members (code, id, born, seen, tags) FROM stdin;\n"
      "AB\t1\t1978-04-12\t2020-01-01 10:00:00\t{}\n"
      "\\.\n");
  EXPECT_EQ(pg.Sheets[0].Rows[0], (Row{"id", "born", "seen", "code", "tags"}));
  // The types follow CREATE TABLE, not the COPY list, which starts with code. The CONSTRAINT line
  // takes no index, so code is column 3; the array column is Other, and index 5 lies past the end.
  EXPECT_EQ(kindsOf(pg, "public.members", 6),
            (std::vector<SQLKind>{SQLKind::Integer, SQLKind::Date, SQLKind::Timestamp,
                                  SQLKind::Text, SQLKind::Other, SQLKind::Other}));
  EXPECT_EQ(pg.SQL->TypeFor("public.members", 3).Length, 8);
  // born is the third field of the COPY line but column 1 of the table, so the cells are reordered
  // too.
  EXPECT_EQ(pg.Sheets[0].Rows[1][1], "1978-04-12");

  Doc my = Parse(
      "CREATE TABLE `m` (\n"
      "  `id` int(11) unsigned NOT NULL AUTO_INCREMENT,\n"
      "  `ok` tinyint(1) DEFAULT NULL,\n"
      "  `amount` decimal(8,2) NOT NULL DEFAULT '0.00',\n"
      "  PRIMARY KEY (`id`),\n"
      "  KEY `ok` (`ok`)\n"
      ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;\n"
      "INSERT INTO `m` VALUES (1,1,'12.50');\n"
      "INSERT INTO `untyped` VALUES ('x');\n");
  EXPECT_EQ(kindsOf(my, "m", 3),
            (std::vector<SQLKind>{SQLKind::Integer, SQLKind::Integer, SQLKind::Decimal}));
  EXPECT_TRUE(my.SQL->TypeFor("m", 0).Unsigned);
  EXPECT_EQ(my.SQL->TypeFor("m", 2).Scale, 2);
  // A table no CREATE TABLE made, and a column past the declared ones, are untyped.
  EXPECT_EQ(my.SQL->TypeFor("untyped", 0).Kind, SQLKind::Other);
  EXPECT_EQ(my.SQL->TypeFor("m", 3).Kind, SQLKind::Other);
  // The lookup above must answer from a default, without an entry for the untyped table.
  EXPECT_EQ(my.SQL->TableTypes.count("untyped"), 0u);
}

TEST(SQLDump, CopyBlocks) {
  std::string sql =
      "COPY public.users (id, name, note) FROM stdin;\n"
      "1\tAda\tline\\tone\\n\n"
      "2\t\\N\t\n"
      "\\.\n"
      "COPY t2 (a) FROM stdin;\nx\n\ny";
  Doc doc = Parse(sql);
  ASSERT_EQ(doc.Sheets[0].Name, "public.users");
  EXPECT_EQ(doc.Sheets[0].Rows,
            (std::vector<Row>{{"id", "name", "note"}, {"1", "Ada", "line\tone\n"}, {"2", "", ""}}));
  // In COPY data \N is NULL, while an empty field is an empty text that can be replaced.
  EXPECT_EQ(Kinds(doc, "public.users"), "nss|n0s");
  auto span = doc.SQL->SpanFor("public.users", 0, 2);
  ASSERT_TRUE(span && span->Copy);
  // The cell holds the decoded text, but the span covers the bytes as they stand in the dump,
  // escapes included. Copy tells the encoder to escape the new value instead of quoting it.
  EXPECT_EQ(sql.substr(span->Start, span->End - span->Start), "line\\tone\\n");
  // Without its end marker the block runs to the end, an empty line being a row.
  EXPECT_EQ(doc.Sheets[1].Rows, (std::vector<Row>{{"a"}, {"x"}, {""}, {"y"}}));
  ExpectSoundSpans(doc, sql);
}

TEST(SQLDump, CommentsAndDollarQuotes) {
  std::string sql =
      "-- first comment  \n# hash comment\n/*!40101 SET x=1 */;\n/* block text */\n"
      "CREATE FUNCTION f() RETURNS int AS $body$ SELECT 'inside'; -- ; $body$ LANGUAGE sql;\n"
      "INSERT INTO t VALUES (1, /* between */ 'a');\n";
  Doc doc = Parse(sql);
  // The conditional comment is code and the dollar-quoted body is opaque, so neither gives a loose
  // text, and the semicolons in the body do not end the statement. A comment inside a tuple is
  // kept, and the spaces around a comment's text are trimmed.
  EXPECT_EQ(LooseTexts(doc),
            (std::vector<std::string>{"first comment", "hash comment", "block text", "between"}));
  EXPECT_EQ(doc.Sheets[0].Rows[1], (Row{"1", "a"}));
  // Both -- and # comments run to the end of the line, so they are not blocks; the encoder needs
  // the difference to know what would end the comment.
  for (size_t i : {0u, 1u}) EXPECT_FALSE(doc.SQL->Loose[i].Block);
  EXPECT_TRUE(doc.SQL->Loose[2].Block && doc.SQL->Loose[2].Raw);
  ExpectSoundSpans(doc, sql);
}

TEST(SQLDump, FailedStatementsTakeBackWhatTheyAdded) {
  // The second tuple fails after a comment and a first tuple were read; the
  // statement is then read as a generic one, whose literals become loose
  // texts, and nothing is recorded twice.
  std::string sql =
      "INSERT INTO t VALUES (1, /* note */ 'a'), (2, 'b' 'c');\n"
      "INSERT INTO t VALUES (3, 'd');";
  Doc doc = Parse(sql);
  // The tuple (1, 'a') was readable, yet it is withdrawn with its statement. The next INSERT into
  // t then starts the table afresh, as its column names show.
  EXPECT_EQ(doc.Sheets[0].Rows, (std::vector<Row>{{"col1", "col2"}, {"3", "d"}}));
  // The comment is met on both readings of the statement but listed once.
  EXPECT_EQ(LooseTexts(doc), (std::vector<std::string>{"note", "a", "b", "c"}));
  ExpectSoundSpans(doc, sql);
}

TEST(SQLDump, StringsInsideExpressionsAreLooseTexts) {
  std::string sql =
      "INSERT INTO t VALUES (N'Ana', _utf8mb4'Bo', CONCAT('Cy', X'41', 'Di'), _binary'zz');";
  Doc doc = Parse(sql);
  EXPECT_EQ(doc.Sheets[0].Rows[1], (Row{"Ana", "Bo", "CONCAT('Cy', X'41', 'Di')", ""}));
  EXPECT_EQ(Kinds(doc, "t"), "ssfb");
  // X'41' is binary and is left out, while the two plain literals inside the call can be replaced
  // even though the call as a whole cannot.
  EXPECT_EQ(LooseTexts(doc), (std::vector<std::string>{"Cy", "Di"}));
  auto n = doc.SQL->SpanFor("t", 0, 0);
  // The N belongs to the span, so a replacement takes its place as well. The introducer _utf8mb4
  // does not, so it stays in front of the new literal.
  EXPECT_EQ(sql.substr(n->Start, n->End - n->Start), "N'Ana'");
  auto u = doc.SQL->SpanFor("t", 0, 1);
  EXPECT_EQ(sql.substr(u->Start, u->End - u->Start), "'Bo'");
  ExpectSoundSpans(doc, sql);
}

TEST(SQLDump, BadInputNeverBreaksTheResult) {
  struct Case {
    const char* what;
    std::string sql;
  } cases[] = {
      {"unterminated literal in a tuple", "INSERT INTO t VALUES (1, 'open"},
      {"unterminated literal in a generic statement",
       "UPDATE t SET a = 'x'; UPDATE t SET b = 'open"},
      {"unterminated comment", "INSERT INTO t VALUES (1);\n/* runs on"},
      {"unterminated dollar quote", "INSERT INTO t VALUES (1);\nDO $x$ BEGIN 'a';"},
      {"unterminated identifier", "INSERT INTO `t VALUES (1);"},
      {"block comment inside a tuple", "INSERT INTO t VALUES (1 /* x */, 'a');"},
      {"only a meta-command", "\\restrict abc\nINSERT INTO t VALUES (1);"},
  };
  for (const Case& c : cases) {
    // Either outcome is accepted here, a document or an error; what counts is that a document, if
    // there is one, has sound spans.
    auto doc = parseSQLBytes(c.sql);
    if (doc) ExpectSoundSpans(*doc, c.sql);
    SCOPED_TRACE(c.what);
  }
  // Table definitions alone hold no values, so there is nothing to work on and the parse fails.
  auto none = parseSQLBytes("CREATE TABLE t (a int);\nCREATE TABLE u (b int);");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "sql: no statements recognized");
}

// A quote the dump never closes leaves everything after it unread (its
// values would stay in the output as they were): the dump is refused.
TEST(SQLDump, AQuoteNeverClosedIsAnError) {
  struct Case {
    const char* what;
    std::string sql;
    std::string where;
  } cases[] = {
      {"literal in a tuple", "INSERT INTO t VALUES (1, 'Ann');\nINSERT INTO t VALUES (2, 'Bob Roe",
       "line 2 (byte 58)"},
      {"literal in a generic statement", "UPDATE t SET a = 'x';\n\nUPDATE t SET b = 'Bob Roe;",
       "line 3 (byte 40)"},
      {"escaped last quote", "-- MySQL dump\nINSERT INTO `t` VALUES ('Ann\\');",
       "line 2 (byte 38)"},
      {"quoted name", "INSERT INTO t VALUES (1);\nINSERT INTO \"t VALUES ('Bob Roe');",
       "line 2 (byte 38)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = parseSQLBytes(c.sql);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message(), "sql: the quote opened at " + c.where +
                                         " is never closed: the rest of the dump cannot be read");
  }
}

// Dumps glued together from pieces of SQL, cut anywhere: every result keeps
// its spans inside the input, and its replaceable spans apart.
TEST(SQLDump, RandomDumpsKeepSoundSpans) {
  const std::vector<std::string> pieces = {"INSERT INTO `t` VALUES ",
                                           "INSERT INTO t (a, b) VALUES ",
                                           "(1, 'x')",
                                           "(",
                                           ")",
                                           ",",
                                           ";",
                                           "'It\\'s'",
                                           "'a''b'",
                                           "E'\\n'",
                                           "N'n'",
                                           "_utf8'u'",
                                           "X'41'",
                                           "0x1F",
                                           "NULL",
                                           "-1.5e3",
                                           "CONCAT('c', 'd')",
                                           "/* c */",
                                           "/*! c */",
                                           "-- l\n",
                                           "# h\n",
                                           "\n",
                                           " ",
                                           "COPY t (a) FROM stdin;\n",
                                           "1\tA\\tB\n",
                                           "\\.\n",
                                           "$$ ' ; $$",
                                           "$q$",
                                           "CREATE TABLE t (a int, b blob, PRIMARY KEY (a));",
                                           "\"id\"",
                                           "`",
                                           "'",
                                           "\\",
                                           "UPDATE t SET a = 'v';",
                                           "\\restrict k\n"};
  // The seed is fixed, so a failing round comes up again on the next run. The low bits of such a
  // generator repeat after short periods, so the shift keeps the high ones.
  uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>(seed >> 33);
  };
  for (int round = 0; round < 2000; ++round) {
    std::string sql;
    size_t n = 1 + next() % 30;
    for (size_t i = 0; i < n; ++i) sql += pieces[next() % pieces.size()];
    // About one dump in three is cut at a random byte, which may fall inside a literal, an escape
    // or a comment. The + 1 lets the cut keep the full length.
    if (next() % 3 == 0) sql.resize(next() % (sql.size() + 1));
    auto doc = parseSQLBytes(sql);
    // Many glued dumps are not readable, and refusing them is a valid result.
    if (!doc) continue;
    SCOPED_TRACE(sql);
    ExpectSoundSpans(*doc, sql);
    // Stops at the first bad dump, so the log holds one trace rather than thousands.
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(SQLDump, QuotedAndBareNamesAreOneTable) {
  Doc doc = Parse("INSERT INTO `db`.`t` VALUES (1);\nINSERT INTO db.t VALUES (2);");
  ASSERT_EQ(doc.Sheets.size(), 1u);
  // Quotes are dropped from each part of the name, so both spellings give the key db.t and the
  // rows join under one header.
  EXPECT_EQ(doc.Sheets[0].Name, "db.t");
  EXPECT_EQ(doc.Sheets[0].Rows.size(), 3u);
}

}  // namespace
}  // namespace velisk::tabular
