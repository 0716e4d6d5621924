/*
 * Reads a workbook into a Doc sheet by sheet; the first failed read drops everything gathered so
 * far. Table detection runs once a sheet has its name and rows, before the sheet is moved into the
 * document.
 */
#include "tabular/xlsx_reader.h"

#include <fmt/format.h>

#include "tabular/detect.h"
#include "xlsx/workbook.h"

namespace velisk::tabular {

base::Result<Doc> parseXLSX(const std::string& path) {
  auto wb = xlsx::Workbook::Open(path);
  if (!wb) return base::FailWrap("open xlsx", wb.error());
  Doc doc;
  for (const std::string& name : (*wb)->SheetNames()) {
    auto rows = (*wb)->ReadRows(name, kMaxRowCells);
    if (!rows) return base::FailWrap(fmt::format("read sheet {:?}", name), rows.error());
    Sheet sheet;
    sheet.Name = name;
    sheet.Rows = std::move(*rows);
    detectTable(sheet);
    doc.Sheets.push_back(std::move(sheet));
  }
  if (doc.Sheets.empty()) return base::Fail("xlsx has no sheets");
  return doc;
}

}  // namespace velisk::tabular
