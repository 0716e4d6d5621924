// A PDF file: the glyph records of every page (tokenizer, fonts, CMaps,
// Type 3 fonts, forms) joined into the plain text of the whole document.
#include "pdf/extract.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int pages = 0;
  (void)velisk::pdf::ExtractTextPages(velisk::fuzz::MemoryFile(data, size), pages);
  return 0;
}
