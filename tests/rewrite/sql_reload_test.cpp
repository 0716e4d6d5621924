// The SQL dump writer on dumps made by real MariaDB and PostgreSQL servers:
// the anonymised dump loads into a fresh database without an error, every
// replaced value reads back as its replacement, no original is left,
// replacements that look like SQL stay data, and typed columns (dates,
// times, numbers, booleans, UUIDs, short texts) get only values of their
// type under every column method.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <optional>

#include "../db/temp_dir.h"
#include "rewrite/sql.h"
#include "rewrite_fixture.h"
#include "sql_servers.h"
#include "tabular/executor.h"
#include "tabular/sql_dump.h"

namespace velisk::rewrite {
namespace {

using velisk::testing::SqlDialect;
using velisk::testing::ToolOutput;

const auto* const kServers = ::testing::AddGlobalTestEnvironment(new velisk::testing::SqlServers);

const char* kSchema =
    "CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(200), note TEXT, phone VARCHAR(40),"
    " qty INT);"
    "INSERT INTO people VALUES"
    " (1, 'Ana Ruiz', 'Ana Ruiz called twice', '555 0100', 42),"
    " (2, 'Bo Li', 'met Ana Ruiz', NULL, 7),"
    " (3, 'Cy Dee', 'no one', '555 0199', NULL);";

// Pairs whose replacements would end a literal, a statement or a comment if
// they were written as they are.
const std::vector<std::pair<std::string, std::string>> kPairs = {
    {"Ana Ruiz", "O'Hara \\ '); DROP TABLE people; --"},
    {"Bo Li", "Eva\nSol */ /*!50000 DROP TABLE people */"},
    {"555 0100", "555--0100"},
    {"42", "43"},
};

std::string Hex(std::string_view s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

// Every row as id and the hexadecimal bytes of each other column ("-" for NULL).
std::string Rows(const SqlDialect& d, const std::string& db) {
  auto col = [&](const char* c) {
    return d.mysql ? fmt::format("IFNULL(LOWER(HEX(CAST({} AS CHAR))),'-')", c)
                   : fmt::format("COALESCE(encode(convert_to({}::text,'UTF8'),'hex'),'-')", c);
  };
  ToolOutput o = d.Sql(db, fmt::format("SELECT id, {}, {}, {}, {} FROM people ORDER BY id",
                                       col("name"), col("note"), col("phone"), col("qty")));
  EXPECT_EQ(o.code, 0) << o.err;
  return o.out;
}

std::string Row(int id, std::vector<std::optional<std::string>> cells) {
  std::string out = std::to_string(id);
  for (const auto& c : cells) out += "\t" + (c ? Hex(*c) : std::string("-"));
  return out + "\n";
}

void ReloadCase(const SqlDialect& d, std::vector<std::string> dump_options, const char* label) {
  SCOPED_TRACE(label);
  d.CreateDb("source");
  ToolOutput o = d.Sql("source", kSchema);
  ASSERT_EQ(o.code, 0) << o.err;
  o = velisk::testing::RunArgv(d.Dump("source", std::move(dump_options)));
  ASSERT_EQ(o.code, 0) << o.err;
  testing::TempDir dir;
  // A comment and a hand-written row with a bare number in a text column.
  Put(dir.Join("in.sql"), "-- exported for Ana Ruiz\n" + o.out + "\nINSERT INTO " +
                              (d.mysql ? "people" : "public.people") +
                              " (id, phone) VALUES (9, 5550100);\n"
                              "/* checked by Bo Li */\n");
  auto pairs = kPairs;
  pairs.push_back({"5550100", "+49-30-1234"});
  auto res = sqlRewriter().Rewrite(dir.Join("in.sql"), dir.Join("out.sql"), Pairs(pairs));
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_GE(res->Applied, 9);

  d.CreateDb("restored");
  o = d.Load("restored", dir.Join("out.sql"));
  ASSERT_EQ(o.code, 0) << o.err << "\n" << Slurp(dir.Join("out.sql"));
  const std::string ana = "O'Hara \\ '); DROP TABLE people; --";
  EXPECT_EQ(Rows(d, "restored"),
            Row(1, {ana, ana + " called twice", "555--0100", "43"}) +
                Row(2, {"Eva\nSol */ /*!50000 DROP TABLE people */", "met " + ana, {}, "7"}) +
                Row(3, {"Cy Dee", "no one", "555 0199", {}}) +
                Row(9, {{}, {}, "+49-30-1234", {}}));  // quoted: no arithmetic
  const std::string dump = Slurp(dir.Join("out.sql"));
  for (const char* original : {"Ana Ruiz", "Bo Li", "555 0100", "5550100"}) {
    EXPECT_EQ(dump.find(original), std::string::npos) << original;
  }
}

// One DDL for both servers; MariaDB's BOOLEAN is a TINYINT(1).
const char* kTyped =
    "CREATE TABLE typed (id INT PRIMARY KEY, born DATE NOT NULL, seen TIMESTAMP NULL,"
    " at_time TIME, qty SMALLINT, amount DECIMAL(6,2), code VARCHAR(4), uid UUID,"
    " flag BOOLEAN, name VARCHAR(200));"
    "INSERT INTO typed VALUES"
    " (1, '1978-04-12', '2020-01-01 10:00:00', '10:30:00', 42, 12.50, 'AB12',"
    "  '123e4567-e89b-12d3-a456-426614174000', true, 'Ana Ruiz'),"
    " (2, '1985-11-03', '2021-06-01 08:00:00', '23:59:59', 7, 7.25, 'CD34',"
    "  '123e4567-e89b-12d3-a456-426614174001', true, 'Bo Li');";
constexpr int kTypedColumns = 10;

std::vector<std::vector<std::string>> TypedRows(const SqlDialect& d, const std::string& db) {
  ToolOutput o = d.Sql(db, "SELECT * FROM typed ORDER BY id");
  EXPECT_EQ(o.code, 0) << o.err;
  std::vector<std::vector<std::string>> rows;
  size_t at = 0;
  while (at < o.out.size()) {
    size_t lf = o.out.find('\n', at);
    if (lf == std::string::npos) lf = o.out.size();
    std::vector<std::string> cells;
    std::string_view line(o.out.data() + at, lf - at);
    for (size_t tab; (tab = line.find('\t')) != std::string_view::npos; line.remove_prefix(tab + 1))
      cells.emplace_back(line.substr(0, tab));
    cells.emplace_back(line);
    rows.push_back(std::move(cells));
    at = lf + 1;
  }
  return rows;
}

// Loads file into db; MariaDB, which a dump puts out of strict mode, must
// not warn either (it would have stored a zero date or a cut text).
ToolOutput LoadWithoutWarnings(const SqlDialect& d, const std::string& db,
                               const std::string& file) {
  if (!d.mysql) return d.Load(db, file);
  auto argv = d.Client(db);
  argv.insert(argv.end(), {"--show-warnings", "--abort-source-on-error", "-e", "source " + file});
  ToolOutput o = velisk::testing::RunArgv(argv);
  if (o.out.find("Warning") != std::string::npos) o.code = 1;
  return o;
}

// bare_booleans: the dump writes booleans as the keywords true and false,
// expressions that are never replaced.
void TypedCase(const SqlDialect& d, std::vector<std::string> dump_options, const char* label,
               bool bare_booleans = false) {
  SCOPED_TRACE(label);
  d.CreateDb("typed_source");
  ToolOutput o = d.Sql("typed_source", kTyped);
  ASSERT_EQ(o.code, 0) << o.err;
  const auto originals = TypedRows(d, "typed_source");
  ASSERT_EQ(originals.size(), 2u);
  o = velisk::testing::RunArgv(d.Dump("typed_source", std::move(dump_options)));
  ASSERT_EQ(o.code, 0) << o.err;
  testing::TempDir dir;
  Put(dir.Join("in.sql"), o.out);
  auto doc = tabular::parseSQLBytes(o.out);
  ASSERT_TRUE(doc) << doc.error().message();
  const std::string sheet = d.mysql ? "typed" : "public.typed";
  const tabular::TableMeta* table = nullptr;
  for (const tabular::Sheet& s : doc->Sheets)
    if (s.Name == sheet && s.Table) table = &*s.Table;
  ASSERT_NE(table, nullptr);
  struct Method {
    const char* name;
    const char* snippet;
  } methods[] = {{"replace", ""}, {"redact", ""}, {"", "(ctx) => 'fake ' + ctx.value"}};
  for (const Method& m : methods) {
    SCOPED_TRACE(*m.name ? m.name : "snippet");
    tabular::Plan plan{.Seed = 3, .Tables = {*table}};
    for (int64_t c = 1; c < kTypedColumns; ++c) {
      tabular::ColumnRule r = Rule(sheet, c, table->Columns[static_cast<size_t>(c)]);
      r.Method = m.name;
      r.Snippet = m.snippet;
      r.Memoize = true;
      plan.Columns.push_back(std::move(r));
    }
    auto ex = tabular::NewExecutor(plan, {.Seed = 3});
    ASSERT_TRUE(ex) << ex.error().message();
    auto res = sqlRewriter().RewriteColumnar(dir.Join("in.sql"), dir.Join("out.sql"), &plan, **ex,
                                             Pairs({}));
    ASSERT_TRUE(res) << res.error().message();
    d.CreateDb("typed_out");
    o = LoadWithoutWarnings(d, "typed_out", dir.Join("out.sql"));
    ASSERT_EQ(o.code, 0) << o.out << o.err << "\n" << Slurp(dir.Join("out.sql"));
    const auto rows = TypedRows(d, "typed_out");
    ASSERT_EQ(rows.size(), originals.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(rows[r].size(), static_cast<size_t>(kTypedColumns));
      EXPECT_EQ(rows[r][0], originals[r][0]);
      for (int c = 1; c < kTypedColumns; ++c) {
        const std::string& column = table->Columns[static_cast<size_t>(c)];
        if (column == "flag" && bare_booleans) continue;
        if (column == "flag" && !d.mysql) {
          EXPECT_EQ(rows[r][c], "f");
        }
        EXPECT_NE(rows[r][c], originals[r][c]) << column << " of row " << r;
      }
    }
    // What the database holds is what the pairs say, so it can be restored.
    if (std::string_view(m.name) == "replace") {
      std::map<std::string, std::string> born;
      for (const tabular::ValuePair& p : (*ex)->Pairs())
        if (p.Column == "born") born[p.Original] = p.Fake;
      for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r][1], born[originals[r][1]]);
    }
  }
}

TEST(SQLReload, TypedColumnsLoadUnderEveryMethod) {
  for (bool mysql : {true, false}) {
    SqlDialect d{mysql};
    if (mysql) {
      TypedCase(d, {}, "mysqldump");
      TypedCase(d, {"--skip-extended-insert", "--complete-insert"}, "mysqldump rows");
    } else {
      TypedCase(d, {}, "pg_dump copy");
      TypedCase(d, {"--inserts"}, "pg_dump inserts", true);
    }
  }
}

TEST(SQLReload, MariaDBDumps) {
  SqlDialect d{true};
  ReloadCase(d, {}, "mysqldump");
  ReloadCase(d, {"--skip-extended-insert", "--complete-insert"}, "mysqldump rows");
}

TEST(SQLReload, PostgresDumps) {
  SqlDialect d{false};
  ReloadCase(d, {}, "pg_dump copy");
  ReloadCase(d, {"--inserts"}, "pg_dump inserts");
}

}  // namespace
}  // namespace velisk::rewrite
