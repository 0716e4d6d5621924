// The tabular document: one parsed CSV/TSV file, workbook or SQL dump, as
// sheets of cell texts with the one table found in each and the loose cells
// around it.
//
//   auto doc = tabular::Parse(path);                       // parse.h
//   for (const Sheet& s : doc->Sheets)
//     if (s.Table) auto sample = SampleRows(s, 50);        // rows aligned to the columns
//   std::string text = FlattenLoose(*doc);                 // loose cells as plain text
//
// Rows keep their own lengths; a cell is blank when it is empty after
// trimming Unicode white space, and blank cells are never loose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "tabular/sql_meta.h"

namespace velisk::tabular {

using Row = std::vector<std::string>;

// The table region of a sheet; also an element of the column plan's "tables".
struct TableMeta {
  std::string Sheet{};
  int64_t HeaderRow = 0;
  int64_t FirstDataRow = 0;  // HeaderRow + 1
  int64_t LastDataRow = 0;   // inclusive
  int64_t ColStart = 0;
  int64_t RowCount = 0;  // LastDataRow - HeaderRow
  std::vector<std::string> Columns{};
  bool operator==(const TableMeta&) const = default;
};

// Keys "sheet", "header_row", "first_data_row", "last_data_row",
// "col_start", "row_count", "columns".
base::OrderedJson ToJson(const TableMeta& t);

struct CellRef {
  int64_t Row = 0;
  int64_t Col = 0;
  std::string Text{};  // untrimmed
  bool operator==(const CellRef&) const = default;
};

struct Sheet {
  std::string Name{};  // worksheet or SQL table name; "" for CSV/TSV; "(sql)" for loose SQL texts
  std::vector<Row> Rows{};
  std::optional<TableMeta> Table{};
  std::vector<CellRef> LooseCells{};  // row-major
};

// The layout of a CSV or TSV file, so a rewritten copy looks the same.
struct CSVMeta {
  char32_t Comma = ',';
  bool HasBOM = false;
  bool CRLF = false;
};

struct Doc {
  std::vector<Sheet> Sheets{};
  std::optional<CSVMeta> CSV{};
  std::optional<SQLMeta> SQL{};
};

// Every non-blank row of every sheet, cells joined by TAB, with
// "== Sheet: NAME ==" headings when there is more than one sheet.
std::string FlattenAll(const Doc& doc);
// The loose cells only: a row of two cells as "label: value", other rows
// TAB-joined, headings as in FlattenAll for sheets that have loose cells.
std::string FlattenLoose(const Doc& doc);
// The first sheet of that exact name, inside the document, or nullptr.
Sheet* SheetByName(Doc& doc, std::string_view name);
const Sheet* SheetByName(const Doc& doc, std::string_view name);
// Copies of the tables of the sheets that have one, in sheet order.
std::vector<TableMeta> Tables(const Doc& doc);
// Up to n data rows of the sheet's table: the first half in order, then an
// even stride over the rest; each row has exactly one cell per table column.
std::vector<Row> SampleRows(const Sheet& sheet, int64_t n);
// Drops the sheet's table and makes every non-blank cell loose.
void DemoteToForm(Sheet& sheet);

}  // namespace velisk::tabular
