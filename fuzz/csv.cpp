// The same bytes as CSV (delimiter sniffed) and as TSV.
#include "tabular/csv.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(velisk::fuzz::Bytes(data, size));
  (void)velisk::tabular::parseCSVBytes(bytes, false);
  (void)velisk::tabular::parseCSVBytes(bytes, true);
  return 0;
}
