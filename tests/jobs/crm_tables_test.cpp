// A member list as a CRM exports it (id, name, e-mail, phone, street,
// postcode, city and a notes column that names the member), as CSV, as a
// workbook and as dumps made by real MariaDB and PostgreSQL servers,
// anonymised and restored through the command line and read back by
// independent readers: Python's csv module, openpyxl and the servers
// themselves.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../db/temp_dir.h"
#include "base/file.h"
#include "base/json.h"
#include "sql_servers.h"

namespace velisk::jobs {
namespace {

namespace fs = std::filesystem;
using velisk::testing::SqlDialect;

// Registered during static initialisation because environments must be added before the tests run.
// GoogleTest owns the object and deletes it, so nothing here may.
const auto* const kServers = ::testing::AddGlobalTestEnvironment(new velisk::testing::SqlServers);

// Twenty given names times ten family names make exactly 200 distinct full names. A larger count
// would repeat names, and the expected counts below are derived from this value.
constexpr int kRows = 200;
const char* const kGiven[] = {"Maria",  "Laura", "Jonas",  "Lukas", "Sophie", "Felix",   "Hannah",
                              "Elias",  "Clara", "Niklas", "Greta", "Moritz", "Johanna", "Paul",
                              "Frieda", "Anton", "Mila",   "Oskar", "Lina",   "Emil"};
const char* const kFamily[] = {"Schneider", "Fischer", "Weber",   "Becker", "Hoffmann",
                               "Schäfer",   "Koch",    "Richter", "Wolf",   "Neumann"};
// Runs parallel to kFamily by index, with Schäfer spelt schaefer so that the addresses stay plain
// ASCII. A change to one list needs the same change in the other.
const char* const kMailFamily[] = {"schneider", "fischer", "weber",   "becker", "hoffmann",
                                   "schaefer",  "koch",    "richter", "wolf",   "neumann"};

struct Member {
  std::string given, name, email, phone, street, postcode, city, notes;
};

std::vector<Member> Members() {
  const char* cities[] = {"Berlin", "Hamburg", "München", "Köln", "Leipzig"};
  std::vector<Member> out;
  for (int i = 0; i < kRows; ++i) {
    const std::string given = kGiven[i % 20];
    // The family name changes only every 20 rows, so ten members share each given name. A note
    // holding just "Elias" is therefore ambiguous across the table, and only its row tells which
    // member is meant.
    const int f = (i / 20) % 10;
    std::string mail_given = given;
    // Lowers byte by byte, which works because the given names are all ASCII.
    for (char& c : mail_given) c = static_cast<char>(std::tolower(c));
    out.push_back({given, given + " " + kFamily[f],
                   fmt::format("{}.{}{}@example.de", mail_given, kMailFamily[f], i),
                   fmt::format("+49 170 {}", 5550000 + i), fmt::format("Hauptstraße {}", i + 1),
                   fmt::format("{}", 10115 + i * 7), cities[i % 5],
                   fmt::format("Rückruf von {} am Montag", given)});
  }
  return out;
}

// Runs a command line through the shell and returns its output with stderr mixed in. Arguments
// aren't quoted here, so paths passed in must not contain spaces or shell characters. A failing
// command is recorded as a test failure, but its output is still returned.
std::string Shell(const std::string& cmd) {
  std::string out;
  std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << cmd << ": " << out;
  return out;
}

// The rows of a table as Python's csv module or openpyxl reads them.
std::vector<std::vector<std::string>> PythonRows(const std::string& path) {
  const std::string out = Shell(std::string("/usr/bin/python3 ") + VELISK_SOURCE_DIR +
                                "/tests/jobs/table_rows.py read " + path);
  auto j = base::ParseJson(out);
  EXPECT_TRUE(j) << out;
  // ASSERT macros can't be used in a function that returns a value, so a parse failure is recorded
  // above and an empty table returned.
  return j ? j->get<std::vector<std::vector<std::string>>>()
           : std::vector<std::vector<std::string>>{};
}

// Tab-separated rows of a query.
std::vector<std::vector<std::string>> ServerRows(const SqlDialect& d, const std::string& db) {
  // CheckMembers compares by position, so row i must be member i, and the five columns must stay
  // in the order it expects.
  auto o = d.Sql(db, "SELECT id, name, email, phone, notes FROM people ORDER BY id");
  EXPECT_EQ(o.code, 0) << o.err;
  std::vector<std::vector<std::string>> rows;
  size_t at = 0;
  while (at < o.out.size()) {
    size_t end = o.out.find('\n', at);
    // The last line may lack a newline; it then ends with the output.
    if (end == std::string::npos) end = o.out.size();
    std::vector<std::string> row;
    std::string_view line(o.out.data() + at, end - at);
    for (size_t s = 0;;) {
      size_t tab = line.find('\t', s);
      // Without a further tab the rest of the line is the last field. "1", tab, "Anna", tab gives
      // three fields, the third one empty, so empty columns at the end aren't lost.
      row.emplace_back(line.substr(s, tab == std::string_view::npos ? tab : tab - s));
      if (tab == std::string_view::npos) break;
      s = tab + 1;
    }
    rows.push_back(std::move(row));
    at = end + 1;
  }
  return rows;
}

// Both commands run with the same configuration directory inside dir_, so what anonymising stores
// there is available when restoring. A test must therefore anonymise a file before it restores it.
class CrmTablesTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_.Join("config")); }

  // Anonymises file by the method; the command's JSON report of it.
  base::Json Anonymise(const std::string& file, const std::string& mode) {
    const std::string out = Shell("XDG_CONFIG_HOME=" + dir_.Join("config") + " " + VELISK_CLI +
                                  " anonymise --json --mode " + mode + " --out " +
                                  dir_.Join("out-" + mode) + " " + file);
    // Other output, including stderr, may precede the report, so parsing starts at its first key.
    // If that is absent, find returns npos and min turns it into the length: substr then gives an
    // empty string instead of throwing, and the parse check reports the failure.
    auto j = base::ParseJson(out.substr(std::min(out.find("{\"files\""), out.size())));
    EXPECT_TRUE(j) << out;
    // One file is passed per run, so its entry is the first. On failure the empty object makes
    // later lookups fall back to their defaults.
    return j ? (*j)["files"][0] : base::Json::object();
  }

  // Restores an anonymised copy exactly; the restored file's path.
  std::string Restore(const std::string& file) {
    const std::string dir = dir_.Join("restored-" + fs::path(file).filename().string());
    Shell("XDG_CONFIG_HOME=" + dir_.Join("config") + " " + VELISK_CLI + " restore --exact --out " +
          dir + " " + file);
    // Iteration order isn't specified, so the returned path is only definite while the directory
    // holds a single file.
    for (const auto& e : fs::directory_iterator(dir)) return e.path().string();
    return "";
  }

  velisk::testing::TempDir dir_;
};

