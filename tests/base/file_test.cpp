/*
 * Checks that atomic writes replace a file completely or leave it as it was, and that read errors
 * are returned as values. Each test works in a fresh folder that the fixture removes afterwards.
 */
#include "base/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace velisk::base {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("velisk-file-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FileTest, WriteReplacesAndSetsMode) {
  std::string path = (dir_ / "a.txt").string();
  ASSERT_TRUE(WriteFileAtomic(path, "one"));
  ASSERT_TRUE(WriteFileAtomic(path, "two", 0600));
  EXPECT_EQ(*ReadFile(path), "two");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileTest, FailureHalfWayKeepsOldFile) {
  std::string path = (dir_ / "keep.txt").string();
  ASSERT_TRUE(WriteFileAtomic(path, "original"));
  // Fails after some bytes are written, the case in which writing in place would have destroyed
  // the original.
  auto st = WriteFileAtomic(path, [](int fd) -> Status {
    if (auto w = WriteAll(fd, "half"); !w) return w;
    return Fail("disk full");
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "write " + path + ": disk full");
  EXPECT_EQ(*ReadFile(path), "original");
  // No temporary file is left behind.
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir_)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(FileTest, MissingFolderAndFile) {
  EXPECT_FALSE(WriteFileAtomic((dir_ / "no" / "x").string(), "x"));
  auto r = ReadFile((dir_ / "absent").string());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("No such file"), std::string::npos);
}

}  // namespace
}  // namespace velisk::base
