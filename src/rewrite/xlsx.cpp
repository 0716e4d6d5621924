#include "rewrite/xlsx.h"

#include <fmt/format.h>

#include <array>

#include "rewrite/cell_value.h"
#include "rewrite/char_refs.h"
#include "rewrite/csv.h"
#include "rewrite/xml_parts.h"
#include "tabular/xlsx_reader.h"

namespace velisk::rewrite {
namespace {

base::Result<std::unique_ptr<xlsx::Workbook>> openWorkbook(const std::string& source) {
  auto wb = xlsx::Workbook::Open(source);
  if (!wb) return base::FailWrap("open xlsx", wb.error());
  return wb;
}

base::Result<Result> saved(xlsx::Workbook& wb, const std::string& dest,
                           const anonymize::Replacer& replacer, int64_t applied) {
  auto meta = rewriteXLSXProps(wb, replacer);
  if (!meta) return base::Fail(meta.error());
  if (auto st = wb.Save(dest); !st) return base::FailWrap("save xlsx", st.error());
  return Result{.OutputPath = dest, .Applied = applied, .MetadataHits = *meta};
}

// The elements of one property part whose text goes through the replacer.
struct propertyPart {
  const char* part;
  std::array<const char*, 6> elements;
};
constexpr propertyPart kPropertyParts[] = {
    {"docProps/core.xml",
     {"dc:creator", "cp:lastModifiedBy", "dc:title", "dc:subject", "dc:description",
      "cp:keywords"}},
    {"docProps/app.xml", {"Company"}},
};

}  // namespace

base::Status setCellText(xlsx::Workbook& wb, const std::string& sheet, int64_t col, int64_t row,
                         std::string_view text, std::string_view out_type) {
  if (out_type == "date") {
    if (auto d = exactDate(text, wb.Date1904())) return wb.SetCellDate(sheet, col, row, *d);
  } else if (out_type == "number") {
    if (auto n = exactNumber(text)) return wb.SetCellNumber(sheet, col, row, *n);
  }
  return wb.SetCellText(sheet, col, row, text);
}

base::Result<int64_t> rewriteXLSXProps(xlsx::Workbook& wb, const anonymize::Replacer& replacer) {
  int64_t total = 0;
  for (const propertyPart& p : kPropertyParts) {
    auto xml = wb.Part(p.part);
    if (!xml) continue;
    std::string out = std::move(*xml);
    int64_t count = 0;
    std::optional<base::Error> failed;
    for (const char* name : p.elements) {
      if (name == nullptr) break;
      xmlEdit e = replaceElementTexts(out, name, [&](std::string_view raw) {
        auto applied = replacer.Apply(decodeCharRefs(raw));
        if (!applied) {
          failed = applied.error();
          return std::optional<std::string>();
        }
        if (applied->Count == 0) return std::optional<std::string>();
        count += applied->Count;
        return std::optional<std::string>(escapeXMLText(applied->Text));
      });
      if (failed) return base::Fail(*failed);
      out = std::move(e.xml);
    }
    if (count > 0) wb.SetPart(p.part, std::move(out));
    total += count;
  }
  return total;
}

base::Result<Result> xlsxRewriter::Rewrite(const std::string& source, const std::string& dest,
                                           const anonymize::Replacer& replacer) {
  auto wb = openWorkbook(source);
  if (!wb) return base::Fail(wb.error());
  int64_t applied = 0;
  for (const std::string& sheet : (*wb)->SheetNames()) {
    auto rows = (*wb)->ReadRows(sheet);
    if (!rows) return base::FailWrap(fmt::format("read sheet {:?}", sheet), rows.error());
    for (size_t r = 0; r < rows->size(); ++r) {
      const auto& row = (*rows)[r];
      for (size_t c = 0; c < row.size(); ++c) {
        if (row[c].empty()) continue;
        auto a = replacer.Apply(row[c]);
        if (!a) return base::Fail(a.error());
        if (a->Count == 0 || a->Text == row[c]) continue;
        auto st =
            setCellText(**wb, sheet, static_cast<int64_t>(c), static_cast<int64_t>(r), a->Text, "");
        if (!st) return base::Fail(st.error());
        applied += a->Count;
      }
    }
  }
  return saved(**wb, dest, replacer, applied);
}

base::Result<Result> xlsxRewriter::RewriteColumnar(const std::string& source,
                                                   const std::string& dest,
                                                   const tabular::Plan* plan,
                                                   tabular::CellExecutor& executor,
                                                   const anonymize::Replacer& replacer) {
  auto wb = openWorkbook(source);
  if (!wb) return base::Fail(wb.error());
  auto doc = tabular::parseXLSX(source);
  if (!doc) return base::FailWrap("parse xlsx", doc.error());
  int64_t applied = 0;
  for (const tabular::Sheet& sheet : doc->Sheets) {
    auto out = rewriteSheetRows(sheet, plan, executor, replacer);
    if (!out) return base::Fail(out.error());
    applied += out->changes;
    const tabular::TableMeta* table = plan ? plan->TableFor(sheet.Name) : nullptr;
    for (size_t r = 0; r < sheet.Rows.size(); ++r) {
      const int64_t row = static_cast<int64_t>(r);
      const bool data_row = table && row >= table->FirstDataRow && row <= table->LastDataRow;
      for (size_t c = 0; c < sheet.Rows[r].size(); ++c) {
        const std::string& now = out->rows[r][c];
        if (now == sheet.Rows[r][c]) continue;
        std::string_view out_type;
        if (data_row) {
          if (const tabular::ColumnRule* rule =
                  plan->RuleFor(sheet.Name, static_cast<int64_t>(c) - table->ColStart)) {
            out_type = rule->OutType;
          }
        }
        auto st = setCellText(**wb, sheet.Name, static_cast<int64_t>(c), row, now, out_type);
        if (!st) return base::Fail(st.error());
      }
    }
  }
  return saved(**wb, dest, replacer, applied);
}

}  // namespace velisk::rewrite