// The written member rows (id, name, e-mail, phone, notes) against the
// originals: the id is kept, the personal values are changed, and each note
// names its own row's member by the row's new name or a word of it.
void CheckMembers(const std::vector<std::vector<std::string>>& rows, bool placeholders) {
  const std::vector<Member> members = Members();
  ASSERT_EQ(rows.size(), members.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    ASSERT_EQ(r.size(), 5u);
    SCOPED_TRACE(fmt::format("row {}: {}", i, fmt::join(r, " | ")));
    EXPECT_EQ(r[0], std::to_string(i + 1));
    EXPECT_NE(r[1], members[i].name);
    EXPECT_NE(r[2], members[i].email);
    EXPECT_NE(r[3], members[i].phone);
    const std::string prefix = "Rückruf von ", suffix = " am Montag";
    ASSERT_TRUE(r[4].starts_with(prefix) && r[4].ends_with(suffix));
    // What stands between the fixed words: "Rückruf von Elias am Montag" gives "Elias". All
    // lengths are in bytes, so the two-byte ü does no harm.
    const std::string named =
        r[4].substr(prefix.size(), r[4].size() - prefix.size() - suffix.size());
    if (placeholders) {
      // The original note held only the given name, yet it must now carry the very same
      // placeholder as the name cell.
      EXPECT_EQ(named, r[1]);
    } else {
      // The added spaces force whole words: in "Anna Wolf" the word "Anna" is found but "Ann" is
      // not.
      const bool word = (" " + r[1] + " ").find(" " + named + " ") != std::string::npos;
      EXPECT_TRUE(named == r[1] || word) << named;
    }
  }
}

