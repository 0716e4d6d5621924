// An XLSX workbook through the tabular reader: workbook, shared strings,
// styles and every sheet's cells.
#include "support.h"
#include "tabular/xlsx_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)velisk::tabular::parseXLSX(velisk::fuzz::MemoryFile(data, size));
  return 0;
}
