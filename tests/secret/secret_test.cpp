/*
 * Checks how the 32-byte key is kept in its file and how values are sealed with it.
 * LoadOrCreateKey makes a key on the first call and later reads the same one back from hex text.
 * Encrypt and Decrypt then use it with AES-256-GCM, where a sealed value is nonce, ciphertext and
 * tag in that order. Many errors are compared by the start of their message, so that wording is
 * part of what the tests fix.
 */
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
  // Two hex digits a byte make 64 characters, so no line end follows them.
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
  // Blanks, a tab or a line end around the digits, and upper-case digits, must still give the same
  // key.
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
  // 62 digits decode to 31 bytes and fail on length; an odd count, a "g" or a vertical tab already
  // fails in decoding.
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
    // A bad file must not be replaced by a new key: values sealed under the old one could then no
    // longer be opened.
    EXPECT_EQ(*base::ReadFile(path), c.content);
  }
  // With no file a key is to be created, but the folder is not made, so the error comes from
  // writing.
  auto missing = LoadOrCreateKey(dir.Join("no/folder/secret.key"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("write key " + dir.Join("no/folder/secret.key") + ": "));
}

TEST(SecretBox, SealAndOpen) {
  std::string key(32, '\x07'), other(32, '\x08');
  auto a = Encrypt(key, "hello");
  auto b = Encrypt(key, "hello");
  ASSERT_TRUE(a && b);
  // 12 bytes of nonce, 5 of text and 16 of tag; a fresh nonce makes the two results differ.
  EXPECT_EQ(a->size(), 33u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*Decrypt(key, *a), "hello");
  EXPECT_EQ(*Decrypt(key, *b), "hello");
  EXPECT_EQ(*Decrypt(key, *Encrypt(key, "")), "");

  EXPECT_EQ(Decrypt(key, std::string(11, 'x')).error().message(), "ciphertext too short");
  // All are long enough for a nonce but not for a whole tag with its text, so they fail in
  // decryption, not on length.
  for (std::string bad : {std::string(12, 'x'), std::string(20, 'x'), a->substr(0, a->size() - 1)}) {
    auto r = Decrypt(key, bad);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("decrypt: ")) << r.error().message();
  }
  // One flipped bit in the nonce, the ciphertext or the tag is enough to be refused.
  for (size_t i : {size_t{0}, size_t{12}, a->size() - 1}) {
    std::string tampered = *a;
    tampered[i] ^= 1;
    EXPECT_TRUE(Decrypt(key, tampered).error().message().starts_with("decrypt: ")) << i;
  }
  EXPECT_TRUE(Decrypt(other, *a).error().message().starts_with("decrypt: "));
  EXPECT_EQ(Encrypt(std::string(16, 'k'), "x").error().message(), "key must be 32 bytes, got 16");
  EXPECT_EQ(Decrypt("", *a).error().message(), "key must be 32 bytes, got 0");
}

std::string FromHex(std::string_view hex) {
  std::string out;
  // Takes two digits at a time, so "0a0b" gives bytes 10 and 11; an odd last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// A value sealed by another AES-256-GCM implementation (Python's
// cryptography package) under the key 00 01 … 1f with the nonce 00 01 … 0b:
// every stored endpoint key and connection secret depends on this form.
TEST(SecretBox, OpensAValueSealedElsewhere) {
  std::string key;
  for (int i = 0; i < 32; ++i) key += static_cast<char>(i);
  const std::string sealed = FromHex(
      "000102030405060708090a0b"              // nonce
      "3469fb6fa096b636bd70a5b885dc4e5abbef"  // ciphertext
      "568f7909a75b82d6d6442301d2362dd1");    // tag
  auto plain = Decrypt(key, sealed);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(*plain, "sk-test-0123456789");

  std::string bad_tag = sealed;
  bad_tag[sealed.size() - kTagSize] ^= 0x80;
  auto refused = Decrypt(key, bad_tag);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "decrypt: cipher: message authentication failed");
}

TEST(SecretBox, WipeZeroesTheBytesInPlace) {
  std::string key(64, 'k');  // beyond the short-string buffer: on the heap
  const char* bytes = key.data();
  Wipe(key);
  EXPECT_TRUE(key.empty());
  // Emptying keeps the buffer, so its old bytes can still be read.
  EXPECT_EQ(std::string_view(bytes, 64), std::string(64, '\0'));
}

}  // namespace
}  // namespace velisk::secret
