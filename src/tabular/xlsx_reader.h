// XLSX reading: one sheet per worksheet in workbook order (an empty sheet
// too), each cell's display text, rows cut to their first 4,096 cells, table
// detection on every sheet.
//
//   auto doc = parseXLSX("book.xlsx");   // Result<Doc>
//
// Errors: "open xlsx: ..." (not a zip package, an encrypted workbook, no
// workbook part), "read sheet %q: ..." (no partial document), "xlsx has no
// sheets".
#pragma once

#include <string>

#include "base/error.h"
#include "tabular/document.h"

namespace velisk::tabular {

inline constexpr uint32_t kMaxRowCells = 4096;

base::Result<Doc> parseXLSX(const std::string& path);

}  // namespace velisk::tabular
