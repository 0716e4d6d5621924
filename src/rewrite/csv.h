// The CSV and TSV writer: the file is read with the tabular reader and
// written again as delimited text with the source's delimiter, byte-order
// mark and line end (CR LF when the source held one anywhere, else LF, after
// every record, the last one included). Blank lines are not records and do
// not come back; rows keep their own lengths.
//
//   csvRewriter w;
//   auto res = w.Rewrite("people.csv", "out/people.csv", replacer);   // every cell
//   auto planned = w.RewriteColumnar(src, dst, &plan, executor, replacer);
//
// Rewrite passes every cell through the replacer; Applied counts its
// replacements. RewriteColumnar (rewriteSheetRows) runs the plan's active
// rules over the planned table's data rows through the executor, counting
// one per changed cell; cells of table columns without an active rule stay
// as they are, and the cells of free-text columns and outside the table's
// columns or data rows go through freeTextPass (free_text.h): the values
// known from the replaced cells take their row's replacement (a loose cell
// outside the data rows, read after them, the first row's), the rest the
// replacer's, one count per replacement.
//
// Quoting (writeCSVFile): a field is quoted when it holds the delimiter, a
// quote, CR or LF, when it begins with white space, or when it is exactly
// "\."; an empty field never is. Quotes inside are doubled; with CR LF line
// ends a field's CR is dropped and its LF written as CR LF. A value that
// begins with "=", "+", "-" or "@" is written as it is: a spreadsheet may
// read it as a formula.
//
// Errors: "read: ...", "parse csv: ...", "create: ...", "write bom: ...",
// "write csv: ..."; the executor's error as it is.
#pragma once

#include <optional>
#include <vector>

#include "rewrite/rewriter.h"
#include "tabular/document.h"

namespace velisk::rewrite {

class csvRewriter : public Rewriter, public ColumnarRewriter {
 public:
  base::Result<Result> Rewrite(const std::string& source, const std::string& dest,
                               const anonymize::Replacer& replacer) override;
  base::Result<Result> RewriteColumnar(const std::string& source, const std::string& dest,
                                       const tabular::Plan* plan, tabular::CellExecutor& executor,
                                       const anonymize::Replacer& replacer) override;
};

struct sheetRows {
  std::vector<tabular::Row> rows;
  int64_t changes = 0;
};

// The new rows of one sheet under the plan (see RewriteColumnar above); also
// the row pass of the XLSX writer. plan may be nullptr.
base::Result<sheetRows> rewriteSheetRows(tabular::Sheet sheet, const tabular::Plan* plan,
                                         tabular::CellExecutor& executor,
                                         const anonymize::Replacer& replacer);

// Every cell of the rows through the replacer.
base::Result<sheetRows> replaceAllCells(std::vector<tabular::Row> rows,
                                        const anonymize::Replacer& replacer);

// The rows as delimited text with the layout's delimiter, BOM and line end
// (a comma and LF without a layout), through a temporary file.
base::Status writeCSVFile(const std::string& path, const std::optional<tabular::CSVMeta>& layout,
                          const std::vector<tabular::Row>& rows);

}  // namespace velisk::rewrite
