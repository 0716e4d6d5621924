#include "rewrite/sql.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "base/file.h"
#include "rewrite/free_text.h"
#include "rewrite/output.h"
#include "tabular/sql_dump.h"
#include "tabular/sql_types.h"
#include "tabular/text.h"

namespace velisk::rewrite {
namespace {

const tabular::Row* rowAt(const tabular::Sheet& sheet, int64_t r) {
  if (r < 0 || r >= static_cast<int64_t>(sheet.Rows.size())) return nullptr;
  return &sheet.Rows[static_cast<size_t>(r)];
}

std::string cellOf(const tabular::Row& row, int64_t c) {
  return c >= 0 && c < static_cast<int64_t>(row.size()) ? row[static_cast<size_t>(c)]
                                                        : std::string();
}

base::Result<Result> spliced(const parsedSQL& p, std::vector<sqlEdit> edits,
                             const std::string& dest, int64_t applied) {
  if (auto st = spliceSQL(p.raw, std::move(edits), dest); !st) return base::Fail(st.error());
  return Result{.OutputPath = dest, .Applied = applied};
}

}  // namespace

base::Result<parsedSQL> parseSQLWithRaw(const std::string& path) {
  auto raw = base::ReadFile(path);
  if (!raw) return base::FailWrap("read", raw.error());
  auto doc = tabular::parseSQLBytes(*raw);
  if (!doc) return base::FailWrap("parse sql", doc.error());
  if (!doc->SQL) return base::Fail("parse sql: no splice metadata");
  return parsedSQL{std::move(*doc), std::move(*raw)};
}

base::Result<int64_t> appendLooseEdits(std::vector<sqlEdit>& edits, const tabular::Doc& doc,
                                       const textReplace& replace) {
  const tabular::Sheet* loose = tabular::SheetByName(doc, "(sql)");
  if (loose == nullptr) return 0;
  const auto& spans = doc.SQL->Loose;
  int64_t count = 0;
  for (size_t k = 0; k < loose->Rows.size() && k < spans.size(); ++k) {
    const tabular::Row& row = loose->Rows[k];
    if (row.empty() || row[0].empty()) continue;
    auto applied = replace(row[0]);
    if (!applied) return base::Fail(applied.error());
    if (applied->Count == 0) continue;
    edits.push_back(
        {spans[k].Start, spans[k].End, doc.SQL->EncodeLooseValue(spans[k], applied->Text)});
    count += applied->Count;
  }
  return count;
}

base::Status spliceSQL(std::string_view raw, std::vector<sqlEdit> edits, const std::string& path) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const sqlEdit& a, const sqlEdit& b) { return a.start < b.start; });
  const int64_t size = static_cast<int64_t>(raw.size());
  int64_t cursor = 0;
  for (const sqlEdit& e : edits) {
    if (e.start < cursor || e.end < e.start || e.end > size) {
      return base::Failf("sql splice: overlapping or out-of-range edit at {}", e.start);
    }
    cursor = e.end;
  }
  return writeOutput(path, "create", [&](outBuffer& out) -> base::Status {
    int64_t at = 0;
    auto put = [&](std::string_view s) -> base::Status {
      if (auto st = out.Write(s); !st) return base::FailWrap("write sql", st.error());
      return base::Ok();
    };
    for (const sqlEdit& e : edits) {
      if (auto st = put(raw.substr(static_cast<size_t>(at), static_cast<size_t>(e.start - at)));
          !st) {
        return st;
      }
      if (auto st = put(e.repl); !st) return st;
      at = e.end;
    }
    if (auto st = put(raw.substr(static_cast<size_t>(at))); !st) return st;
    if (auto st = out.Flush(); !st) return base::FailWrap("write sql", st.error());
    return base::Ok();
  });
}

