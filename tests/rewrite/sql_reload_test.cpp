// The SQL dump writer on dumps made by real MariaDB and PostgreSQL servers:
// the anonymised dump loads into a fresh database without an error, every
// replaced value reads back as its replacement, no original is left, and
// replacements that look like SQL stay data.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>

#include "../db/temp_dir.h"
#include "rewrite/sql.h"
#include "rewrite_fixture.h"
#include "sql_servers.h"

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
