/*
 * Fills buffers from the kernel through getrandom, and turns sixteen such bytes into a version 4
 * UUID by fixing six of their bits.
 */
#include "base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace velisk::base {

void SecureRandom(void* buf, size_t len) {
  auto* p = static_cast<unsigned char*>(buf);
  while (len > 0) {
    ssize_t n = getrandom(p, len, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("getrandom");
      std::abort();
    }
    // getrandom may deliver fewer bytes than asked for, so the loop goes on behind those already
    // written.
    p += n;
    len -= static_cast<size_t>(n);
  }
}

std::string NewUUID() {
  unsigned char b[16];
  SecureRandom(b, sizeof b);
  // The high nibble becomes the version: 0xAB turns into 0x4B. The next line sets the top two bits
  // to 10, so that digit is 8, 9, a or b.
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

}  // namespace velisk::base
