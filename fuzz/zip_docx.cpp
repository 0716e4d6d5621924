// A zip package read as a DOCX: every entry inflated within the limits, the
// walk over its relationships and drawings, and the body text.
#include "docx/package.h"
#include "extract/docx_text.h"
#include "support.h"
#include "zip/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = velisk::fuzz::MemoryFile(data, size);
  if (auto zr = velisk::zip::Reader::Open(path)) {
    for (const velisk::zip::Entry& e : (*zr)->Entries()) (void)(*zr)->Read(e.name);
  }
  if (auto zr = velisk::zip::Reader::Open(path)) (void)velisk::docx::walk(**zr);
  (void)velisk::extract::DocxText(path);
  (void)velisk::extract::DocxPages(path);
  return 0;
}
