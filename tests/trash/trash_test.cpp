/*
 * Moves files, folders and symbolic links to a Trash folder and checks what ends up there, what is
 * left behind and what the errors say. XDG_DATA_HOME is pointed into a temporary folder before
 * each fixture test, so the user's real Trash is not touched, and put back afterwards. MoveToTrash
 * is tested through the files and info folders it fills, while the copying fallback and the macOS
 * arguments are called directly, since neither a second device nor a Mac is needed for that.
 */
#include "trash/trash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "../db/temp_dir.h"
#include "base/file.h"

namespace velisk::trash {
namespace {

namespace fs = std::filesystem;

class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because the pointer from getenv may stop being valid once setenv runs.
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
    ::setenv("XDG_DATA_HOME", dir_.Join("data").c_str(), 1);
    trash_ = dir_.Join("data/Trash");
  }
  void TearDown() override {
    // An empty optional means the variable was not set before, so it is removed again rather than
    // set to an empty value.
    old_ ? ::setenv("XDG_DATA_HOME", old_->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
  }
  std::string Make(const std::string& name, const std::string& content = "x") {
    std::string p = dir_.Join(name);
    EXPECT_TRUE(base::WriteFileAtomic(p, content));
    return p;
  }
  // A missing info file reads as an empty string, so tests can check for one with empty().
  std::string Info(const std::string& name) {
    return base::ReadFile(trash_ + "/info/" + name + ".trashinfo").value_or("");
  }

  testing::TempDir dir_;
  std::string trash_;
  std::optional<std::string> old_;
};

TEST_F(TrashTest, MovesWithInfoAndUniqueNames) {
  std::string name = "Rapport \"final\" 'v2' åäö.txt";
  std::string first = Make(name, "one");
  ASSERT_TRUE(MoveToTrash(first));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(*base::ReadFile(trash_ + "/files/" + name), "one");
  std::string info = Info(name);
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + detail::EncodeTrashPath(first) +
                               "\nDeletionDate="))
      << info;
  // The path is percent-encoded byte by byte in UTF-8: a space is %20 and å becomes the two bytes
  // %C3%A5.
  EXPECT_NE(info.find("%22final%22%20%27v2%27%20%C3%A5%C3%A4%C3%B6.txt"), std::string::npos);

  // The same path is created again, so its name is now taken in the Trash. The number goes before
  // the extension: .2.txt.
  Make(name, "two");
  ASSERT_TRUE(MoveToTrash(first));
  std::string second = "Rapport \"final\" 'v2' åäö.2.txt";
  EXPECT_EQ(*base::ReadFile(trash_ + "/files/" + second), "two");
  EXPECT_FALSE(Info(second).empty());
}

TEST_F(TrashTest, FoldersRelativePathsAndMissingPaths) {
  fs::create_directories(dir_.Join("folder/sub"));
  Make("folder/sub/f.txt");
  std::string cwd = fs::current_path();
  fs::current_path(dir_.path());
  auto st = MoveToTrash("folder/");
  // The working folder is restored before the result is checked, because a failing ASSERT returns
  // at once and would leave later tests in the temporary folder.
  fs::current_path(cwd);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(fs::exists(trash_ + "/files/folder/sub/f.txt"));
  // The info holds the absolute path without the trailing slash, though neither was given that
  // way.
  EXPECT_NE(Info("folder").find("Path=" + dir_.Join("folder") + "\n"), std::string::npos);

  // A path that does not exist counts as success and leaves nothing in the Trash.
  EXPECT_TRUE(MoveToTrash(dir_.Join("never-existed")));
  EXPECT_FALSE(fs::exists(trash_ + "/files/never-existed"));

  // fs::exists follows links and reports false for this one, so the link itself has to be examined
  // or it would be taken for a missing path.
  fs::create_symlink(dir_.Join("nowhere"), dir_.Join("dangling"));
  ASSERT_TRUE(MoveToTrash(dir_.Join("dangling")));
  EXPECT_TRUE(fs::is_symlink(trash_ + "/files/dangling"));
}

TEST_F(TrashTest, FailureKeepsTheOriginalAndNoStrayInfo) {
  // A folder cannot move into its own Trash inside it: the rename fails.
  std::string victim = dir_.Join("victim");
  fs::create_directories(victim);
  Make("victim/keep.txt");
  ::setenv("XDG_DATA_HOME", (victim + "/data").c_str(), 1);
  auto st = MoveToTrash(victim);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("move to Trash: rename ")) << st.error().message();
  EXPECT_TRUE(fs::exists(victim + "/keep.txt"));
  // No info entry may remain for something that was never moved.
  EXPECT_TRUE(fs::is_empty(victim + "/data/Trash/info"));

  ::setenv("XDG_DATA_HOME", dir_.Join("other").c_str(), 1);
  // A plain file at the data path makes creating the Trash folders fail, a step earlier than the
  // rename above.
  ASSERT_TRUE(base::WriteFileAtomic(dir_.Join("other"), "a file where the folder should be"));
  st = MoveToTrash(victim + "/keep.txt");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("move to Trash: mkdir ")) << st.error().message();
  EXPECT_TRUE(fs::exists(victim + "/keep.txt"));
}

TEST_F(TrashTest, CopyThenDeleteAcrossDevices) {
  fs::create_directories(dir_.Join("tree/a"));
  Make("tree/a/one.txt", "1");
  // Read-only, to show that the permissions reach the copy and do not stop the original from being
  // deleted.
  fs::permissions(dir_.Join("tree/a/one.txt"), fs::perms::owner_read);
  fs::create_symlink("a/one.txt", dir_.Join("tree/link"));
  ASSERT_TRUE(detail::MoveAcrossDevices(dir_.Join("tree"), dir_.Join("moved")));
  EXPECT_FALSE(fs::exists(dir_.Join("tree")));
  EXPECT_EQ(*base::ReadFile(dir_.Join("moved/a/one.txt")), "1");
  EXPECT_EQ(fs::status(dir_.Join("moved/a/one.txt")).permissions() & fs::perms::all,
            fs::perms::owner_read);
  // The link is recreated as a link and not replaced by the contents of its target.
  EXPECT_TRUE(fs::is_symlink(dir_.Join("moved/link")));
}

// The path travels as a separate argument that the script reads from argv, so quotes or semicolons
// in a file name cannot become code. The "--" ends the options, which keeps a path starting with a
// dash from being read as one.
TEST(Osascript, PathIsAnArgumentNeverScript) {
  std::string path = "/Users/x/it's \"quoted\"; rm -rf ~.txt";
  auto args = detail::OsascriptArgs(path);
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[0], "-l");
  EXPECT_EQ(args[1], "JavaScript");
  EXPECT_EQ(args[2], "-e");
  EXPECT_EQ(args[3].find("quoted"), std::string::npos);
  EXPECT_NE(args[3].find("argv[0]"), std::string::npos);
  EXPECT_EQ(args[4], "--");
  EXPECT_EQ(args[5], path);
}

}  // namespace
}  // namespace velisk::trash
