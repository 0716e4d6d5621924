/*
 * Drives the database servers through a shell script and builds the command lines that talk to
 * them. SetUp makes a temporary folder and keeps its path in g_dir, from which the SqlDialect
 * methods derive their socket paths, so they need SetUp to have run. Sql and Load extend the argv
 * from Client and run it through RunArgv, while Dump only returns an argv for the caller to run.
 */
#include "sql_servers.h"

#include <stdlib.h>

namespace velisk::testing {
namespace {

std::string g_dir;
const std::string kScript = VELISK_SOURCE_DIR "/tests/support/sql_servers.sh";

}  // namespace

const std::string& SqlServers::Dir() { return g_dir; }

void SqlServers::SetUp() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/velisk-sql-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  g_dir = tmpl;
  ToolOutput o = RunArgv({"/bin/bash", kScript, "start", g_dir});
  ASSERT_EQ(o.code, 0) << o.err << "\n(scripts/setup installs mariadb-server and postgresql)";
}

void SqlServers::TearDown() { RunArgv({"/bin/bash", kScript, "stop", g_dir}); }

ToolOutput RunArgv(const std::vector<std::string>& argv) {
  auto r = RunTool(argv[0], {argv.begin() + 1, argv.end()});
  // A time limit that ran out also ends up here, so code -1 with a message in err covers both
  // cases.
  if (!r) return {.code = -1, .out = "", .err = r.error().message()};
  return *r;
}

std::vector<std::string> SqlDialect::Client(const std::string& db) const {
  if (mysql) {
    // The MariaDB tools accept --no-defaults only as the first option.
    return {"mariadb", "--no-defaults", "-S", g_dir + "/my.sock", "-u", "root", "--batch", "-N",
            db};
  }
  return {"psql", "-h", g_dir + "/pg", "-U", "postgres", "-v", "ON_ERROR_STOP=1",
          "-X",   "-q", "-At",         "-F", "\t",       "-d", db};
}

ToolOutput SqlDialect::Sql(const std::string& db, const std::string& sql) const {
  auto argv = Client(db);
  argv.push_back(mysql ? "-e" : "-c");
  argv.push_back(sql);
  return RunArgv(argv);
}

ToolOutput SqlDialect::Load(const std::string& db, const std::string& file) const {
  auto argv = Client(db);
  if (mysql) {
    // RunTool has no way to feed stdin, so the client itself reads the file with its source
    // command; the flag makes it stop at the first failing statement.
    argv.insert(argv.end(), {"--abort-source-on-error", "-e", "source " + file});
  } else {
    argv.insert(argv.end(), {"-f", file});
  }
  return RunArgv(argv);
}

void SqlDialect::CreateDb(const std::string& db) const {
  // PostgreSQL refuses CREATE DATABASE inside a transaction, and psql sends one -c string as a
  // single transaction, hence two calls there and one for MariaDB. The name goes in unquoted, so
  // it must be a plain identifier.
  ToolOutput o = mysql ? Sql("mysql", "DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db +
                                          " CHARACTER SET utf8mb4")
                       : Sql("postgres", "DROP DATABASE IF EXISTS " + db);
  ASSERT_EQ(o.code, 0) << o.err;
  if (!mysql) {
    // template0 is the template PostgreSQL lets you copy with an encoding other than its own.
    o = Sql("postgres", "CREATE DATABASE " + db + " ENCODING 'UTF8' TEMPLATE template0");
    ASSERT_EQ(o.code, 0) << o.err;
  }
}

std::vector<std::string> SqlDialect::Dump(const std::string& db,
                                          std::vector<std::string> options) const {
  std::vector<std::string> argv =
      mysql ? std::vector<std::string>{"mysqldump", "--no-defaults", "-S", g_dir + "/my.sock",
                                       "-u",        "root"}
            : std::vector<std::string>{"pg_dump", "-h",       g_dir + "/pg",
                                       "-U",      "postgres", "--no-owner"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(db);
  return argv;
}

}  // namespace velisk::testing
