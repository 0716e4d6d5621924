// A SQL dump, its dialect (MySQL or PostgreSQL) judged from the bytes.
#include "tabular/sql_dump.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)velisk::tabular::parseSQLBytes(velisk::fuzz::Bytes(data, size));
  return 0;
}
