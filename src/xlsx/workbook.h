// An XLSX workbook read from a zip package, with in-place cell writing.
//
// Reading:
//
//   auto wb = xlsx::Workbook::Open(path);              // Result<std::unique_ptr<Workbook>>
//   for (const std::string& name : (*wb)->SheetNames()) {
//     auto rows = (*wb)->ReadRows(name);                // Result<Rows>
//   }
//
// ReadRows gives each cell's display text: shared and inline strings as
// written (rich-text runs joined, phonetic runs left out, "_xHHHH_" escapes
// decoded); numbers under the cell's number format (number_format.h); a
// formula cell its cached result; booleans "TRUE"/"FALSE"; errors as
// written. Rows run from the top of the sheet to the last row holding a
// non-empty cell, an empty row in between being an empty list, and a row ends
// at its last non-empty cell. Cells at or beyond max_cols are not read.
// A missing shared-strings part makes shared-string cells empty; a missing
// styles part shows every number in the General format.
//
// Writing changes single cells and leaves every other byte of the package as
// it was, within the sheet part too: only the changed cells' elements are
// replaced (and a missing row or cell inserted in its place).
//
//   (*wb)->SetCellText("Sheet1", 2, 0, "Jane Roe");    // column C, row 1
//   (*wb)->SetCellNumber("Sheet1", 3, 0, 1234.5);
//   (*wb)->SetCellDate("Sheet1", 4, 0, {2024, 3, 31});
//   (*wb)->Save(out_path);                             // temporary file, then rename
//
// Setting a cell keeps its style and drops its formula. Text is written as an
// inline string; a shared string that no cell uses afterwards is emptied, so
// the package keeps no text its cells no longer show. A date keeps the
// cell's style when that already shows a date, else the cell gets a copy of
// its style with the date format 14 (or 22 when the time is not midnight),
// added to the styles part. When a formula is dropped the calculation chain
// part is removed (a spreadsheet rebuilds it), and cells that shared the
// dropped formula get their own copy of it, moved to their position.
// Errors: "sheet %q not found", "cell name %d,%d: out of range",
// "read sheet part: ..." and, from Save, "write zip: ...".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "xlsx/cell_ref.h"
#include "zip/archive.h"

namespace velisk::xlsx {

using Rows = std::vector<std::vector<std::string>>;

struct DateTime {
  int year = 1900, month = 1, day = 1;
  int hour = 0, minute = 0;
  double second = 0;
};

class Workbook {
 public:
  // Opens the package and reads the workbook, its relationships and styles.
  // Fails with the zip layer's error, or "no workbook part" / "workbook
  // xml: ..." for a package that is no workbook.
  static base::Result<std::unique_ptr<Workbook>> Open(const std::string& path,
                                                      zip::Limits limits = {});
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  // The sheet names in workbook order (chart sheets included: they read as no rows).
  const std::vector<std::string>& SheetNames() const { return names_; }
  bool Date1904() const { return date1904_; }

  base::Result<Rows> ReadRows(std::string_view sheet, uint32_t max_cols = kMaxColumns);

  base::Status SetCellText(std::string_view sheet, int64_t col, int64_t row, std::string_view text);
  base::Status SetCellNumber(std::string_view sheet, int64_t col, int64_t row, double value);
  base::Status SetCellDate(std::string_view sheet, int64_t col, int64_t row, const DateTime& dt);
  // The cell's formula without "=", "" when it has none (also for a cell
  // that does not exist). A cell that shares a formula gives the shared text
  // moved to its position.
  base::Result<std::string> CellFormula(std::string_view sheet, int64_t col, int64_t row);
  // Drops the cell's formula and keeps its cached value.
  base::Status RemoveFormula(std::string_view sheet, int64_t col, int64_t row);

  // The workbook part's name ("xl/workbook.xml" as a rule).
  const std::string& WorkbookPart() const { return workbook_part_; }
  // The package's entries, in archive order.
  const std::vector<zip::Entry>& Entries() const { return zip_->Entries(); }
  // Any part of the package, as stored (after SetPart: as set).
  base::Result<std::string> Part(const std::string& name);
  // Replaces or adds a part written by Save (document properties, say).
  void SetPart(const std::string& name, std::string data) { put_parts_[name] = std::move(data); }

  // Writes the package with every change to path.
  base::Status Save(const std::string& path);

  struct SheetState;  // the cell index of a sheet that is being changed

 private:
  Workbook() = default;
  base::Result<std::string> SheetPart(std::string_view sheet) const;
  base::Status LoadSharedStrings();
  base::Result<SheetState*> Edit(std::string_view sheet);
  base::Result<int> DateStyle(int style, bool with_time);
  base::Status BlankUnusedStrings(const std::map<std::string, std::string>& written,
                                  zip::Changes& changes);
  base::Status SetCellXml(std::string_view sheet, int64_t col, int64_t row, const std::string& body,
                          const char* type, std::optional<int> style);

  std::string path_;
  std::unique_ptr<zip::Reader> zip_;
  std::string workbook_part_;
  std::string rels_part_;
  std::vector<std::string> names_;
  std::vector<std::string> sheet_parts_;  // "" for a sheet without a part
  std::string shared_part_, styles_part_, calc_chain_part_;
  bool date1904_ = false;
  bool shared_loaded_ = false;
  std::vector<std::string> shared_;
  std::vector<int> xf_numfmt_;               // number format id of each cell style
  std::map<int, std::string> numfmt_codes_;  // custom codes by id
  std::vector<std::string> new_xfs_;         // cell styles added for dates
  std::map<std::pair<int, bool>, int> date_styles_;
  std::map<std::string, std::unique_ptr<SheetState>, std::less<>> edits_;
  std::map<std::string, std::string> put_parts_;

  friend struct SheetReader;
  std::string FormatCode(int style) const;
};

// Moves the relative references of a formula by the given rows and columns
// (as copying a cell does); references that leave the sheet become "#REF!".
std::string ShiftFormula(std::string_view formula, int64_t drow, int64_t dcol);

}  // namespace velisk::xlsx