// Dumps may hold a name or two in their comments as well.
void CheckCounts(const base::Json& file, bool only_members) {
  // The default of -1 makes a report without this field fail instead of passing as zero leaks.
  EXPECT_EQ(file.value("leaks", int64_t{-1}), 0) << file.dump();
  // Every value replaced is counted: 200 name cells and 200 names in the notes.
  const base::Json counts = file.value("counts", base::Json::object());
  EXPECT_EQ(counts.value("EMAIL", int64_t{0}), kRows) << file.dump();
  if (only_members) {
    EXPECT_EQ(counts.value("NAME", int64_t{0}), 2 * kRows) << file.dump();
  } else {
    EXPECT_GE(counts.value("NAME", int64_t{0}), 2 * kRows) << file.dump();
  }
}

// Neither a full name nor an e-mail address of a member is left anywhere,
// unless another member was given it as a fake (rows: the written member
// rows).
void CheckNoOriginals(const std::string& path, const std::vector<std::vector<std::string>>& rows) {
  const std::string body = base::ReadFile(path).value_or("");
  // An unreadable file becomes an empty string, in which no original would ever be found, so the
  // search below would prove nothing.
  ASSERT_FALSE(body.empty());
  std::set<std::string> fakes;
  // The range is half-open and takes columns 1 and 2, name and e-mail, so each row needs at least
  // three columns.
  for (const auto& r : rows) fakes.insert(r.begin() + 1, r.begin() + 3);
  for (const Member& m : Members()) {
    for (const std::string& original : {m.name, m.email}) {
      if (fakes.contains(original)) continue;
      EXPECT_EQ(body.find(original), std::string::npos) << original;
    }
  }
}

// Drops the header row and the street, postcode and city columns. What remains has the same five
// columns as ServerRows, so CheckMembers can serve both tests. Each row must have all eight
// columns.
std::vector<std::vector<std::string>> MemberColumns(
    const std::vector<std::vector<std::string>>& table) {
  std::vector<std::vector<std::string>> out;
  for (size_t i = 1; i < table.size(); ++i) {
    const auto& r = table[i];
    out.push_back({r[0], r[1], r[2], r[3], r[7]});
  }
  return out;
}

