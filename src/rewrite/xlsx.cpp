/*
 * Applies the replacements to an opened workbook and saves it under a new path. Both entry points
 * first set the changed cells, addressing sheets by their source names, and then hand over to
 * saved, which edits the properties, then the comments and people, then the sheet names, and
 * writes the output last. Headers and footers sit in sheet parts that the workbook writes itself,
 * so their edits wait until a first copy has been saved. An error before that final step returns
 * without writing the destination.
 */
#include "rewrite/xlsx.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "base/log.h"
#include "rewrite/cell_value.h"
#include "rewrite/char_refs.h"
#include "rewrite/csv.h"
#include "rewrite/xml_parts.h"
#include "tabular/xlsx_reader.h"
#include "xlsx/part_texts.h"
#include "xlsx/xml_scan.h"

namespace velisk::rewrite {
namespace {

base::Result<std::unique_ptr<xlsx::Workbook>> openWorkbook(const std::string& source) {
  auto wb = xlsx::Workbook::Open(source);
  if (!wb) return base::FailWrap("open xlsx", wb.error());
  return wb;
}

// The replacer as a text edit of the workbook's other texts; count sums
// the replacements.
xlsx::TextEdit applying(const anonymize::Replacer& replacer, int64_t& count) {
  // Both captures are references, so the replacer and the counter must outlive the returned edit.
  // A text that comes out identical yields no edit and adds nothing to the count, even when the
  // replacer reports matches.
  return [&replacer, &count](std::string_view text) -> base::Result<std::optional<std::string>> {
    auto applied = replacer.Apply(text);
    if (!applied) return base::Fail(applied.error());
    if (applied->Count == 0 || applied->Text == text) return std::optional<std::string>();
    count += applied->Count;
    return std::optional<std::string>(std::move(applied->Text));
  };
}

constexpr const char* kPropertyParts[] = {"docProps/core.xml", "docProps/app.xml",
                                          "docProps/custom.xml"};

// Sheet parts whose headers or footers change: edited after the cells are
// saved, since the workbook writes those parts itself.
using lateEdits = std::set<std::string>;

// The comments, threaded comments and people, set on the workbook; the
// sheets whose headers and footers change, returned for after the save.
base::Result<lateEdits> rewriteOtherTexts(xlsx::Workbook& wb, const anonymize::Replacer& replacer,
                                          int64_t& applied, int64_t& meta) {
  lateEdits late;
  for (const zip::Entry& e : wb.Entries()) {
    // The property parts are left to rewriteXLSXProps; handling them here too would replace and
    // count them twice.
    if (!xlsx::HasOtherTexts(e.name) || e.name.starts_with("docProps/")) continue;
    auto xml = wb.Part(e.name);
    if (!xml) return base::FailWrap("read " + e.name, xml.error());
    // Names in the persons parts count as metadata, while replacements in the other parts join the
    // cell count.
    const bool people = e.name.starts_with("xl/persons/");
    int64_t count = 0;
    auto edit = xlsx::EditPartTexts(e.name, *xml, applying(replacer, count));
    if (!edit) return base::FailWrap(e.name, edit.error());
    (people ? meta : applied) += count;
    if (edit->changed == 0) continue;
    if (e.name.starts_with("xl/worksheets/")) {
      // Just the name is kept and the edited XML is dropped, because saveWithLate repeats the edit
      // on the saved part. The replacements have already been counted above.
      late.insert(e.name);
    } else {
      wb.SetPart(e.name, std::move(edit->xml));
    }
  }
  return late;
}

// A sheet name as a spreadsheet accepts it: at most 31 characters, none of
// \ / ? * : [ ] (brackets become parentheses, the rest "_"), no quote at
// either end, and unlike the names already taken (any letter case).
std::string validSheetName(std::string_view want, const std::set<std::string>& taken) {
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < want.size() && chars < 31; ++i) {
    const char c = want[i];
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    if (chars > 31) break;
    if (c == '[' || c == ']') {
      out.push_back(c == '[' ? '(' : ')');
    } else if (std::string_view("\\/?*:").find(c) != std::string_view::npos ||
               static_cast<unsigned char>(c) < 0x20) {
      // Control characters below 0x20 end up here as well. For example, "a/b[1]" becomes "a_b(1)".
      out.push_back('_');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.front() == '\'') out.erase(out.begin());
  while (!out.empty() && out.back() == '\'') out.pop_back();
  // Reached when the wanted name is empty or consists of quotes alone.
  if (out.empty()) out = "Sheet";
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::string name = out;
  // The set holds lower-case names, so the candidate is lowered before each lookup. With "Sheet"
  // and "Sheet (2)" taken, the loop ends at "Sheet (3)".
  for (int n = 2; taken.contains(lower(name)); ++n) name = out + " (" + std::to_string(n) + ")";
  return name;
}

// The texts of a package that may name a sheet in a reference: the
// formulas of the sheets, the defined names, and every text of charts,
// pivot caches and external links.
base::Result<std::string> referenceTexts(xlsx::Workbook& wb) {
  std::string out;
  // Returning no text leaves the XML unedited, so the editing walk serves here as a plain reader.
  // The line break keeps neighbouring texts apart, so that a name cannot match across the end of
  // one and the start of the next.
  auto keep = [&](std::string_view text) -> base::Result<std::optional<std::string>> {
    out.append(text).push_back('\n');
    return std::optional<std::string>();
  };
  for (const zip::Entry& e : wb.Entries()) {
    const bool sheet = e.name.starts_with("xl/worksheets/") && e.name.ends_with(".xml");
    const bool book = e.name == wb.WorkbookPart();
    const bool whole = e.name.starts_with("xl/charts/") || e.name.starts_with("xl/pivotCache/") ||
                       e.name.starts_with("xl/externalLinks/");
    if (!sheet && !book && !whole) continue;
    auto xml = wb.Part(e.name);
    if (!xml) return base::FailWrap("read " + e.name, xml.error());
    if (whole) {
      // These parts are taken whole, markup included, which can keep a name without need but does
      // not depend on knowing which element holds a reference. Decoding lets a name with "&" match
      // its escaped form.
      out += xlsx::xml::Decode(*xml);
      continue;
    }
    // The workbook part is searched for defined names, a sheet part for formulas.
    static constexpr std::string_view kFormula[] = {"f"}, kDefined[] = {"definedName"};
    auto walked = xlsx::EditElementTexts(*xml, book ? kDefined : kFormula, keep);
    if (!walked) return base::FailWrap(e.name, walked.error());
  }
  return out;
}

// Sheet names through the replacer. A name that a formula, defined name,
// chart or pivot cache may refer to is kept (rewriting references inside
// formulas is not safe to do by text), with a warning naming the sheet's
// position; the others take the replaced name, made valid, in the workbook
// and in the application properties' list of parts.
base::Result<int64_t> renameSheets(xlsx::Workbook& wb, const anonymize::Replacer& replacer) {
  std::map<std::string, std::string> renames;
  // Holds the lower-case form of every current name, including those about to be replaced, so a
  // new name cannot equal any sheet's old one.
  std::set<std::string> taken;
  for (const std::string& name : wb.SheetNames()) {
    std::string low = name;
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    taken.insert(low);
  }
  std::optional<std::string> refs;
  int64_t count = 0;
  const auto& names = wb.SheetNames();
  for (size_t i = 0; i < names.size(); ++i) {
    auto applied = replacer.Apply(names[i]);
    if (!applied) return base::Fail(applied.error());
    if (applied->Count == 0 || applied->Text == names[i]) continue;
    // Collecting the references reads many parts, so it waits for the first name that would change
    // and is then reused for the later ones.
    if (!refs) {
      auto texts = referenceTexts(wb);
      if (!texts) return base::Fail(texts.error());
      refs = std::move(*texts);
    }
    // This is a plain substring search and so errs towards keeping: a sheet "Ann" stays as it is
    // when a formula mentions "Annual!A1".
    if (refs->find(names[i]) != std::string::npos) {
      base::log::Warn("xlsx.sheet_name_kept",
                      {{"sheet", static_cast<int64_t>(i + 1)}, {"reason", "used in references"}});
      continue;
    }
    renames[names[i]] = validSheetName(applied->Text, taken);
    count += applied->Count;
  }
  // With nothing to rename, the workbook part and the list of titles are not rewritten.
  if (renames.empty()) return 0;
  // Matches a whole text against the old names, so a title that merely contains a sheet name is
  // left alone.
  auto rename = [&](std::string_view text) -> base::Result<std::optional<std::string>> {
    auto it = renames.find(std::string(text));
    if (it == renames.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  };
  static constexpr std::string_view kSheet[] = {"sheet"}, kName[] = {"name"}, kTitle[] = {"lpstr"};
  auto book = wb.Part(wb.WorkbookPart());
  if (!book) return base::FailWrap("read " + wb.WorkbookPart(), book.error());
  auto edited = xlsx::EditAttrTexts(*book, kName, rename, kSheet);
  if (!edited) return base::FailWrap(wb.WorkbookPart(), edited.error());
  wb.SetPart(wb.WorkbookPart(), std::move(edited->xml));
  // The list of titles is secondary: if it is absent, unreadable or cannot be edited, the rename
  // still stands. A failure in the workbook part above is returned as an error instead.
  if (auto app = wb.Part("docProps/app.xml")) {
    if (auto titles = xlsx::EditElementTexts(*app, kTitle, rename); titles && titles->changed) {
      wb.SetPart("docProps/app.xml", std::move(titles->xml));
    }
  }
  return count;
}

// Writes the saved cells with the late edits: the sheet parts are read
// again from the saved copy and edited the same way.
base::Status saveWithLate(xlsx::Workbook& wb, const std::string& dest, const lateEdits& late,
                          const anonymize::Replacer& replacer) {
  if (late.empty()) return wb.Save(dest);
  // The first save goes to a temporary file beside the destination, which then serves as the
  // source of the final package.
  const std::string cells = dest + ".cells.tmp";
  auto st = wb.Save(cells);
  zip::Changes changes;
  if (st) {
    auto zr = zip::Reader::Open(cells);
    if (!zr) st = base::Fail(zr.error());
    for (auto it = late.begin(); st && it != late.end(); ++it) {
      // The part must come from the saved copy, since it now holds the changed cells; the XML seen
      // by rewriteOtherTexts was read before the save.
      auto xml = (*zr)->Read(*it);
      if (!xml) {
        st = base::Fail(xml.error());
        break;
      }
      // This count is discarded, because rewriteOtherTexts has already added the same replacements
      // to the total.
      int64_t count = 0;
      auto edit = xlsx::EditPartTexts(*it, *xml, applying(replacer, count));
      if (!edit) {
        st = base::Fail(edit.error());
        break;
      }
      changes.Put(*it, std::move(edit->xml));
    }
  }
  // Runs only if the save and each late edit succeeded, so a failure among them leaves the
  // destination unwritten.
  if (st) st = zip::WriteChanged(cells, dest, changes);
  std::error_code ec;
  // The temporary file is removed on success and failure alike. The error code is ignored so that
  // a failed removal neither throws nor hides the status being returned.
  std::filesystem::remove(cells, ec);
  return st;
}

}  // namespace

base::Status setCellText(xlsx::Workbook& wb, const std::string& sheet, int64_t col, int64_t row,
                         std::string_view text, std::string_view out_type) {
  if (out_type == "date") {
    // A workbook counts its days from either 1900 or 1904, so its own setting is passed along to
    // keep the written date on the same day. A text that is not exactly one date falls through to
    // the text write below.
    if (auto d = exactDate(text, wb.Date1904())) return wb.SetCellDate(sheet, col, row, *d);
  } else if (out_type == "number") {
    if (auto n = exactNumber(text)) return wb.SetCellNumber(sheet, col, row, *n);
  }
  return wb.SetCellText(sheet, col, row, text);
}

base::Result<int64_t> rewriteXLSXProps(xlsx::Workbook& wb, const anonymize::Replacer& replacer) {
  int64_t total = 0;
  for (const char* part : kPropertyParts) {
    auto xml = wb.Part(part);
    if (!xml) continue;  // a part that cannot be read is skipped
    int64_t count = 0;
    auto edit = xlsx::EditPartTexts(part, *xml, applying(replacer, count));
    // Unlike a part that cannot be read, a part that is read but cannot be edited ends the
    // rewrite, since skipping it would leave its properties unreplaced.
    if (!edit) return base::FailWrap(part, edit.error());
    // A part without a match is not set again, which keeps its bytes as they were.
    if (count > 0) wb.SetPart(part, std::move(edit->xml));
    total += count;
  }
  return total;
}

namespace {

base::Result<Result> saved(xlsx::Workbook& wb, const std::string& dest,
                           const anonymize::Replacer& replacer, int64_t applied) {
  auto meta = rewriteXLSXProps(wb, replacer);
  if (!meta) return base::Fail(meta.error());
  int64_t people = 0;
  // Adds the comment replacements to this function's own copy of applied, and those of the persons
  // parts to people, which is reported under MetadataHits.
  auto late = rewriteOtherTexts(wb, replacer, applied, people);
  if (!late) return base::Fail(late.error());
  // Renaming has to follow the cell writes, because those find their sheet by its source name.
  auto renamed = renameSheets(wb, replacer);
  if (!renamed) return base::Fail(renamed.error());
  if (auto st = saveWithLate(wb, dest, *late, replacer); !st) {
    return base::FailWrap("save xlsx", st.error());
  }
  return Result{.OutputPath = dest, .Applied = applied + *renamed, .MetadataHits = *meta + people};
}

}  // namespace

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
        // An unchanged cell must not be written back: a written cell loses its formula, even if
        // the text is the same.
        if (a->Count == 0 || a->Text == row[c]) continue;
        // Column and row are zero-based positions in the rows just read. The empty type makes the
        // value a text, even if it looks like a number.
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
  // The source is read a second time, by the tabular reader, because the plan's row and column
  // positions refer to its rows. The opened workbook just receives the writes.
  auto doc = tabular::parseXLSX(source);
  if (!doc) return base::FailWrap("parse xlsx", doc.error());
  int64_t applied = 0;
  for (const tabular::Sheet& sheet : doc->Sheets) {
    auto out = rewriteSheetRows(sheet, plan, executor, replacer);
    if (!out) return base::Fail(out.error());
    // The total comes from the row pass, not from the number of cells written below.
    applied += out->changes;
    // Without a plan, or for a sheet the plan does not cover, table stays null and changed cells
    // are written as text.
    const tabular::TableMeta* table = plan ? plan->TableFor(sheet.Name) : nullptr;
    for (size_t r = 0; r < sheet.Rows.size(); ++r) {
      const int64_t row = static_cast<int64_t>(r);
      // Both bounds are inclusive: with FirstDataRow 1 and LastDataRow 10, rows 1 to 10 are typed,
      // while a changed header in row 0 is written as text.
      const bool data_row = table && row >= table->FirstDataRow && row <= table->LastDataRow;
      for (size_t c = 0; c < sheet.Rows[r].size(); ++c) {
        // The indexing relies on the row pass returning rows of the same shape as the sheet's own.
        const std::string& now = out->rows[r][c];
        if (now == sheet.Rows[r][c]) continue;
        std::string_view out_type;
        if (data_row) {
          // Rules are numbered from the table's first column, not the sheet's: with ColStart 2,
          // sheet column 5 is looked up as rule column 3.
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
