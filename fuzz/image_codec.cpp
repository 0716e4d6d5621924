// One picture format's decoder (FUZZ_CODEC names it: kPNG, kJPEG, ...), EXIF
// orientation included, and its header-only size probe.
#include "image/codec_internal.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const velisk::image::internal::Codec& codec = velisk::image::internal::FUZZ_CODEC;
  const std::string_view bytes = velisk::fuzz::Bytes(data, size);
  (void)codec.probe(bytes);
  (void)codec.decode(bytes, velisk::image::Limits{});
  return 0;
}
