// One pass over a worksheet part, reporting its rows and cells with their
// byte offsets (internal to the workbook).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velisk::xlsx {

struct ScannedCell {
  uint32_t row = 0, col = 0;
  size_t start = 0, end = 0;  // the whole <c> element
  std::string_view attrs;     // of the <c> tag
  std::string_view type;      // t
  int style = -1;             // s, -1 when absent
  bool has_ref = false;       // the cell names itself with r
  std::string value;          // <v>, decoded
  std::string inline_text;    // <is>, decoded, phonetic runs left out
  bool has_formula = false;
  size_t f_start = 0, f_end = 0;  // the <f> element
  std::string_view f_attrs;
  std::string formula;  // <f> text, decoded
};

struct ScannedRow {
  uint32_t row = 0;
  size_t tag_start = 0, tag_end = 0;  // the <row> start (or empty) tag
  bool empty_tag = false;
  size_t close_start = 0;  // the </row> tag (= tag_end for an empty tag)
};

struct SheetLayout {
  bool has_sheet_data = false;
  bool sheet_data_empty = false;    // <sheetData/>
  size_t sheet_data_tag_start = 0;  // the <sheetData> tag
  size_t sheet_data_tag_end = 0;
  size_t sheet_data_close = 0;  // the </sheetData> tag
};

struct SheetVisitor {
  std::function<base::Status(const ScannedRow&)> row;    // at the row's end
  std::function<base::Status(const ScannedCell&)> cell;  // may be empty
};

// Fails with "malformed sheet xml: ..." or "cell reference out of range: ...".
base::Result<SheetLayout> ScanSheet(std::string_view xml, const SheetVisitor& visitor);

// Decodes the "_xHHHH_" escapes of spreadsheet strings.
std::string DecodeEscapes(std::string_view s);
// Text for a string element: XML-escaped, with characters that XML cannot
// hold and literal "_xHHHH_" sequences written as "_xHHHH_" escapes.
std::string EncodeCellText(std::string_view s);

}  // namespace velisk::xlsx