namespace {

// One cell value through the text pairs: its edit, and the count applied.
// A replaced text that the column's type does not take is written as the
// type's redacted value: no pair could bring a value of the type back.
base::Result<int64_t> replaceValue(std::vector<sqlEdit>& edits, const tabular::SQLMeta& meta,
                                   const std::string& sheet, int64_t data_row,
                                   const tabular::Row& row, size_t col,
                                   const textReplace& replace) {
  const std::string& text = row[col];
  if (text.empty()) return 0;
  auto span = meta.SpanFor(sheet, data_row, static_cast<int64_t>(col));
  if (!span || !tabular::Replaceable(*span)) return 0;
  auto a = replace(text);
  if (!a) return base::Fail(a.error());
  if (a->Count == 0) return 0;
  const tabular::SQLType& type = meta.TypeFor(sheet, static_cast<int64_t>(col));
  const std::string out =
      tabular::Fits(type, a->Text) ? a->Text : tabular::RedactedValue(type, a->Text);
  edits.push_back({span->Start, span->End, meta.EncodeSQLValue(*span, out)});
  return a->Count;
}

// A column whose type limits what it takes, in one columnar run: the
// numbered values given so far and every value written.
struct typedColumn {
  int64_t numbered = 0;
  std::unordered_set<std::string> used;
};

bool Constrained(const tabular::SQLType& t) {
  return t.Kind != tabular::SQLKind::Other && !(t.Kind == tabular::SQLKind::Text && t.Length == 0);
}

// A value of the column's type in place of given, which the type does not
// take for the original value: the redacted value for a redaction; else
// given cut to the column's length, or the column's next numbered value,
// whichever is still free and is not the original.
std::string fittedValue(const tabular::ColumnRule& rule, const tabular::SQLType& type,
                        std::string_view value, std::string_view given, typedColumn& col) {
  if (rule.Method == "redact") return tabular::RedactedValue(type, given);
  if (type.Kind == tabular::SQLKind::Text) {
    std::string cut = tabular::RedactedValue(type, given);
    if (cut != value && col.used.insert(cut).second) return cut;
  }
  // A type with little room (a CHAR(1), a TINYINT) runs out of free values.
  constexpr int kTries = 64;
  for (int k = 0;; ++k) {
    std::string v = tabular::NumberedValue(type, ++col.numbered);
    if (v != value && col.used.insert(v).second) return v;
    if (k == kTries) return v != value ? v : tabular::RedactedValue(type, "*");
  }
}

// The value written for one rule cell: the executor's, or where the
// column's type does not take it a fitting one, which the executor then
// records in its place so that restoring still finds it. A boolean column
// takes false for every value: its two values could not be told apart
// again, so neither the executor nor its pairs see it.
base::Result<std::string> typedCell(tabular::CellExecutor& executor,
                                    const tabular::ColumnRule& rule, const tabular::SQLType& type,
                                    int64_t data_row, const tabular::RowValues& values,
                                    const tabular::RowValues& fakes, const std::string& value,
                                    typedColumn& col) {
  if (type.Kind == tabular::SQLKind::Boolean) {
    return tabular::IsBlank(value) ? value : tabular::RedactedValue(type, value);
  }
  auto fake = executor.Cell(rule, data_row, values, fakes, value);
  if (!fake || *fake == value || !Constrained(type)) return fake;
  if (tabular::Fits(type, *fake)) {
    col.used.insert(*fake);
    return fake;
  }
  std::string fitted = fittedValue(rule, type, value, *fake, col);
  executor.Amend(rule, value, *fake, fitted);
  return fitted;
}

}  // namespace

