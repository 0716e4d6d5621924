/*
 * Checks the two log outputs: text lines, caught by a test sink, and the JSON file of dev mode,
 * read back from disk. The logger's state is global, so each test puts it back before it ends.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "base/file.h"

namespace velisk::base::log {
namespace {

namespace fs = std::filesystem;

TEST(Log, TextLineCarriesAttributes) {
  std::vector<std::string> lines;
  SetSinkForTest([&](Level, std::string_view l) { lines.emplace_back(l); });
  // Only values with a space are quoted in the expected line.
  Info("velisk starting", {{"name", "velisk"}, {"version", "0.1.0"}, {"port", 8088}, {"note", "a b"}});
  // The sink refers to the local vector and must be removed before that goes out of scope.
  SetSinkForTest(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("level=INFO msg=\"velisk starting\" name=velisk version=0.1.0 port=8088 note=\"a b\""),
            std::string::npos)
      << lines[0];
}

TEST(Log, DevModeWritesJsonFileWithLinks) {
  fs::path dir = fs::temp_directory_path() / ("velisk-log-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Options opt;
  opt.dev = true;
  opt.app_dir = dir.string();
  opt.work_dir = dir.string();
  ASSERT_TRUE(log::Setup(opt));
  EXPECT_TRUE(Enabled(Level::kTrace));
  Trace("deep", {{"n", 1}});
  // Closes the log before the file is read back.
  Close();
  auto text = ReadFile((dir / "logs" / "latest.json").string());
  ASSERT_TRUE(text) << text.error().message();
  auto j = ParseJson(text->substr(0, text->find('\n')));
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["level"], "TRACE");
  EXPECT_EQ((*j)["msg"], "deep");
  EXPECT_EQ((*j)["n"], 1);
  EXPECT_TRUE((*j)["source"].contains("line"));
  EXPECT_TRUE(fs::exists(dir / ".log" / "latest.json"));
  // Default options switch trace and debug off again for later tests.
  ASSERT_TRUE(log::Setup(Options{}));
  EXPECT_FALSE(Enabled(Level::kDebug));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velisk::base::log
