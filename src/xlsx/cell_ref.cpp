/*
 * Translates between zero-based cell positions and A1-style names. Column letters are a base-26
 * number without a zero digit, A to Z standing for 1 to 26, so both directions shift by one.
 */
#include "xlsx/cell_ref.h"

#include <fmt/format.h>

namespace velisk::xlsx {

std::string ColumnName(uint32_t col) {
  std::string out;
  // Column 27 gives n = 28: 27 % 26 is 1, "B", then n = 1 gives "A" in front, so "AB". The wider
  // type keeps the + 1 from overflowing.
  uint64_t n = static_cast<uint64_t>(col) + 1;
  while (n > 0) {
    --n;
    out.insert(out.begin(), static_cast<char>('A' + n % 26));
    n /= 26;
  }
  return out;
}

base::Result<std::string> CellName(int64_t col, int64_t row) {
  if (col < 0 || row < 0 || col >= kMaxColumns || row >= kMaxRows) {
    return base::Failf("cell name {},{}: out of range", col, row);
  }
  return ColumnName(static_cast<uint32_t>(col)) + std::to_string(row + 1);
}

std::optional<ParsedRef> ParseCellRef(std::string_view ref) {
  size_t i = 0;
  if (i < ref.size() && ref[i] == '$') ++i;
  uint64_t col = 0;
  size_t letters = 0;
  while (i < ref.size()) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + static_cast<uint64_t>(c - 'A' + 1);
    // Three letters can still be too many columns: "ZZZ" is 18278 and fails the range check below.
    if (++letters > 3) return std::nullopt;
    ++i;
  }
  if (letters == 0 || col > kMaxColumns) return std::nullopt;
  ParsedRef out;
  out.pos.col = static_cast<uint32_t>(col - 1);
  if (i < ref.size() && ref[i] == '$') ++i;
  if (i == ref.size()) return out;
  uint64_t row = 0;
  size_t digits = 0;
  while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
    row = row * 10 + static_cast<uint64_t>(ref[i] - '0');
    // Seven digits are enough for the last row and keep the sum small.
    if (++digits > 7) return std::nullopt;
    ++i;
  }
  if (i != ref.size() || digits == 0 || row == 0 || row > kMaxRows) return std::nullopt;
  out.pos.row = static_cast<uint32_t>(row - 1);
  out.has_row = true;
  return out;
}

}  // namespace velisk::xlsx
