/*
 * Seals short byte strings with AES-256-GCM and keeps the key they need in a hex text file.
 * LoadOrCreateKey yields the raw key, either read and checked by ReadKey and ParseKey or freshly
 * drawn and stored through WriteKeyOnce. Encrypt and Decrypt take that raw key, never the hex
 * form, and get their cipher context from NewGCM, which rejects a key of the wrong length. Nothing
 * is cached between calls, and failures come back as base::Result errors.
 */
#include "secret/secret.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "base/file.h"

namespace velisk::secret {

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Narrows the view without copying, so the result still points into the caller's buffer. A text of
// blanks alone becomes empty.
std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Accepts both letter cases. An empty string decodes to zero bytes without an error, so ParseKey
// has to check the length itself.
base::Result<std::string> DecodeHex(std::string_view s) {
  if (s.size() % 2 != 0) return base::Fail("encoding/hex: odd length hex string");
  std::string out;
  out.reserve(s.size() / 2);
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = nibble(s[i]), lo = nibble(s[i + 1]);
    if (hi < 0 || lo < 0) {
      // The digits decoded so far may be part of a key, so they are wiped before the error goes
      // out.
      Wipe(out);
      char bad = hi < 0 ? s[i] : s[i + 1];
      return base::Failf("encoding/hex: invalid byte: U+{:04X}", static_cast<unsigned char>(bad));
    }
    // The shift binds tighter than the bitwise or: "4f" gives 4 << 4 | 15 = 79, the byte 0x4f.
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

std::string EncodeHex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

base::Result<std::string> RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return base::Fail(fmt::format("random source failed ({})", ERR_get_error()));
  }
  return out;
}

// Writes the key to a private temporary file beside path and links it into
// place only if path is still absent, so a crash never leaves a half key.
// False when another writer's key was there first.
base::Result<bool> WriteKeyOnce(const std::string& path, std::string_view hex) {
  // The temporary file must sit in the key's own folder, because a hard link cannot cross file
  // systems. A bare file name has an empty parent and means the current folder.
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::string dir = parent.empty() ? std::string(".") : parent.string();
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    auto suffix = RandomBytes(6);
    if (!suffix) return base::Fail(suffix.error());
    tmp = fmt::format("{}/.secret.key.tmp-{}", dir, EncodeHex(*suffix));
    // O_EXCL turns a name already taken into EEXIST, the one error that leads to another random
    // suffix; any other error ends the attempt.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return base::Fail(base::ErrnoError("open", errno));
  }
  if (fd < 0) return base::Fail("open: no free temporary name");
  // The error argument is built before the body runs, so close and unlink cannot disturb the errno
  // it reports. Usable only while fd is open.
  auto fail = [&](base::Error err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return base::Fail(err);
  };
  // The mode given to open is reduced by the umask; this sets exactly 0600.
  if (::fchmod(fd, 0600) != 0) return fail(base::ErrnoError("chmod", errno));
  if (auto st = base::WriteAll(fd, hex); !st) return fail(st.error());
  // The contents must reach the disk before the final name exists, or a crash could leave that
  // name on an incomplete file.
  if (::fsync(fd) != 0) return fail(base::ErrnoError("sync", errno));
  ::close(fd);
  // link refuses an existing target with EEXIST, where rename would silently replace another
  // writer's key.
  int rc = ::link(tmp.c_str(), path.c_str());
  // Saved at once, since the unlink below may change errno.
  int e = errno;
  ::unlink(tmp.c_str());
  if (rc != 0) {
    if (e == EEXIST) return false;
    return base::Fail(base::ErrnoError("link", e));
  }
  return true;
}

base::Result<std::string> ParseKey(const std::string& path, std::string_view text) {
  auto key = DecodeHex(TrimSpace(text));
  if (!key) return base::FailWrap("decode key " + path, key.error());
  if (key->size() != kKeySize) {
    // Taken before Wipe, which empties the string and would make the message report 0.
    size_t got = key->size();
    Wipe(*key);
    return base::Failf("key {}: want {} bytes, got {}", path, kKeySize, got);
  }
  return key;
}

base::Result<CipherCtx> NewGCM(std::string_view key) {
  // OpenSSL gets only a pointer to the key and reads 32 bytes from it, so a shorter key must be
  // stopped here.
  if (key.size() != kKeySize) return base::Failf("key must be {} bytes, got {}", kKeySize, key.size());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return base::Fail("cipher: out of memory");
  return ctx;
}

