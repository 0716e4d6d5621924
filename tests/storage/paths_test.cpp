/*
 * Checks where the program's folders and files lie and how they are created. Resolve derives each
 * path from XDG_CONFIG_HOME or, failing that, HOME, and EnsureDirs then makes the folders. The
 * environment belongs to the whole process, so each test changes it through ScopedEnv, which puts
 * the old values back even when an assertion ends the test early.
 */
#include "storage/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "../db/temp_dir.h"
#include "base/file.h"

namespace velisk::storage {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  // A null value unsets the variable. The old value is copied, because the text getenv points to
  // may change with setenv.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

mode_t ModeOf(const std::string& path) {
  // Zeroed first, so a path that cannot be read gives mode 0 and fails the comparison.
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// Doubled and trailing slashes are folded, and a relative XDG_CONFIG_HOME counts as unset.
TEST(Paths, ResolvedFromTheConfigDirectory) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string app_dir;
  } cases[] = {
      {"/xdg//config/", "/home/someone", "/xdg/config/Velisk"},
      {nullptr, "/home/someone", "/home/someone/.config/Velisk"},
      {"relative/is/ignored", "/home/someone/", "/home/someone/.config/Velisk"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
    auto p = Resolve();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->AppDir, c.app_dir);
    EXPECT_EQ(p->BinDir, c.app_dir + "/bin");
    EXPECT_EQ(p->ModelsDir, c.app_dir + "/models");
    EXPECT_EQ(p->OutputsDir, c.app_dir + "/outputs");
    EXPECT_EQ(p->RemoteTmpDir, c.app_dir + "/remote-tmp");
    EXPECT_EQ(p->MetadataDB, c.app_dir + "/metadata.json");
    EXPECT_EQ(p->ModelPath, c.app_dir + "/models/velisk-local-llm-medium.gguf");
    EXPECT_EQ(p->MmprojPath, c.app_dir + "/models/velisk-local-llm-medium-mmproj.gguf");
    EXPECT_EQ(p->SecretKey, c.app_dir + "/secret.key");
    EXPECT_EQ(p->PathForModel("x.gguf"), c.app_dir + "/models/x.gguf");
    EXPECT_EQ(p->LiteDir(), c.app_dir + "/models/lite");
  }
  // An empty HOME is as good as none, so nothing is left to resolve from.
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr), home("HOME", "");
  auto p = Resolve();
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().message().starts_with("user config dir: "));
}

TEST(Paths, EnsureDirsCreatesThePrivateLayout) {
  testing::TempDir dir;
  // Neither "deep" nor "config" exists yet, so the parents must be created too.
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.Join("deep/config").c_str());
  auto p = Resolve();
  ASSERT_TRUE(p->EnsureDirs());
  EXPECT_EQ(ModeOf(p->AppDir), 0700u);  // holds originals and extracted text
  for (const auto& d : {p->BinDir, p->ModelsDir, p->OutputsDir, p->RemoteTmpDir}) {
    EXPECT_TRUE(fs::is_directory(d)) << d;
    EXPECT_EQ(ModeOf(d) & 0700, 0700u);
  }
  ASSERT_TRUE(p->EnsureDirs());  // again: nothing to do
}

TEST(Paths, EnsureDirsStopsAtTheFirstFailure) {
  testing::TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
  auto p = Resolve();
  // mkdir cannot succeed on a path that a regular file holds.
  ASSERT_TRUE(base::WriteFileAtomic(p->AppDir, "a file where the folder should be"));
  auto st = p->EnsureDirs();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("mkdir " + p->AppDir + ": ")) << st.error().message();
  EXPECT_FALSE(fs::exists(p->BinDir));
}

}  // namespace
}  // namespace velisk::storage
