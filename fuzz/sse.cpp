// A server-sent event stream, handed to the reader in pieces of uneven size
// and with a small line limit, read to its end or its first error.
#include <algorithm>
#include <cstring>

#include "llama/sse.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0, call = 0;
  velisk::llama::SSEReader sse(
      [&](char* buf, size_t n) -> velisk::base::Result<size_t> {
        const size_t piece = std::min({n, size - at, 1 + (call++ * 7) % 61});
        if (piece > 0) std::memcpy(buf, data + at, piece);
        at += piece;
        return piece;
      },
      4096);
  const velisk::base::Context ctx = velisk::base::Background();
  for (;;) {
    auto payload = sse.Next(ctx);
    if (!payload || !*payload) break;
  }
  return 0;
}