TEST_F(CrmTablesTest, CsvAndWorkbookNotesNameTheirOwnRowsMember) {
  const std::string csv = dir_.Join("members.csv");
  {
    // The enclosing block closes the stream, which flushes the file before the Python script reads
    // it.
    std::ofstream out(csv);
    out << "id,name,email,phone,street,postcode,city,notes\n";
    int id = 0;
    for (const Member& m : Members()) {
      // Fields are written without quotes, which works only while no value contains a comma, a
      // quote or a line break.
      out << fmt::format("{},{},{},{},{},{},{},{}\n", ++id, m.name, m.email, m.phone, m.street,
                         m.postcode, m.city, m.notes);
    }
  }
  const std::string xlsx = dir_.Join("members.xlsx");
  Shell(std::string("/usr/bin/python3 ") + VELISK_SOURCE_DIR + "/tests/jobs/table_rows.py xlsx " +
        csv + " " + xlsx);
  // The CSV rows are the reference for the workbook too, so its cells must read back as the same
  // strings.
  const auto original = PythonRows(csv);
  for (const std::string& input : {csv, xlsx}) {
    for (const std::string mode : {"synthetic", "replace"}) {
      SCOPED_TRACE(input + " " + mode);
      const base::Json file = Anonymise(input, mode);
      const std::string output = file.value("output", std::string());
      CheckCounts(file, true);
      const auto rows = PythonRows(output);
      ASSERT_EQ(rows.size(), original.size());
      EXPECT_EQ(rows[0], original[0]);
      for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].size(), original[i].size());
      CheckMembers(MemberColumns(rows), mode == "replace");
      // A workbook is a ZIP archive with normally compressed parts, so a search of its raw bytes
      // would say nothing.
      if (input == csv) CheckNoOriginals(output, MemberColumns(rows));
      const std::string back = Restore(output);
      if (input == csv) {
        // The CSV must come back byte for byte, whereas the workbook is compared by its cells,
        // since an archive can differ in bytes and still hold the same table.
        EXPECT_EQ(base::ReadFile(back).value_or(""), base::ReadFile(csv).value_or(""));
      } else {
        EXPECT_EQ(PythonRows(back), original);
      }
    }
  }
}

TEST_F(CrmTablesTest, DumpsReloadWithNotesNamingTheirOwnRowsMember) {
  const std::string source = dir_.Join("members-source.sql");
  {
    std::ofstream out(source);
    // One script feeds both servers, so it has to stay within SQL that MariaDB and PostgreSQL both
    // accept. The values below are quoted but not escaped, so none may contain an apostrophe.
    out << "CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(100), email VARCHAR(100),"
           " phone VARCHAR(40), street VARCHAR(100), postcode VARCHAR(10), city VARCHAR(60),"
           " notes TEXT);\n";
    int id = 0;
    for (const Member& m : Members()) {
      out << fmt::format(
          "INSERT INTO people VALUES ({}, '{}', '{}', '{}', '{}', '{}', '{}', '{}');\n", ++id,
          m.name, m.email, m.phone, m.street, m.postcode, m.city, m.notes);
    }
  }
  for (bool mysql : {true, false}) {
    SqlDialect d{mysql};
    const std::string tag = mysql ? "mariadb" : "postgres";
    d.CreateDb("crm_src");
    auto loaded = d.Load("crm_src", source);
    ASSERT_EQ(loaded.code, 0) << loaded.err;
    auto dumped = velisk::testing::RunArgv(d.Dump("crm_src"));
    ASSERT_EQ(dumped.code, 0) << dumped.err;
    const std::string dump = dir_.Join("members-" + tag + ".sql");
    // The temporary stream closes at the end of this statement, before the file is used. Binary
    // mode keeps the bytes equal to dumped.out, which the restored file is compared with at the
    // end.
    std::ofstream(dump, std::ios::binary) << dumped.out;
    const auto original = ServerRows(d, "crm_src");
    for (const std::string mode : {"synthetic", "replace"}) {
      SCOPED_TRACE(tag + " " + mode);
      const base::Json file = Anonymise(dump, mode);
      const std::string output = file.value("output", std::string());
      CheckCounts(file, false);
      d.CreateDb("crm_out");
      auto reloaded = d.Load("crm_out", output);
      // Loading the anonymised dump shows that the server still accepts it as SQL, and the rows
      // are then read from the database and not from the text.
      ASSERT_EQ(reloaded.code, 0) << reloaded.err;
      const auto rows = ServerRows(d, "crm_out");
      CheckMembers(rows, mode == "replace");
      CheckNoOriginals(output, rows);
      const std::string back = Restore(output);
      EXPECT_EQ(base::ReadFile(back).value_or(""), dumped.out);
    }
  }
}

}  // namespace
}  // namespace velisk::jobs
