// A PDF file: every image placed on its pages decoded to a picture, and the
// images the placements do not see counted.
#include "pdf/document.h"
#include "pdf/images.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = velisk::fuzz::MemoryFile(data, size);
  (void)velisk::pdf::EachImage(
      path, [](const auto&, const velisk::image::Image&, int) { return velisk::base::Ok(); });
  if (auto doc = velisk::pdf::readContext(path)) (void)velisk::pdf::UnseenImages(**doc);
  return 0;
}
