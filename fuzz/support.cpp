/*
 * Backs path-taking readers with one reused memfd: each call empties it, writes the whole input
 * and returns its /proc path.
 */
#include "support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace velisk::fuzz {

std::string MemoryFile(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("velisk-fuzz", MFD_CLOEXEC);
  // Without emptying first, a 10-byte input after a 100-byte one would keep 90 stale bytes.
  if (fd < 0 || ftruncate(fd, 0) != 0) {
    std::perror("fuzz: memory file");
    std::abort();
  }
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) {
      std::perror("fuzz: write memory file");
      std::abort();
    }
    done += static_cast<size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace velisk::fuzz
