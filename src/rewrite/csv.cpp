/*
 * Rewrites a delimited text file by parsing it into rows, replacing cell text in memory and
 * writing the rows out in the layout the parser recorded. The plain path sends the first sheet's
 * cells straight through the replacer. The planned path goes through rewriteSheetRows, which works
 * in two passes: table rows first, where rules produce new values, then the remaining rows, so
 * that free text there can use what the first pass learned. Both paths end in writeCSVFile, and an
 * error before that point returns without writing the destination.
 */
#include "rewrite/csv.h"

#include "anonymize/unicode.h"
#include "base/file.h"
#include "base/utf8.h"
#include "rewrite/free_text.h"
#include "rewrite/output.h"
#include "tabular/csv.h"
#include "tabular/parse.h"

namespace velisk::rewrite {
namespace {

base::Result<tabular::Doc> readCSV(const std::string& source) {
  auto data = base::ReadFile(source);
  if (!data) return base::FailWrap("read", data.error());
  auto doc = tabular::parseCSVBytes(std::move(*data), tabular::pathExt(source) == ".tsv");
  if (!doc) return base::FailWrap("parse csv", doc.error());
  return doc;
}

// Adds the cell's replacements to the count; the new text in place.
base::Status replaceCell(std::string& cell, const anonymize::Replacer& replacer, int64_t& count) {
  auto applied = replacer.Apply(cell);
  if (!applied) return base::Fail(applied.error());
  if (applied->Count > 0) {
    cell = std::move(applied->Text);
    count += applied->Count;
  }
  return base::Ok();
}

// The empty test must come first, since the last line decodes the character at offset 0. Decoding
// rather than testing one byte also catches white space outside ASCII.
bool needsQuotes(std::string_view field, std::string_view comma) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  if (field.find(comma) != std::string_view::npos) return true;
  if (field.find_first_of("\"\r\n") != std::string_view::npos) return true;
  return anonymize::isWhiteSpace(base::utf8::Decode(field, 0).cp);
}

// With CR LF line ends, dropping CR and expanding LF keeps an existing pair intact: "a\r\nb" comes
// out the same instead of gaining a second CR.
void appendField(std::string& line, std::string_view field, std::string_view comma, bool crlf) {
  if (!needsQuotes(field, comma)) {
    line.append(field);
    return;
  }
  line.push_back('"');
  for (char c : field) {
    if (c == '"') {
      line.append("\"\"");
    } else if (crlf && c == '\r') {
      continue;
    } else if (crlf && c == '\n') {
      line.append("\r\n");
    } else {
      line.push_back(c);
    }
  }
  line.push_back('"');
}

// Uses only the document's CSV layout, so callers may already have moved the sheets out of it.
base::Result<Result> written(const std::string& dest, const tabular::Doc& doc,
                             const sheetRows& out) {
  if (auto st = writeCSVFile(dest, doc.CSV, out.rows); !st) return base::Fail(st.error());
  return Result{.OutputPath = dest, .Applied = out.changes};
}

}  // namespace

base::Result<sheetRows> replaceAllCells(std::vector<tabular::Row> rows,
                                        const anonymize::Replacer& replacer) {
  sheetRows out{std::move(rows), 0};
  for (tabular::Row& row : out.rows) {
    for (std::string& cell : row) {
      if (auto st = replaceCell(cell, replacer, out.changes); !st) return base::Fail(st.error());
    }
  }
  return out;
}

