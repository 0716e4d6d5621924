// A1-style cell names. Columns and rows are counted from 0 here; the name of
// column 0, row 0 is "A1". A sheet has at most 16,384 columns (A to XFD) and
// 1,048,576 rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velisk::xlsx {

inline constexpr uint32_t kMaxColumns = 16384;
inline constexpr uint32_t kMaxRows = 1048576;

struct CellPos {
  uint32_t col = 0;
  uint32_t row = 0;
  auto operator<=>(const CellPos&) const = default;
};

// "A1" for (0, 0); fails with "cell name %d,%d: out of range" beyond the sheet.
base::Result<std::string> CellName(int64_t col, int64_t row);
// The column letters alone ("A" for 0).
std::string ColumnName(uint32_t col);

// Reads "B5" (also "$B$5"): column 1, row 4. The row may be missing ("B"),
// which gives row 0 with has_row false.
struct ParsedRef {
  CellPos pos;
  bool has_row = false;
};
std::optional<ParsedRef> ParseCellRef(std::string_view ref);

}  // namespace velisk::xlsx
