// Table detection: at most one table per sheet (a header row over at least
// three data rows, found in the first 30 rows), every other non-blank cell
// loose; a sheet of "Label:" / value pairs is a form, all loose.
//
//   Sheet s{.Rows = rows};
//   detectTable(s);      // s.Table set, or s.LooseCells holds every non-blank cell
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tabular/document.h"

namespace velisk::tabular {

void detectTable(Sheet& sheet);
// Appends every non-blank cell, row-major, to LooseCells.
void markAllLoose(Sheet& sheet);
bool looksFormLike(const std::vector<Row>& rows);

struct HeaderSpan {
  int64_t start = 0;
  int64_t width = 0;
};
// The span of the row when it can be a header with at least min_cells cells.
std::optional<HeaderSpan> headerCandidate(const Row& row, int64_t min_cells);
// The first row from `first` on whose fill of the span is below one half.
int64_t extendData(const std::vector<Row>& rows, int64_t first, int64_t start, int64_t width);
int64_t fillCount(const Row& row, int64_t start, int64_t width);
// At most a fifth of rows [first, end) end two or more cells right of the span.
bool consistentRegion(const std::vector<Row>& rows, int64_t first, int64_t end, int64_t start,
                      int64_t width);
void buildTable(Sheet& sheet, int64_t header, int64_t last, int64_t start, int64_t width);
int64_t maxRowWidth(const std::vector<Row>& rows);
// A number, an amount ("1,234.50 €", "12%") or a date-like "31.12.2024".
bool looksNumeric(std::string_view text);

}  // namespace velisk::tabular
