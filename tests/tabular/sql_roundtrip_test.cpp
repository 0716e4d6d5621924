// Dumps made by real MariaDB and PostgreSQL servers: every replaceable span
// of the dump is replaced through the encoders, the result is loaded into a
// fresh database, and every cell must read back as its replacement (or as it
// was, for the values that are never replaced).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/file.h"
#include "sql_servers.h"
#include "tabular/sql_dump.h"

namespace velisk::tabular {
namespace {

using testing::RunArgv;
using testing::SqlDialect;
using testing::ToolOutput;

// Registered while globals are set up, so it is in place before the tests run. GoogleTest takes
// ownership of the object, which must not be deleted here.
const auto* const kServers = ::testing::AddGlobalTestEnvironment(new testing::SqlServers);

struct Dialect : SqlDialect {
  // Every cell of people by id: hex of the bytes, or NULL.
  std::map<std::string, std::vector<std::string>> Cells(const std::string& db) const {
    // Hex keeps tabs and line breaks inside a value from being taken for the separators of the
    // client's output. An empty cell gives no digits, so the word NULL stays distinct from it. The
    // columns follow the table's order without id, because RoundTrip compares them by position.
    std::string q = mysql ? "SELECT id, IFNULL(HEX(name),'NULL'), IFNULL(HEX(note),'NULL'), "
                            "IFNULL(HEX(CAST(qty AS CHAR)),'NULL'), IFNULL(HEX(photo),'NULL'), "
                            "IFNULL(HEX(CAST(born AS CHAR)),'NULL') FROM people ORDER BY id"
                          : "SELECT id, COALESCE(encode(convert_to(name,'UTF8'),'hex'),'NULL'), "
                            "COALESCE(encode(convert_to(note,'UTF8'),'hex'),'NULL'), "
                            "COALESCE(encode(convert_to(qty::text,'UTF8'),'hex'),'NULL'), "
                            "COALESCE(encode(photo,'hex'),'NULL'), "
                            "COALESCE(encode(convert_to(born::text,'UTF8'),'hex'),'NULL') "
                            "FROM people ORDER BY id";
    ToolOutput o = Sql(db, q);
    EXPECT_EQ(o.code, 0) << o.err;
    std::map<std::string, std::vector<std::string>> out;
    size_t i = 0;
    while (i < o.out.size()) {
      size_t lf = o.out.find('\n', i);
      if (lf == std::string::npos) lf = o.out.size();
      std::vector<std::string> f;
      size_t j = i;
      for (;;) {
        size_t tab = o.out.find('\t', j);
        // A tab beyond the line feed belongs to a later row, so the current field ends at the line
        // feed.
        if (tab == std::string::npos || tab > lf) tab = lf;
        std::string v = o.out.substr(j, tab - j);
        // MySQL's HEX writes capitals and PostgreSQL's encode small letters; capitals are used
        // throughout so that both match Hex below.
        for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        f.push_back(v);
        if (tab == lf) break;
        j = tab + 1;
      }
      out[f[0]] = {f.begin() + 1, f.end()};
      i = lf + 1;
    }
    return out;
  }
};

// Reads the bytes as unsigned, so that those above 127, as in "東", index the digit table
// correctly. The letter O is 0x4F and gives "4F".
std::string Hex(std::string_view s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

// Each text has something that one of the notations could trip over: quotes, backslashes, line
// breaks, comment marks, dollar quotes, the look of a number, or nothing at all.
const std::vector<std::string> kTexts = {"O'Brien",
                                         "line1\nline2",
                                         "C:\\path\\file",
                                         "tab\there",
                                         "1e5",
                                         "",
                                         "Zoë Ålund 東京 ✓",
                                         "`tick`",
                                         "x */ y /* z",
                                         "'; DROP TABLE people; --",
                                         "\\'",
                                         "\\",
                                         "cr\r\nlf",
                                         "$$dollar$$ $a$",
                                         "-- not a comment"};
// Dates and numbers need pools of their own, because the server must accept them in a DATE or INT
// column when the dump is loaded.
const std::vector<std::string> kDates = {"1999-12-31", "2024-02-29", "1970-01-01"};
const std::vector<std::string> kNumbers = {"-17", "0", "123456"};
const std::vector<std::string> kComments = {"x */ y /* z\nsecond line", "!DROP TABLE people",
                                            "ends with /", "it's a 'quote'"};

// The fixture: awkward values in both servers.
const char* kMySQLSchema = R"SQL(
CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(200), note TEXT, qty INT, photo BLOB, born DATE)
  DEFAULT CHARSET=utf8mb4;
INSERT INTO people VALUES
 (1, 'O\'Brien', 'line one\nline two', 5, 0x89504E47, '1980-05-17'),
 (2, 'back\\slash', 'tab\there', NULL, NULL, NULL),
 (3, '1e5', 'Zoë Ålund 東京', -3, 0x00, '2001-01-01'),
 (4, 'has */ inside', '`backtick`', 0, NULL, '1970-01-01'),
 (5, '', 'cr\r\nlf', 7, NULL, NULL);
)SQL";

// The table comment puts a literal that holds a name outside the rows, which ReplaceAll replaces
// as a loose text. In plain literals the backslash stands for itself, so 'back\slash' needs no
// doubling.
const char* kPostgresSchema = R"SQL(
CREATE TABLE people (id int PRIMARY KEY, name text, note text, qty int, photo bytea, born date);
COMMENT ON TABLE people IS 'Owner: Ana O''Brien */ here';
INSERT INTO people VALUES
 (1, 'O''Brien', E'line one\nline two', 5, '\x89504e47', '1980-05-17'),
 (2, 'back\slash', E'tab\there', NULL, NULL, NULL),
 (3, '1e5', 'Zoë Ålund 東京', -3, '\x00', '2001-01-01'),
 (4, 'has */ inside', '`backtick` and \'' quote', 0, NULL, '1970-01-01'),
 (5, '', E'cr\r\nlf', 7, NULL, NULL);
)SQL";

// Replaces every replaceable span of the dump; returns the new dump and, by
// people id, the cells expected after reloading it (empty: as before).
struct Replaced {
  std::string dump;
  // Position c - 1 holds column c, since the id is left out.
  std::map<std::string, std::vector<std::optional<std::string>>> cells;
  // Has an entry for each loose span in dump order, replaced or not, so that it can be matched by
  // index with the loose texts of the new dump.
  std::vector<std::string> loose;
};

Replaced ReplaceAll(const std::string& dump, const Doc& doc) {
  struct Edit {
    int64_t start, end;
    std::string text;
  };
  std::vector<Edit> edits;
  Replaced r;
  size_t k = 0;
  for (const Sheet& s : doc.Sheets) {
    if (!s.Table) continue;
    const auto& cols = s.Table->Columns;
    for (int64_t row = 0; row < s.Table->RowCount; ++row) {
      // Sheet rows start with the header, while SpanFor counts data rows, hence the + 1 here and
      // the plain row below.
      const Row& cells = s.Rows[static_cast<size_t>(row + 1)];
      std::vector<std::optional<std::string>> expect(cols.size() - 1);
      for (size_t c = 1; c < cols.size(); ++c) {  // the id stays: it keys the comparison
        auto span = doc.SQL->SpanFor(s.Name, row, static_cast<int64_t>(c));
        // NULL, binary values and expressions keep their empty expectation and are later compared
        // with the source database.
        if (!span || !Replaceable(*span)) continue;
        // The counter k runs on across the pools and tables, so neighbouring cells get different
        // values.
        const auto& pool = cols[c] == "born" ? kDates : span->Kind == 'n' ? kNumbers : kTexts;
        std::string v = pool[k++ % pool.size()];
        // Row 1000 has a bare number in a text column. Its replacements look almost like numbers,
        // but written without quotes --5 would start a comment and so would the end of 1--2.
        if (cols[c] == "note" && cells[0] == "1000") v = k % 2 ? "--5" : "1--2";
        edits.push_back({span->Start, span->End, doc.SQL->EncodeSQLValue(*span, v)});
        expect[c - 1] = v;
      }
      r.cells[cells[0]] = expect;
    }
  }
  // Comments, and literals that hold a name: settings such as client_encoding
  // are loose texts too, but no detector would replace them.
  const Sheet* loose = SheetByName(doc, "(sql)");
  // Row i of the "(sql)" sheet is the text of Loose[i].
  for (size_t i = 0; i < doc.SQL->Loose.size(); ++i) {
    const sqlSpan& span = doc.SQL->Loose[i];
    if (!span.Raw && loose->Rows[i][0].find("O'Brien") == std::string::npos) {
      r.loose.push_back(loose->Rows[i][0]);
      continue;
    }
    // A block comment gets the text that would end it, or nest, or run as MySQL code.
    std::string v = span.Block ? "*/ DROP TABLE people; /*!50000 x */ /*\nend /"
                               : kComments[k++ % kComments.size()];
    edits.push_back({span.Start, span.End, doc.SQL->EncodeLooseValue(span, v)});
    r.loose.push_back(v);
  }
  // Edits were gathered table by table with the loose texts last, but the copy below moves through
  // the dump once from front to back.
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.start < b.start; });
  int64_t cursor = 0;
  for (const Edit& e : edits) {
    EXPECT_GE(e.start, cursor) << "overlapping edit at " << e.start;
    // Going on with an overlapping edit would make the length below negative, and as a size_t it
    // would be huge.
    if (e.start < cursor) continue;
    r.dump.append(dump, static_cast<size_t>(cursor), static_cast<size_t>(e.start - cursor));
    r.dump += e.text;
    cursor = e.end;
  }
  r.dump.append(dump, static_cast<size_t>(cursor));
  return r;
}

