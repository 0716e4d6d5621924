// Private MariaDB and PostgreSQL servers for tests that load SQL dumps: both
// start once per test program on Unix sockets in a temporary folder (no
// network), and are stopped and removed at the end.
//
//   const auto* env = ::testing::AddGlobalTestEnvironment(new SqlServers);
//   SqlDialect pg{false};
//   pg.CreateDb("restored");
//   auto o = pg.Load("restored", "dump.sql");      // stops at the first error
//   auto rows = pg.Sql("restored", "SELECT name FROM people");
//
// Needs mariadb-server, mariadb-client and postgresql (scripts/setup). As
// root, PostgreSQL runs as the user nobody.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.h"

namespace velisk::testing {

class SqlServers : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  // The servers' folder (sockets, data); empty before SetUp.
  static const std::string& Dir();
};

// Runs argv (argv[0] on PATH); the output of a program that could not start
// has code -1 and the reason in err.
ToolOutput RunArgv(const std::vector<std::string>& argv);

struct SqlDialect {
  bool mysql;

  // The command-line client for db: tab-separated rows, no headers.
  std::vector<std::string> Client(const std::string& db) const;
  ToolOutput Sql(const std::string& db, const std::string& sql) const;
  // Loads a file of statements into db, stopping at the first error.
  ToolOutput Load(const std::string& db, const std::string& file) const;
  // Drops and creates db (UTF-8).
  void CreateDb(const std::string& db) const;
  // The dump tool for db with extra options.
  std::vector<std::string> Dump(const std::string& db, std::vector<std::string> options = {}) const;
};

}  // namespace velisk::testing