base::Result<Result> sqlRewriter::Rewrite(const std::string& source, const std::string& dest,
                                          const anonymize::Replacer& replacer) {
  auto p = parseSQLWithRaw(source);
  if (!p) return base::Fail(p.error());
  const tabular::SQLMeta& meta = *p->doc.SQL;
  std::vector<sqlEdit> edits;
  int64_t applied = 0;
  const textReplace replace = [&](std::string_view text) { return replacer.Apply(text); };
  for (const tabular::Sheet& sheet : p->doc.Sheets) {
    if (!sheet.Table) continue;
    const tabular::TableMeta& t = *sheet.Table;
    for (int64_t k = t.FirstDataRow; k <= t.LastDataRow; ++k) {
      const tabular::Row* row = rowAt(sheet, k);
      if (row == nullptr) break;
      for (size_t l = 0; l < row->size(); ++l) {
        auto a = replaceValue(edits, meta, sheet.Name, k - t.FirstDataRow, *row, l, replace);
        if (!a) return base::Fail(a.error());
        applied += *a;
      }
    }
  }
  auto loose = appendLooseEdits(edits, p->doc, replace);
  if (!loose) return base::Fail(loose.error());
  return spliced(*p, std::move(edits), dest, applied + *loose);
}

base::Result<Result> sqlRewriter::RewriteColumnar(const std::string& source,
                                                  const std::string& dest,
                                                  const tabular::Plan* plan,
                                                  tabular::CellExecutor& executor,
                                                  const anonymize::Replacer& replacer) {
  auto p = parseSQLWithRaw(source);
  if (!p) return base::Fail(p.error());
  const tabular::SQLMeta& meta = *p->doc.SQL;
  std::vector<sqlEdit> edits;
  int64_t changed = 0;
  freeTextPass text(executor, replacer);
  for (const tabular::Sheet& sheet : p->doc.Sheets) {
    if (!sheet.Table || plan == nullptr) continue;
    const tabular::TableMeta* c = plan->TableFor(sheet.Name);
    const std::vector<tabular::ColumnRule> rules = plan->ActiveRules(sheet.Name);
    if (c == nullptr) continue;
    std::map<int64_t, typedColumn> typed;
    for (int64_t j = c->FirstDataRow; j <= c->LastDataRow; ++j) {
      const tabular::Row* row = rowAt(sheet, j);
      if (row == nullptr) break;
      const int64_t data_row = j - c->FirstDataRow;
      tabular::RowValues values;
      for (size_t pos = 0; pos < c->Columns.size() && pos < row->size(); ++pos) {
        values[c->Columns[pos]] = (*row)[pos];
      }
      tabular::RowValues fakes;
      for (const tabular::ColumnRule& rule : rules) {
        auto span = meta.SpanFor(sheet.Name, data_row, rule.Index);
        if (!span || !tabular::Replaceable(*span)) continue;
        const std::string value = cellOf(*row, rule.Index);
        auto fake = typedCell(executor, rule, meta.TypeFor(sheet.Name, rule.Index), data_row,
                              values, fakes, value, typed[rule.Index]);
        if (!fake) return base::Fail(fake.error());
        if (*fake != value) {
          edits.push_back({span->Start, span->End, meta.EncodeSQLValue(*span, *fake)});
          ++changed;
        }
        fakes[rule.Name] = std::move(*fake);
      }
      // Cells of free-text columns (notes): the row's known values, then the text pairs.
      for (size_t l = 0; l < row->size(); ++l) {
        if (!plan->FreeTextColumn(sheet.Name, static_cast<int64_t>(l))) continue;
        const std::string column = l < c->Columns.size() ? c->Columns[l] : std::string();
        const textReplace replace = [&](std::string_view t) {
          return text.Apply(sheet.Name, column, data_row, t);
        };
        auto a = replaceValue(edits, meta, sheet.Name, data_row, *row, l, replace);
        if (!a) return base::Fail(a.error());
        changed += *a;
      }
    }
  }
  auto loose = appendLooseEdits(edits, p->doc,
                                [&](std::string_view t) { return text.Apply("", "", -1, t); });
  if (!loose) return base::Fail(loose.error());
  return spliced(*p, std::move(edits), dest, changed + *loose);
}

}  // namespace velisk::rewrite