base::Result<sheetRows> rewriteSheetRows(tabular::Sheet sheet, const tabular::Plan* plan,
                                         tabular::CellExecutor& executor,
                                         const anonymize::Replacer& replacer) {
  // Without a plan or a table for this sheet, table is null and dataRow is false throughout; every
  // row then falls to the loose pass at the end, and the first loop never dereferences table or
  // plan.
  const tabular::TableMeta* table = plan ? plan->TableFor(sheet.Name) : nullptr;
  const std::vector<tabular::ColumnRule> rules =
      plan ? plan->ActiveRules(sheet.Name) : std::vector<tabular::ColumnRule>{};
  freeTextPass text(executor, replacer);
  // Only the rows are moved out; sheet.Name is still needed by the lambdas and the column test
  // below.
  sheetRows out{std::move(sheet.Rows), 0};
  auto dataRow = [&](size_t i) {
    const auto r = static_cast<int64_t>(i);
    // Both bounds are sheet row indexes and inclusive: with FirstDataRow 1 and LastDataRow 3, rows
    // 1 to 3 are data and row 0, such as a header, is loose.
    return table && r >= table->FirstDataRow && r <= table->LastDataRow;
  };
  auto replaceText = [&](std::string& cell, std::string_view column, int64_t row) -> base::Status {
    auto applied = text.Apply(sheet.Name, column, row, cell);
    if (!applied) return base::Fail(applied.error());
    if (applied->Count > 0) {
      cell = std::move(applied->Text);
      out.changes += applied->Count;
    }
    return base::Ok();
  };
  for (size_t i = 0; i < out.rows.size(); ++i) {
    if (!dataRow(i)) continue;
    tabular::Row& row = out.rows[i];
    const int64_t data_row = static_cast<int64_t>(i) - table->FirstDataRow;
    // A copy of the original cells, because the rules below overwrite row while later rules must
    // still read the values as they were.
    const tabular::Row source = row;
    // Rows may be shorter than the table, so a column outside the row reads as empty text instead
    // of out of bounds.
    auto cellAt = [&](int64_t c) -> std::string {
      return c >= 0 && c < static_cast<int64_t>(source.size()) ? source[static_cast<size_t>(c)]
                                                               : std::string();
    };
    tabular::RowValues values;
    for (size_t j = 0; j < table->Columns.size(); ++j) {
      values[table->Columns[j]] = cellAt(table->ColStart + static_cast<int64_t>(j));
    }
    tabular::RowValues fakes;
    for (const tabular::ColumnRule& rule : rules) {
      // Rule indexes count from the table's first column: with ColStart 2, Index 1 is cell 3 of
      // the row.
      const int64_t c = table->ColStart + rule.Index;
      const std::string value = cellAt(c);
      auto fake = executor.Cell(rule, data_row, values, fakes, value);
      if (!fake) return base::Fail(fake.error());
      // The executor runs even when a short row lacks the column; its result is then not stored in
      // the row, so the row keeps its length. A result equal to the original is not counted.
      if (c >= 0 && c < static_cast<int64_t>(row.size()) && *fake != value) {
        row[static_cast<size_t>(c)] = *fake;
        ++out.changes;
      }
      // Passed to the rules that follow in this row, so the order of rules matters: a rule sees
      // only the results of those before it.
      fakes[rule.Name] = std::move(*fake);
    }
    // Cells of free-text columns (notes) and outside the table: the row's
    // known values, then the text pairs.
    const int64_t table_end = table->ColStart + static_cast<int64_t>(table->Columns.size());
    for (size_t c = 0; c < row.size(); ++c) {
      const int64_t col = static_cast<int64_t>(c);
      const bool inside = col >= table->ColStart && col < table_end;
      // Skips table columns that are not free text, including those a rule has just filled, so a
      // new value is not replaced a second time. Cells outside the table go on with an empty
      // column name but keep their data row number.
      if (inside && !plan->FreeTextColumn(sheet.Name, col - table->ColStart)) continue;
      const std::string_view column =
          inside ? std::string_view(table->Columns[static_cast<size_t>(col - table->ColStart)])
                 : std::string_view();
      if (auto st = replaceText(row[c], column, data_row); !st) return base::Fail(st.error());
    }
  }
  // The loose cells last, when every value of the table is known.
  for (size_t i = 0; i < out.rows.size(); ++i) {
    if (dataRow(i)) continue;
    for (std::string& cell : out.rows[i]) {
      // Row -1 and an empty column name say that the cell belongs to no data row.
      if (auto st = replaceText(cell, "", -1); !st) return base::Fail(st.error());
    }
  }
  return out;
}

base::Status writeCSVFile(const std::string& path, const std::optional<tabular::CSVMeta>& layout,
                          const std::vector<tabular::Row>& rows) {
  // The delimiter is a code point, so it is encoded once as UTF-8 and may take more than one byte.
  const std::string comma = base::utf8::Encode(layout ? layout->Comma : U',');
  const bool crlf = layout && layout->CRLF;
  return writeOutput(path, "create", [&](outBuffer& out) -> base::Status {
    if (layout && layout->HasBOM) {
      if (auto st = out.Write("\xEF\xBB\xBF"); !st) return base::FailWrap("write bom", st.error());
    }
    std::string line;
    for (const tabular::Row& row : rows) {
      line.clear();
      for (size_t i = 0; i < row.size(); ++i) {
        if (i > 0) line.append(comma);
        appendField(line, row[i], comma, crlf);
      }
      line.append(crlf ? "\r\n" : "\n");
      if (auto st = out.Write(line); !st) return base::FailWrap("write csv", st.error());
    }
    // Flushing inside the callback lets a failure to write the last buffered bytes come back as an
    // error here.
    if (auto st = out.Flush(); !st) return base::FailWrap("write csv", st.error());
    return base::Ok();
  });
}

base::Result<Result> csvRewriter::Rewrite(const std::string& source, const std::string& dest,
                                          const anonymize::Replacer& replacer) {
  auto doc = readCSV(source);
  if (!doc) return base::Fail(doc.error());
  // A document without sheets still produces an output file, with no records and a count of 0.
  if (doc->Sheets.empty()) return written(dest, *doc, {});
  auto out = replaceAllCells(std::move(doc->Sheets.front().Rows), replacer);
  if (!out) return base::Fail(out.error());
  return written(dest, *doc, *out);
}

// Same frame as Rewrite, but the first sheet goes through the plan's rules; a null plan is
// accepted and leaves all cells to the free-text pass.
base::Result<Result> csvRewriter::RewriteColumnar(const std::string& source,
                                                  const std::string& dest,
                                                  const tabular::Plan* plan,
                                                  tabular::CellExecutor& executor,
                                                  const anonymize::Replacer& replacer) {
  auto doc = readCSV(source);
  if (!doc) return base::Fail(doc.error());
  if (doc->Sheets.empty()) return written(dest, *doc, {});
  auto out = rewriteSheetRows(std::move(doc->Sheets.front()), plan, executor, replacer);
  if (!out) return base::Fail(out.error());
  return written(dest, *doc, *out);
}

}  // namespace velisk::rewrite
