/*
 * Checks that a file's type is told from its last extension alone, in any letter case, and that an
 * unsupported path is refused with its quoted base name in the message.
 */
#include "tabular/parse.h"

#include <gtest/gtest.h>

namespace velisk::tabular {
namespace {

TEST(Parse, TabularPaths) {
  for (const char* yes : {"a.CSV", "b.Tsv", "/x/c.XLSX", "d.Sql", "dir.d/e.csv"}) {
    EXPECT_TRUE(IsTabularPath(yes)) << yes;
  }
  for (const char* no : {"a.csv.gz", "b.txt", "dir.csv/file", "noext", ""}) {
    EXPECT_FALSE(IsTabularPath(no)) << no;
  }
}

TEST(Parse, UnsupportedFilesNameTheFile) {
  auto doc = Parse("/tmp/folder.csv/report \"q\"");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "tabular: unsupported file \"report \\\"q\\\"\"");
}

}  // namespace
}  // namespace velisk::tabular
