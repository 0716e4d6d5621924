// The local secret box: seals short credentials with AES-256-GCM under one
// 32-byte key kept in the application folder's "secret.key".
//
//   auto key = secret::LoadOrCreateKey(paths.SecretKey);   // 64 hex digits, 0600
//   auto sealed = secret::Encrypt(*key, "api-key");          // nonce | ciphertext | tag
//   auto plain = secret::Decrypt(*key, *sealed);
//
// A sealed value is 12 random nonce bytes, the ciphertext (as long as the
// plaintext) and the 16-byte tag, with no additional data: 28 bytes longer
// than its plaintext. A malformed key file is never overwritten. Copies of
// the key and of opened values that the box makes are wiped before their
// memory is freed; callers wipe theirs with Wipe.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace velisk::secret {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// Reads the key file, or creates it with a new random key when absent.
base::Result<std::string> LoadOrCreateKey(const std::string& path);
base::Result<std::string> Encrypt(std::string_view key, std::string_view plaintext);
base::Result<std::string> Decrypt(std::string_view key, std::string_view sealed);

// Overwrites the bytes of s with zeros (in a way the compiler keeps), then
// empties it.
void Wipe(std::string& s);

}  // namespace velisk::secret
