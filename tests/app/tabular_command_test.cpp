#include "app/tabular_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/file.h"
#include "tabular/sql_dump.h"

namespace velisk::app {
namespace {

TEST(TabularCommand, DumpShowsSheetsSpansAndKinds) {
  std::string sql = "-- PostgreSQL database dump\nCOPY t (id, name) FROM stdin;\n1\tAna\n\\.\n";
  auto doc = tabular::parseSQLBytes(sql);
  ASSERT_TRUE(doc);
  base::OrderedJson j = DumpJson(*doc);
  EXPECT_EQ(j["sql"]["mysql"], false);
  EXPECT_EQ(j["sheets"][0]["name"], "t");
  EXPECT_EQ(j["sheets"][0]["table"]["columns"], base::OrderedJson::parse(R"(["id","name"])"));
  EXPECT_EQ(
      base::DumpJson(j["sheets"][0]["spans"]),
      R"([[{"start":58,"end":59,"kind":"n","copy":true},{"start":60,"end":63,"kind":"s","copy":true}]])");
  EXPECT_EQ(base::DumpJson(j["sheets"][1]["spans"]),
            R"([{"start":3,"end":27,"kind":"s","comment":"line"}])");
}

TEST(TabularCommand, ErrorsGoToStandardError) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(RunTabularDump("/nonexistent/file.doc", out, err), 1);
  std::rewind(err);
  char buf[256] = {};
  std::fread(buf, 1, sizeof buf - 1, err);
  EXPECT_STREQ(buf, "velisk tabular dump: tabular: unsupported file \"file.doc\"\n");
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
}  // namespace velisk::app