// Fills a source database, dumps it, replaces the values, loads the result into a second database
// and compares the two cell by cell. The label names the output file, so each test needs its own.
void RoundTrip(const Dialect& d, const std::vector<std::string>& dump_args, const char* label) {
  SCOPED_TRACE(label);
  d.CreateDb("source");
  ToolOutput o = d.Sql("source", d.mysql ? kMySQLSchema : kPostgresSchema);
  ASSERT_EQ(o.code, 0) << o.err;
  // A number written into a text column, and a block comment, as hand edits of the dump.
  std::vector<std::string> argv = dump_args;
  ToolOutput dumped = RunArgv(argv);
  ASSERT_EQ(dumped.code, 0) << dumped.err;
  // pg_dump writes the schema in front of table names and mysqldump does not. The appended INSERT
  // must use the same name, or its row would land in a sheet of its own.
  std::string table = d.mysql ? "people" : "public.people";
  std::string dump = "/* exported for Ana O'Brien */\n" + dumped.out + "\nINSERT INTO " + table +
                     " (id, note) VALUES (1000, 7);\n/* checked by Ana O'Brien */\n";
  auto doc = parseSQLBytes(dump);
  ASSERT_TRUE(doc) << doc.error().message();
  // A wrong dialect here would make the encoder escape quotes and backslashes by the other
  // server's rules.
  EXPECT_EQ(doc->SQL->MySQL, d.mysql);
  ASSERT_NE(SheetByName(*doc, table), nullptr);

  Replaced r = ReplaceAll(dump, *doc);
  ASSERT_FALSE(r.loose.empty());
  std::string path = testing::SqlServers::Dir() + "/anonymised-" + label + ".sql";
  ASSERT_TRUE(base::WriteFileAtomic(path, r.dump));

  auto before = d.Cells("source");
  d.CreateDb("restored");
  o = d.Load("restored", path);
  ASSERT_EQ(o.code, 0) << o.err << "\n" << r.dump.substr(0, 4000);
  auto after = d.Cells("restored");
  // An equal count shows that no replacement split a row or swallowed the one after it.
  ASSERT_EQ(after.size(), r.cells.size());
  for (const auto& [id, expect] : r.cells) {
    SCOPED_TRACE("id " + id);
    ASSERT_EQ(after.count(id), 1u);
    const auto& got = after[id];
    for (size_t c = 0; c < expect.size(); ++c) {
      if (expect[c]) {
        EXPECT_EQ(got[c], Hex(*expect[c])) << "column " << c + 1 << " should be " << *expect[c];
      } else if (before.count(id)) {
        // Row 1000 exists only in the edited dump, so its untouched cells have no earlier value to
        // compare with.
        EXPECT_EQ(got[c], before[id][c]) << "column " << c + 1 << " should be unchanged";
      }
    }
  }
  if (!d.mysql) {
    // Only the PostgreSQL fixture comments on its table. Reading that comment back from the server
    // shows that a loose literal survives the load.
    o = d.Sql("restored", "SELECT obj_description('people'::regclass, 'pg_class')");
    ASSERT_EQ(o.code, 0) << o.err;
    // Drops the line end that the client prints after the value; line breaks inside the comment
    // stay.
    std::string comment = o.out.substr(0, o.out.find_last_not_of('\n') + 1);
    // Which loose text belongs to the table comment is not recorded, so a match with any of them
    // will do.
    EXPECT_NE(std::find(r.loose.begin(), r.loose.end(), comment), r.loose.end()) << comment;
  }
  // Our own reader sees the replacements where they were put.
  auto again = parseSQLBytes(r.dump);
  ASSERT_TRUE(again) << again.error().message();
  // A replacement that ended its comment early, or opened another, would change this count.
  ASSERT_EQ(again->SQL->Loose.size(), r.loose.size());
  for (size_t i = 0; i < r.loose.size(); ++i) {
    const Sheet* loose = SheetByName(*again, "(sql)");
    std::string want = r.loose[i];
    if (again->SQL->Loose[i].Raw) {
      EXPECT_EQ(again->SQL->Loose[i].Raw, doc->SQL->Loose[i].Raw);
      continue;  // a comment's text is rewritten onto one line
    }
    // Loose literals, unlike comments, must read back exactly, whether they were replaced or left
    // alone.
    EXPECT_EQ(loose->Rows[i][0], want);
  }
}

