// Secure random bytes and UUID v4 identifiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velisk::base {

// Fills buf from the kernel's secure random source; aborts if it fails,
// since no caller can continue safely without it.
void SecureRandom(void* buf, size_t len);

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" in lower case.
std::string NewUUID();

}  // namespace velisk::base
