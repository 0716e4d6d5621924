/*
 * Renders a parsed document as plain text and hands out its tables and sample rows. FlattenAll
 * walks the raw rows, while FlattenLoose reads LooseCells and so shows what table detection left
 * over; both trim newlines at the end. SampleRows goes through the sheet's TableMeta to cut rows
 * to the column span. DemoteToForm is the one function here that changes a sheet.
 */
#include "tabular/document.h"

#include <algorithm>
#include <map>

#include "tabular/detect.h"
#include "tabular/text.h"

namespace velisk::tabular {
namespace {

void Heading(std::string& out, const Sheet& s) { out += "== Sheet: " + s.Name + " ==\n"; }

void TrimNewlines(std::string& s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
}

void JoinNonBlank(std::string& out, const std::vector<const std::string*>& cells) {
  // A flag is needed because out may already hold earlier lines, so its being empty says nothing
  // about this row.
  bool first = true;
  for (const std::string* c : cells) {
    if (IsBlank(*c)) continue;
    if (!first) out.push_back('\t');
    out += *c;
    first = false;
  }
}

// The loose cells grouped by row, groups in order of first appearance.
void writeCellLines(std::string& out, const std::vector<CellRef>& cells) {
  std::vector<int64_t> order;
  std::map<int64_t, std::vector<const std::string*>> groups;
  for (const CellRef& c : cells) {
    auto [it, fresh] = groups.try_emplace(c.Row);
    if (fresh) order.push_back(c.Row);
    // The groups hold pointers into cells, which must stay unchanged until the lines are written.
    if (!IsBlank(c.Text)) it->second.push_back(&c.Text);
  }
  for (int64_t row : order) {
    const auto& g = groups[row];
    if (g.empty()) continue;
    // Colons and spaces at the label's end are dropped before ": " is added, so "Name :" and "Ada"
    // give "Name: Ada".
    if (g.size() == 2) {
      std::string_view label = *g[0];
      while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.remove_suffix(1);
      out.append(label);
      out += ": ";
      out += *g[1];
    } else {
      JoinNonBlank(out, g);
    }
    out.push_back('\n');
  }
}

}  // namespace

base::OrderedJson ToJson(const TableMeta& t) {
  return {{"sheet", t.Sheet},
          {"header_row", t.HeaderRow},
          {"first_data_row", t.FirstDataRow},
          {"last_data_row", t.LastDataRow},
          {"col_start", t.ColStart},
          {"row_count", t.RowCount},
          {"columns", t.Columns}};
}

std::string FlattenAll(const Doc& doc) {
  std::string out;
  bool many = doc.Sheets.size() > 1;
  for (size_t i = 0; i < doc.Sheets.size(); ++i) {
    const Sheet& s = doc.Sheets[i];
    if (many) {
      if (i > 0) out.push_back('\n');
      Heading(out, s);
    }
    for (const Row& row : s.Rows) {
      size_t before = out.size();
      std::vector<const std::string*> cells;
      cells.reserve(row.size());
      for (const std::string& c : row) cells.push_back(&c);
      JoinNonBlank(out, cells);
      // A blank row adds no text, and so gets no line of its own.
      if (out.size() != before) out.push_back('\n');
    }
  }
  TrimNewlines(out);
  return out;
}

std::string FlattenLoose(const Doc& doc) {
  std::string out;
  bool many = doc.Sheets.size() > 1;
  for (const Sheet& s : doc.Sheets) {
    if (s.LooseCells.empty()) continue;
    if (many) {
      // Sheets without loose cells are skipped, so the separator depends on text already written
      // and not on the sheet's index.
      if (!out.empty()) out.push_back('\n');
      Heading(out, s);
    }
    writeCellLines(out, s.LooseCells);
  }
  TrimNewlines(out);
  return out;
}

Sheet* SheetByName(Doc& doc, std::string_view name) {
  for (Sheet& s : doc.Sheets) {
    if (s.Name == name) return &s;
  }
  return nullptr;
}

const Sheet* SheetByName(const Doc& doc, std::string_view name) {
  return SheetByName(const_cast<Doc&>(doc), name);
}

std::vector<TableMeta> Tables(const Doc& doc) {
  std::vector<TableMeta> out;
  for (const Sheet& s : doc.Sheets) {
    if (s.Table) out.push_back(*s.Table);
  }
  return out;
}

namespace {
Row tableRow(const Sheet& s, const TableMeta& t, int64_t index) {
  Row out(t.Columns.size());
  // A row outside the sheet yields blank cells, so the result still has one cell per column.
  if (index < 0 || static_cast<size_t>(index) >= s.Rows.size()) return out;
  const Row& row = s.Rows[static_cast<size_t>(index)];
  for (size_t i = 0; i < out.size(); ++i) {
    size_t at = static_cast<size_t>(t.ColStart) + i;
    if (at < row.size()) out[i] = row[at];
  }
  return out;
}
}  // namespace

std::vector<Row> SampleRows(const Sheet& sheet, int64_t n) {
  std::vector<Row> out;
  if (!sheet.Table || n <= 0) return out;
  const TableMeta& t = *sheet.Table;
  if (t.LastDataRow < t.FirstDataRow) return out;
  int64_t d = t.LastDataRow - t.FirstDataRow + 1;
  int64_t h = n >= d ? d : std::max<int64_t>(n / 2, 1);
  for (int64_t i = 0; i < h; ++i) out.push_back(tableRow(sheet, t, t.FirstDataRow + i));
  // With n = 1, h is 1 and n - h is 0; this test then avoids a division by zero.
  if (n < d && n - h > 0) {
    // For d = 100 and n = 10, h is 5 and the stride 95 / 5 = 19, giving offsets 0 to 4, then 5,
    // 24, 43, 62 and 81. The division rounds down, so the size check in the loop is what caps the
    // result at n.
    int64_t stride = std::max<int64_t>((d - h) / (n - h), 1);
    for (int64_t r = t.FirstDataRow + h; r <= t.LastDataRow && static_cast<int64_t>(out.size()) < n;
         r += stride) {
      out.push_back(tableRow(sheet, t, r));
    }
  }
  return out;
}

void DemoteToForm(Sheet& sheet) {
  sheet.Table.reset();
  // markAllLoose appends, so without this the old loose cells would be listed twice.
  sheet.LooseCells.clear();
  markAllLoose(sheet);
}

}  // namespace velisk::tabular