base::Result<std::string> ReadKey(const std::string& path) {
  auto text = base::ReadFile(path);
  if (!text) return base::FailWrap("read key " + path, text.error());
  auto key = ParseKey(path, *text);
  Wipe(*text);
  return key;
}

}  // namespace

void Wipe(std::string& s) {
  // Must come before clear, after which size() is 0 and nothing would be overwritten.
  OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

base::Result<std::string> LoadOrCreateKey(const std::string& path) {
  // The open only tests whether the file is there; ReadKey opens it again for its contents.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return ReadKey(path);
  }
  // Only a missing file leads to a new key. A file that exists but cannot be opened is an error,
  // as a new key could not open values sealed under the old one.
  if (errno != ENOENT) return base::FailWrap("read key " + path, base::ErrnoError("open", errno));

  auto key = RandomBytes(kKeySize);
  if (!key) return base::FailWrap("generate key", key.error());
  std::string hex = EncodeHex(*key);
  auto written = WriteKeyOnce(path, hex);
  // Wiped before the result is looked at, so success and failure are both covered.
  Wipe(hex);
  if (!written) {
    Wipe(*key);
    return base::FailWrap("write key " + path, written.error());
  }
  if (!*written) {
    // Another process made the key first: use theirs.
    Wipe(*key);
    return ReadKey(path);
  }
  return key;
}

base::Result<std::string> Encrypt(std::string_view key, std::string_view plaintext) {
  auto ctx = NewGCM(key);
  if (!ctx) return base::Fail(ctx.error());
  auto nonce = RandomBytes(kNonceSize);
  if (!nonce) return base::FailWrap("nonce", nonce.error());
  // Starts as the nonce, and resize keeps that prefix. For a 7-byte plaintext the total is 12 + 7
  // + 16 = 35 bytes, with the tag at offset 19.
  std::string out = *nonce;
  out.resize(kNonceSize + plaintext.size() + kTagSize);
  auto u = [](const char* p) { return reinterpret_cast<unsigned char*>(const_cast<char*>(p)); };
  int len = 0;
  // The order is fixed: the tag can be fetched only after the final step. The && chain stops at
  // the first call that fails.
  bool ok = EVP_EncryptInit_ex(ctx->get(), EVP_aes_256_gcm(), nullptr, u(key.data()),
                               u(nonce->data())) == 1 &&
            EVP_EncryptUpdate(ctx->get(), u(out.data()) + kNonceSize, &len, u(plaintext.data()),
                              static_cast<int>(plaintext.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx->get(), u(out.data()) + kNonceSize + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                                u(out.data()) + kNonceSize + plaintext.size()) == 1;
  if (!ok) return base::Fail("seal: cipher failure");
  return out;
}

base::Result<std::string> Decrypt(std::string_view key, std::string_view sealed) {
  auto ctx = NewGCM(key);
  if (!ctx) return base::Fail(ctx.error());
  if (sealed.size() < kNonceSize) return base::Fail("ciphertext too short");
  static const base::Error kAuth = base::Error::Fixed("cipher: message authentication failed");
  // From 12 to 27 bytes there is a nonce but no room for a whole tag, which counts as failed
  // authentication. Exactly 28 bytes is a sealed empty text.
  if (sealed.size() < kNonceSize + kTagSize) return base::FailWrap("decrypt", kAuth);
  auto u = [](const char* p) { return reinterpret_cast<unsigned char*>(const_cast<char*>(p)); };
  size_t n = sealed.size() - kNonceSize - kTagSize;
  std::string out(n, '\0');
  std::string tag(sealed.substr(kNonceSize + n));
  int len = 0;
  // DecryptUpdate already writes plaintext, but only DecryptFinal compares the tag, so out must
  // not be used until the whole chain succeeds.
  bool ok = EVP_DecryptInit_ex(ctx->get(), EVP_aes_256_gcm(), nullptr, u(key.data()),
                               u(sealed.data())) == 1 &&
            EVP_DecryptUpdate(ctx->get(), u(out.data()), &len, u(sealed.data()) + kNonceSize,
                              static_cast<int>(n)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_SET_TAG, kTagSize, u(tag.data())) == 1 &&
            EVP_DecryptFinal_ex(ctx->get(), u(out.data()) + len, &len) == 1;
  if (!ok) {
    Wipe(out);  // plaintext of a value that did not authenticate
    return base::FailWrap("decrypt", kAuth);
  }
  return out;
}

}  // namespace velisk::secret
