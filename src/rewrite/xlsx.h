// The XLSX writer: the source workbook is opened and only the cells that
// change are written, in place in their sheet parts, so every other cell
// keeps its value, style and formula and every untouched part of the package
// keeps its bytes. A changed cell keeps its style and loses its formula;
// when a formula is dropped the calculation chain goes with it (a
// spreadsheet rebuilds it).
//
//   xlsxRewriter w;
//   auto res = w.Rewrite("book.xlsx", "out/book.xlsx", replacer);
//   auto typed = w.RewriteColumnar("book.xlsx", "out/book.xlsx", &plan, executor, replacer);
//
// Rewrite passes every non-empty cell's display text through the replacer
// and writes the changed ones as text; Applied counts the replacements.
// RewriteColumnar runs the row pass of the CSV writer (rewriteSheetRows)
// over each sheet read by the tabular reader (its first 4096 columns); a
// changed cell of a planned table's data row is written as its rule's
// output type says: "number" as a number and "date" as a date where the
// text reads as exactly one (exactNumber, exactDate: "1.234,5" and an
// ambiguous 03/04/2024 stay text), anything else as text. Applied counts the
// changed cells.
//
// Both anonymise the properties: core "dc:creator", "cp:lastModifiedBy",
// "dc:title", "dc:subject", "dc:description", "cp:keywords" and the
// application's "Company" through the replacer; MetadataHits counts those
// replacements.
//
// Errors: "open xlsx: ...", "read sheet %q: ...", "parse xlsx: ..." (also
// "parse xlsx: xlsx has no sheets"), the executor's and the cell writer's
// errors as they are, "save xlsx: ...". The output is written only by the
// final save (a temporary file, then a rename).
#pragma once

#include <optional>
#include <string>

#include "rewrite/rewriter.h"
#include "xlsx/workbook.h"

namespace velisk::rewrite {

class xlsxRewriter : public Rewriter, public ColumnarRewriter {
 public:
  base::Result<Result> Rewrite(const std::string& source, const std::string& dest,
                               const anonymize::Replacer& replacer) override;
  base::Result<Result> RewriteColumnar(const std::string& source, const std::string& dest,
                                       const tabular::Plan* plan, tabular::CellExecutor& executor,
                                       const anonymize::Replacer& replacer) override;
};

// Writes one cell: out_type "date" or "number" as a typed value when the
// text reads as one exactly, else (and for any other type) as text.
base::Status setCellText(xlsx::Workbook& wb, const std::string& sheet, int64_t col, int64_t row,
                         std::string_view text, std::string_view out_type);

// The replacements made in the core and application properties (a part that
// cannot be read is skipped).
base::Result<int64_t> rewriteXLSXProps(xlsx::Workbook& wb, const anonymize::Replacer& replacer);

}  // namespace velisk::rewrite
