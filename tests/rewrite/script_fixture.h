// Office files made once per test process by a fixture script
// (`python3 SCRIPT make DIR`), and the script's independent reading of a
// file (`python3 SCRIPT dump PATH`, one JSON document).
//
//   ScriptFixtures* const g_books = AddScriptFixtures(kScript, "python3-openpyxl");
//   std::string book = g_books->dir() + "/book.xlsx";
//   base::Json cells = g_books->Dump(out);
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "base/json.h"
#include "run_tool.h"

namespace velisk::rewrite {

class ScriptFixtures : public ::testing::Environment {
 public:
  // needs: the packages the script needs, named when it fails.
  ScriptFixtures(std::string script, std::string needs)
      : script_(std::move(script)), needs_(std::move(needs)) {}

  void SetUp() override {
    char tmpl[] = "/tmp/velisk-rewrite-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    auto o = velisk::testing::RunTool("/usr/bin/python3", {script_, "make", dir_});
    ASSERT_TRUE(o && o->code == 0)
        << (o ? o->err : o.error().message()) << "\n(scripts/setup installs " << needs_ << ")";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  const std::string& dir() const { return dir_; }

  base::Json Dump(const std::string& path) const {
    auto o = velisk::testing::RunTool("/usr/bin/python3", {script_, "dump", path});
    EXPECT_TRUE(o && o->code == 0) << (o ? o->err : o.error().message());
    auto j = base::ParseJson(o ? o->out : "");
    EXPECT_TRUE(j);
    return j ? *j : base::Json();
  }

 private:
  std::string script_, needs_, dir_;
};

inline ScriptFixtures* AddScriptFixtures(std::string script, std::string needs) {
  return static_cast<ScriptFixtures*>(
      ::testing::AddGlobalTestEnvironment(new ScriptFixtures(std::move(script), std::move(needs))));
}

}  // namespace velisk::rewrite
