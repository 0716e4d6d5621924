#include "secret/secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "../db/temp_dir.h"
#include "base/file.h"

namespace velisk::secret {
namespace {

namespace fs = std::filesystem;

TEST(SecretKey, CreatedOnceThenLoaded) {
  testing::TempDir dir;
  std::string path = dir.Join("secret.key");
  auto key = LoadOrCreateKey(path);
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(key->size(), 32u);
  std::string text = *base::ReadFile(path);
  EXPECT_EQ(text.size(), 64u);
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(*LoadOrCreateKey(path), *key);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  for (const std::string& variant : {"  " + text + "\r\n", upper, "\t" + text}) {
    ASSERT_TRUE(base::WriteFileAtomic(path, variant, 0600));
    auto again = LoadOrCreateKey(path);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, *key);
  }
}

TEST(SecretKey, MalformedFilesAreReportedAndKept) {
  testing::TempDir dir;
  std::string path = dir.Join("secret.key");
  struct Case {
    std::string content;
    std::string want;
  } cases[] = {
      {std::string(62, 'a'), "key " + path + ": want 32 bytes, got 31"},
      {std::string(63, 'a'), "decode key " + path + ": "},
      {std::string(63, 'a') + "g", "decode key " + path + ": "},
      {"\v" + std::string(64, 'a'), "decode key " + path + ": "},
      {"", "key " + path + ": want 32 bytes, got 0"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(base::WriteFileAtomic(path, c.content, 0600));
    auto key = LoadOrCreateKey(path);
    ASSERT_FALSE(key) << c.content;
    EXPECT_TRUE(key.error().message().starts_with(c.want)) << key.error().message();
    EXPECT_EQ(*base::ReadFile(path), c.content);
  }
  auto missing = LoadOrCreateKey(dir.Join("no/folder/secret.key"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("write key " + dir.Join("no/folder/secret.key") + ": "));
}

TEST(SecretBox, SealAndOpen) {
  std::string key(32, '\x07'), other(32, '\x08');
  auto a = Encrypt(key, "hello");
  auto b = Encrypt(key, "hello");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 33u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*Decrypt(key, *a), "hello");
  EXPECT_EQ(*Decrypt(key, *b), "hello");
  EXPECT_EQ(*Decrypt(key, *Encrypt(key, "")), "");

  EXPECT_EQ(Decrypt(key, std::string(11, 'x')).error().message(), "ciphertext too short");
  for (std::string bad : {std::string(12, 'x'), std::string(20, 'x'), a->substr(0, a->size() - 1)}) {
    auto r = Decrypt(key, bad);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("decrypt: ")) << r.error().message();
  }
  for (size_t i : {size_t{0}, size_t{12}, a->size() - 1}) {
    std::string tampered = *a;
    tampered[i] ^= 1;
    EXPECT_TRUE(Decrypt(key, tampered).error().message().starts_with("decrypt: ")) << i;
  }
  EXPECT_TRUE(Decrypt(other, *a).error().message().starts_with("decrypt: "));
  EXPECT_EQ(Encrypt(std::string(16, 'k'), "x").error().message(), "key must be 32 bytes, got 16");
  EXPECT_EQ(Decrypt("", *a).error().message(), "key must be 32 bytes, got 0");
}

}  // namespace
}  // namespace velisk::secret