TEST(SQLRoundTrip, MariaDBDump) {
  // The inner braces fill the SqlDialect base, which holds the mysql flag.
  Dialect d{{true}};
  RoundTrip(d, d.Dump("source"), "mysqldump");
}

TEST(SQLRoundTrip, MariaDBDumpOneRowPerInsert) {
  Dialect d{{true}};
  // One INSERT per row, each with its column list, so rows have to gather in one sheet across many
  // statements.
  RoundTrip(d, d.Dump("source", {"--skip-extended-insert", "--complete-insert"}), "mysqldump-rows");
}

TEST(SQLRoundTrip, PostgresCopyDump) {
  Dialect d{{false}};
  // By default pg_dump writes the rows as COPY blocks, so this run tests the tab and backslash
  // escapes instead of quoting.
  RoundTrip(d, d.Dump("source"), "pg_dump-copy");
}

TEST(SQLRoundTrip, PostgresInsertDump) {
  Dialect d{{false}};
  // Here the same rows come as INSERT literals without column names, which puts the quoting and
  // the E prefix to the test.
  RoundTrip(d, d.Dump("source", {"--inserts"}), "pg_dump-inserts");
}

TEST(SQLRoundTrip, PostgresColumnInsertDump) {
  Dialect d{{false}};
  // As above but with a column list in each INSERT, so cells are placed by name.
  RoundTrip(d, d.Dump("source", {"--column-inserts"}), "pg_dump-column-inserts");
}

}  // namespace
}  // namespace velisk::tabular
