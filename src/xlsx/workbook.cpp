/*
 * Opens a spreadsheet package, reads its sheets as shown text, and saves cell changes by splicing
 * new text into the original XML rather than writing the parts anew. Open reads the workbook, its
 * relationships and its styles; shared strings and sheets are loaded when first needed. The
 * setters and formula methods go through Edit, which scans a sheet once and keeps its text,
 * offsets and pending changes. Save turns those changes into splices against the unchanged text,
 * then brings shared strings, styles and the calculation chain into line. Offsets hold just as
 * long as the kept sheet text is not modified.
 */
#include "xlsx/workbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "xlsx/number_format.h"
#include "xlsx/sheet_scan.h"
#include "xlsx/xml_scan.h"

namespace velisk::xlsx {
namespace {

using base::Fail;
using base::Result;
using base::Status;

bool EndsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// The folder part of a part name ("xl/" for "xl/workbook.xml").
std::string Folder(std::string_view part) {
  size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? "" : std::string(part.substr(0, slash + 1));
}

// A relationship target resolved against the folder of its source part.
std::string Resolve(const std::string& folder, std::string_view target) {
  // A target with a leading slash is counted from the package root, so the folder is left out.
  std::string path =
      target.starts_with('/') ? std::string(target.substr(1)) : folder + std::string(target);
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string seg = path.substr(i, slash - i);
    if (seg == "..") {
      // A ".." takes away the segment before it and is ignored at the root: folder "xl/" with
      // target "../docProps/app.xml" gives "docProps/app.xml".
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// The relationships part of a part ("xl/_rels/workbook.xml.rels").
std::string RelsOf(std::string_view part) {
  std::string folder = Folder(part);
  return folder + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
}

Result<pugi::xml_document> ParseXml(const std::string& text, std::string_view what) {
  pugi::xml_document doc;
  // load_buffer works on its own copy of the text, so the returned document may outlive the string
  // it was parsed from.
  pugi::xml_parse_result res = doc.load_buffer(text.data(), text.size(), pugi::parse_default);
  if (!res) return base::Failf("{} xml: {}", what, res.description());
  return doc;
}

std::string_view LocalName(std::string_view qname) {
  size_t colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// Gives a null node when no child matches. pugixml treats a null node as one without children or
// attributes, so callers can chain calls and loop over the result without a check.
pugi::xml_node Child(pugi::xml_node n, std::string_view local) {
  for (pugi::xml_node c : n.children()) {
    if (LocalName(c.name()) == local) return c;
  }
  return {};
}

bool Truthy(std::string_view v) { return v == "1" || v == "true"; }

// The default format of fmt gives the shortest digits that read back as the same double, so 0.1 is
// written as "0.1" and no precision is lost.
std::string NumberText(double v) { return fmt::format("{}", v); }

}  // namespace

// What Edit keeps for one sheet. The offsets in rows, cells, formulas and layout all point into
// xml, so xml must stay as scanned until Save has applied the changes; edits are recorded in
// changes and not made in xml.
struct Workbook::SheetState {
  std::string part;
  std::string xml;
  SheetLayout layout;
  std::vector<ScannedRow> rows;  // in document order
  struct Cell {
    CellPos pos;
    size_t start, end;
    int style;
    bool has_ref;
  };
  std::vector<Cell> cells;  // in document order
  struct Formula {
    std::string text;
    std::string type;  // "shared", "array" or ""
    std::string si;
    std::string ref;
    // True when the formula has its own text to use. A follower of a shared formula has none and
    // takes it from the master with the same si.
    bool master = false;
    size_t f_start = 0, f_end = 0;
    std::string cached_type;  // t of the cell
    std::string cached_value;
  };
  std::map<CellPos, Formula> formulas;
  std::map<CellPos, size_t> cell_at;  // index into cells
  // The change of a cell: a whole new element, or only its formula dropped.
  struct Change {
    std::optional<std::string> element;
    bool drop_formula = false;
  };
  // There is one entry for a position, so writing a cell again replaces its earlier pending
  // element.
  std::map<CellPos, Change> changes;
};

Workbook::~Workbook() = default;

Result<std::unique_ptr<Workbook>> Workbook::Open(const std::string& path, zip::Limits limits) {
  auto zr = zip::Reader::Open(path, limits);
  if (!zr) return Fail(zr.error());
  std::unique_ptr<Workbook> wb(new Workbook());
  wb->path_ = path;
  // The workbook keeps the archive, as sheets, strings and untouched parts are read from it long
  // after Open has returned.
  wb->zip_ = std::move(*zr);
  zip::Reader& z = *wb->zip_;

  // Stays in force when the package relationships are absent or name no office document.
  wb->workbook_part_ = "xl/workbook.xml";
  if (z.Has("_rels/.rels")) {
    auto rels = z.Read("_rels/.rels");
    if (!rels) return Fail(rels.error());
    auto doc = ParseXml(*rels, "package relationships");
    if (!doc) return Fail(doc.error());
    for (pugi::xml_node r : Child(*doc, "Relationships").children()) {
      // Just the end of the type is compared, so relationship types with different namespace
      // prefixes are both recognised.
      if (EndsWith(r.attribute("Type").value(), "/officeDocument")) {
        wb->workbook_part_ = Resolve("", r.attribute("Target").value());
        break;
      }
    }
  }
  if (!z.Has(wb->workbook_part_)) return Fail("no workbook part");
  auto wtext = z.Read(wb->workbook_part_);
  if (!wtext) return Fail(wtext.error());
  auto wdoc = ParseXml(*wtext, "workbook");
  if (!wdoc) return Fail(wdoc.error());
  pugi::xml_node root = Child(*wdoc, "workbook");
  if (!root) return Fail("workbook xml: no workbook element");
  if (pugi::xml_node pr = Child(root, "workbookPr")) {
    wb->date1904_ = Truthy(pr.attribute("date1904").value());
  }

  std::map<std::string, std::string> targets;  // relationship id -> part
  std::string folder = Folder(wb->workbook_part_);
  wb->rels_part_ = RelsOf(wb->workbook_part_);
  if (z.Has(wb->rels_part_)) {
    auto rtext = z.Read(wb->rels_part_);
    if (!rtext) return Fail(rtext.error());
    auto rdoc = ParseXml(*rtext, "workbook relationships");
    if (!rdoc) return Fail(rdoc.error());
    for (pugi::xml_node r : Child(*rdoc, "Relationships").children()) {
      std::string_view type = r.attribute("Type").value();
      // An external target is an address outside the package and not a part name, so it must not
      // be resolved.
      if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
      std::string target = Resolve(folder, r.attribute("Target").value());
      targets[r.attribute("Id").value()] = target;
      if (EndsWith(type, "/sharedStrings")) wb->shared_part_ = target;
      if (EndsWith(type, "/styles")) wb->styles_part_ = target;
      if (EndsWith(type, "/calcChain")) wb->calc_chain_part_ = target;
    }
  }
  for (pugi::xml_node s : Child(root, "sheets").children()) {
    if (LocalName(s.name()) != "sheet") continue;
    std::string id;
    for (pugi::xml_attribute a : s.attributes()) {
      std::string_view n = a.name();
      // The colon matters: it finds the relationship id under any prefix and passes over the
      // sheetId attribute.
      if (n.ends_with(":id")) id = a.value();
    }
    wb->names_.push_back(s.attribute("name").value());
    auto it = targets.find(id);
    // A sheet whose id leads nowhere gets an empty part name, which keeps names_ and sheet_parts_
    // the same length; SheetPart relies on one index fitting both.
    wb->sheet_parts_.push_back(it == targets.end() ? "" : it->second);
  }

  if (!wb->styles_part_.empty() && z.Has(wb->styles_part_)) {
    auto stext = z.Read(wb->styles_part_);
    if (!stext) return Fail(stext.error());
    auto sdoc = ParseXml(*stext, "styles");
    if (!sdoc) return Fail(sdoc.error());
    pugi::xml_node ss = Child(*sdoc, "styleSheet");
    for (pugi::xml_node f : Child(ss, "numFmts").children()) {
      wb->numfmt_codes_[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
    }
    for (pugi::xml_node x : Child(ss, "cellXfs").children()) {
      // The place of an xf in cellXfs is the number a cell's s attribute refers to, so the order
      // has to be kept and other elements must not be counted.
      if (LocalName(x.name()) == "xf") wb->xf_numfmt_.push_back(x.attribute("numFmtId").as_int());
    }
  } else {
    // An empty name marks styles as unavailable, and DateStyle then fails instead of working on a
    // part the archive does not have.
    wb->styles_part_.clear();
  }
  return wb;
}

// Goes from the cell's style index to a number format id and from there to a code. A code the
// workbook defines itself wins over the built-in one for the same id, and a style outside the
// table counts as "General".
std::string Workbook::FormatCode(int style) const {
  if (style < 0 || static_cast<size_t>(style) >= xf_numfmt_.size()) return "General";
  int id = xf_numfmt_[static_cast<size_t>(style)];
  auto it = numfmt_codes_.find(id);
  if (it != numfmt_codes_.end()) return it->second;
  return std::string(BuiltinFormat(id));
}

// Names are compared exactly and the first match wins. Success may still give an empty part name,
// which ReadRows takes as a sheet without rows and Edit as an error.
Result<std::string> Workbook::SheetPart(std::string_view sheet) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == sheet) return sheet_parts_[i];
  }
  return base::Failf("sheet {:?} not found", std::string(sheet));
}

// Fills shared_ in document order, because cells refer to a string by its position. The text of
// one si is joined from its t elements, and the phonetic runs in rPh are left out.
Status Workbook::LoadSharedStrings() {
  if (shared_loaded_) return base::Ok();
  shared_loaded_ = true;
  if (shared_part_.empty() || !zip_->Has(shared_part_)) return base::Ok();
  auto text = zip_->Read(shared_part_);
  if (!text) return Fail(base::Wrap("read shared strings", text.error()));
  xml::Scanner sc(*text);
  xml::Token t;
  bool in_si = false, in_t = false;
  int rph = 0;
  std::string cur, raw;
  while (sc.Next(t)) {
    if (t.kind == xml::Kind::kText) {
      if (in_t && rph == 0) raw.append(t.cdata ? xml::EscapeText(t.text) : std::string(t.text));
      continue;
    }
    if (t.name == "si") {
      if (t.kind == xml::Kind::kStart) {
        in_si = true;
        cur.clear();
      } else {
        // A self-closing si is stored as an empty string; leaving it out would move the index of
        // the strings after it.
        if (t.kind == xml::Kind::kEnd || t.kind == xml::Kind::kEmpty) shared_.push_back(cur);
        in_si = false;
        cur.clear();
      }
    } else if (in_si && t.name == "rPh") {
      if (t.kind == xml::Kind::kStart)
        ++rph;
      else if (t.kind == xml::Kind::kEnd && rph > 0)
        --rph;
    } else if (in_si && t.name == "t") {
      if (t.kind == xml::Kind::kStart) {
        in_t = true;
        raw.clear();
      } else if (t.kind == xml::Kind::kEnd) {
        // Decoding waits for the end tag, so a run that arrives in several text tokens is decoded
        // as one piece.
        if (rph == 0) cur += DecodeEscapes(xml::Decode(raw));
        in_t = false;
      }
    }
  }
  if (!sc.error().empty()) return Fail("read shared strings: malformed xml: " + sc.error());
  return base::Ok();
}

// Gives the text each cell shows, placed by row and column. The sheet is read from the archive, so
// pending changes are not part of the result. Columns from max_cols on are dropped.
Result<Rows> Workbook::ReadRows(std::string_view sheet, uint32_t max_cols) {
  auto part = SheetPart(sheet);
  if (!part) return Fail(part.error());
  Rows rows;
  if (part->empty() || !zip_->Has(*part)) return rows;
  if (auto st = LoadSharedStrings(); !st) return Fail(st.error());
  auto xml = zip_->Read(*part);
  if (!xml) return Fail(base::Wrap("read sheet part", xml.error()));
  // A shared-string cell's text: empty for an empty value, and for every
  // index when the workbook has no shared-strings part; with one, an index
  // outside it means a damaged sheet whose text cannot be known.
  const bool have_shared = !shared_part_.empty() && zip_->Has(shared_part_);
  auto sharedText = [&](const ScannedCell& c) -> Result<std::string_view> {
    if (c.value.empty()) return std::string_view();
    size_t idx = 0;
    const char* end = c.value.data() + c.value.size();
    auto [p, ec] = std::from_chars(c.value.data(), end, idx);
    // The whole value has to be a number within the table: "3" with four strings is accepted,
    // while "3x" and "4" are not.
    if (ec == std::errc() && p == end && idx < shared_.size()) return shared_[idx];
    if (!have_shared) return std::string_view();
    return base::Failf("cell {}{}: shared string {:?} is not in the table of {} strings",
                       ColumnName(c.col), c.row + 1, c.value, shared_.size());
  };
  std::string shown;
  SheetVisitor v;
  v.cell = [&](const ScannedCell& c) -> Status {
    if (c.col >= max_cols) return base::Ok();
    std::string_view type = c.type;
    shown.clear();
    if (type == "s") {
      auto text = sharedText(c);
      if (!text) return Fail(text.error());
      shown = *text;
    } else if (type == "inlineStr") {
      shown = c.inline_text;
    } else if (type == "str" || type == "e") {
      shown = DecodeEscapes(c.value);
    } else if (type == "b") {
      shown = c.value.empty() ? "" : (c.value == "0" ? "FALSE" : "TRUE");
    } else if (!c.value.empty()) {
      std::string code = FormatCode(c.style);
      if (type == "d") {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        double s = 0;
        // Three matched fields are enough, so "2024-03-05" passes with the time left at zero. A
        // value that does not parse, or whose cell format is not a date format, is shown as
        // stored.
        if (IsDateFormat(code) &&
            std::sscanf(c.value.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &s) >= 3) {
          shown = FormatNumber(DateSerial(y, mo, d, h, mi, s, date1904_), code, date1904_);
        } else {
          shown = c.value;
        }
      } else {
        double num = 0;
        auto [p, ec] = std::from_chars(c.value.data(), c.value.data() + c.value.size(), num);
        bool is_num =
            ec == std::errc() && p == c.value.data() + c.value.size() && std::isfinite(num);
        // These cases go to FormatGeneral with the stored text instead of the parsed double, which
        // also covers values that are not finite numbers.
        if (!is_num || code == "General" || code == "@") {
          shown = FormatGeneral(c.value);
        } else {
          shown = FormatNumber(num, code, date1904_);
        }
      }
    }
    // Empty cells do not enlarge the result. If C2 alone has text, rows gets two entries: the
    // first is empty and the second holds three strings, of which the first two are empty.
    if (shown.empty()) return base::Ok();
    if (rows.size() <= c.row) rows.resize(c.row + 1);
    auto& r = rows[c.row];
    if (r.size() <= c.col) r.resize(c.col + 1);
    r[c.col] = shown;
    return base::Ok();
  };
  auto layout = ScanSheet(*xml, v);
  if (!layout) return Fail(layout.error());
  return rows;
}

// The first call for a sheet reads and scans it, and later calls give the same state, so pending
// changes add up. The state is held by unique_ptr, so the returned pointer stays good when other
// sheets are added to edits_.
Result<Workbook::SheetState*> Workbook::Edit(std::string_view sheet) {
  auto it = edits_.find(sheet);
  if (it != edits_.end()) return it->second.get();
  auto part = SheetPart(sheet);
  if (!part) return Fail(part.error());
  if (part->empty() || !zip_->Has(*part))
    return base::Failf("sheet {:?} has no worksheet part", std::string(sheet));
  auto xml = zip_->Read(*part);
  if (!xml) return Fail(base::Wrap("read sheet part", xml.error()));
  auto st = std::make_unique<SheetState>();
  st->part = *part;
  // The text is moved into the state before the scan, so the offsets recorded below refer to the
  // copy that Save will splice.
  st->xml = std::move(*xml);
  SheetState* s = st.get();
  SheetVisitor v;
  v.row = [s](const ScannedRow& r) -> Status {
    s->rows.push_back(r);
    return base::Ok();
  };
  v.cell = [s](const ScannedCell& c) -> Status {
    CellPos pos{c.col, c.row};
    s->cell_at[pos] = s->cells.size();
    s->cells.push_back({pos, c.start, c.end, c.style, c.has_ref});
    if (c.has_formula) {
      SheetState::Formula f;
      f.text = c.formula;
      if (auto t = xml::RawAttr(c.f_attrs, "t")) f.type = *t;
      if (auto si = xml::RawAttr(c.f_attrs, "si")) f.si = *si;
      if (auto ref = xml::RawAttr(c.f_attrs, "ref")) f.ref = *ref;
      // An ordinary or array formula is its own master. Among shared ones the master is the cell
      // with text: <f t="shared" si="0">A1*2</f> is a master and <f t="shared" si="0"/> a
      // follower.
      f.master = f.type != "shared" || !c.formula.empty();
      f.f_start = c.f_start;
      f.f_end = c.f_end;
      f.cached_type = std::string(c.type);
      f.cached_value = c.value;
      s->formulas[pos] = std::move(f);
    }
    return base::Ok();
  };
  auto layout = ScanSheet(s->xml, v);
  if (!layout) return Fail(layout.error());
  // Save places new rows by the sheetData offsets, so a sheet without that element cannot be
  // edited.
  if (!layout->has_sheet_data) return Fail("malformed sheet xml: no sheetData");
  s->layout = *layout;
  // Stored after the scan has succeeded, so a sheet that failed leaves no half-filled state behind
  // for the next call.
  auto [pos, ok] = edits_.emplace(std::string(sheet), std::move(st));
  return pos->second.get();
}

// Records a whole new c element for the cell, and SetCellText, SetCellNumber and SetCellDate all
// end here. CellName runs first, so a bad position is refused before the casts to uint32_t. A null
// type leaves out the t attribute, which makes the value a number.
Status Workbook::SetCellXml(std::string_view sheet, int64_t col, int64_t row,
                            const std::string& body, const char* type, std::optional<int> style) {
  auto name = CellName(col, row);
  if (!name) return Fail(name.error());
  auto s = Edit(sheet);
  if (!s) return Fail(s.error());
  CellPos pos{static_cast<uint32_t>(col), static_cast<uint32_t>(row)};
  // The cell keeps the style it has in the sheet unless the caller gives one; -1 means that no s
  // attribute is written.
  int cell_style = -1;
  if (auto it = (*s)->cell_at.find(pos); it != (*s)->cell_at.end()) {
    cell_style = (*s)->cells[it->second].style;
  }
  if (style) cell_style = *style;
  std::string el = "<c r=\"" + *name + "\"";
  if (cell_style >= 0) el += fmt::format(" s=\"{}\"", cell_style);
  if (type != nullptr) el += fmt::format(" t=\"{}\"", type);
  el += ">" + body + "</c>";
  auto& ch = (*s)->changes[pos];
  ch.element = std::move(el);
  // The new element already leaves the old formula out. The flag makes Save give followers of a
  // shared formula their own copy and remove the calculation chain.
  ch.drop_formula = (*s)->formulas.count(pos) > 0;
  return base::Ok();
}

Status Workbook::SetCellText(std::string_view sheet, int64_t col, int64_t row,
                             std::string_view text) {
  std::string enc = EncodeCellText(text);
  // XML readers may strip or fold blanks in a string element, so text such as " a" or "a  b" needs
  // xml:space to keep them.
  bool keep_space = !text.empty() && (text.front() == ' ' || text.back() == ' ' ||
                                      text.find_first_of("\t\n\r") != std::string_view::npos ||
                                      text.find("  ") != std::string_view::npos);
  std::string body = std::string("<is><t") + (keep_space ? " xml:space=\"preserve\"" : "") + ">" +
                     enc + "</t></is>";
  return SetCellXml(sheet, col, row, body, "inlineStr", std::nullopt);
}

Status Workbook::SetCellNumber(std::string_view sheet, int64_t col, int64_t row, double value) {
  // NaN and the infinities have no numeric form in a cell value, so they are refused here.
  if (!std::isfinite(value)) return base::Failf("set cell {},{}: not a finite number", col, row);
  return SetCellXml(sheet, col, row, "<v>" + NumberText(value) + "</v>", nullptr, std::nullopt);
}

// Finds or makes a style that looks like the given one but shows a date, and returns its index.
// New styles are collected in new_xfs_ and written by Save; until then they exist in memory alone.
Result<int> Workbook::DateStyle(int style, bool with_time) {
  if (styles_part_.empty()) return Fail("workbook has no styles part");
  int base_style = style < 0 ? 0 : style;
  // A cell that already has a date format keeps it, whichever date format that is.
  if (IsDateFormat(FormatCode(base_style)) && style >= 0) return style;
  // Dates that start from the same style share one new xf, so filling a long column does not add
  // an entry per cell.
  auto key = std::make_pair(base_style, with_time);
  if (auto it = date_styles_.find(key); it != date_styles_.end()) return it->second;
  auto text = Part(styles_part_);
  if (!text) return Fail(text.error());
  auto doc = ParseXml(*text, "styles");
  if (!doc) return Fail(doc.error());
  pugi::xml_node xfs = Child(Child(*doc, "styleSheet"), "cellXfs");
  pugi::xml_node src;
  int i = 0;
  for (pugi::xml_node x : xfs.children()) {
    if (LocalName(x.name()) != "xf") continue;
    // Counts xf elements alone, as Open does for xf_numfmt_, so both number the styles alike. If
    // none has this number, src stays null and the plain attributes below are used.
    if (i++ == base_style) src = x;
  }
  // Both are built-in format ids, 22 with a time and 14 without, so no numFmt entry has to be
  // added to the styles.
  int fmt_id = with_time ? 22 : 14;
  std::string el = "<xf";
  bool had_apply = false;
  for (pugi::xml_attribute a : src.attributes()) {
    std::string_view n = a.name();
    std::string v = a.value();
    if (n == "numFmtId") v = std::to_string(fmt_id);
    if (n == "applyNumberFormat") {
      v = "1";
      had_apply = true;
    }
    // pugixml hands out attribute values decoded, so they must be escaped again when written into
    // the new tag.
    el += fmt::format(" {}=\"{}\"", n, xml::EscapeAttr(v));
  }
  if (!src)
    el +=
        fmt::format(" numFmtId=\"{}\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"", fmt_id);
  if (!had_apply) el += " applyNumberFormat=\"1\"";
  // Children such as <alignment> travel along.
  std::string children;
  for (pugi::xml_node c : src.children()) {
    struct Sink : pugi::xml_writer {
      std::string* out;
      void write(const void* data, size_t size) override {
        out->append(static_cast<const char*>(data), size);
      }
    } sink;
    sink.out = &children;
    c.print(sink, "", pugi::format_raw);
  }
  el += children.empty() ? "/>" : ">" + children + "</xf>";
  // The index is the table size before the new entry goes in: with five styles the first new one
  // is 5 and the next 6. This holds because Save appends new_xfs_ in the same order.
  int index = static_cast<int>(xf_numfmt_.size());
  xf_numfmt_.push_back(fmt_id);
  new_xfs_.push_back(std::move(el));
  date_styles_[key] = index;
  return index;
}

Status Workbook::SetCellDate(std::string_view sheet, int64_t col, int64_t row, const DateTime& dt) {
  auto s = Edit(sheet);
  if (!s) return Fail(s.error());
  // The clamp keeps a negative position from wrapping to a huge one in this style lookup.
  // SetCellXml gets the unclamped values and checks them.
  CellPos pos{static_cast<uint32_t>(std::max<int64_t>(col, 0)),
              static_cast<uint32_t>(std::max<int64_t>(row, 0))};
  int cell_style = -1;
  if (auto it = (*s)->cell_at.find(pos); it != (*s)->cell_at.end()) {
    cell_style = (*s)->cells[it->second].style;
  }
  // A time of exactly midnight counts as no time and gets the format for a date alone.
  bool with_time = dt.hour != 0 || dt.minute != 0 || dt.second != 0;
  auto style = DateStyle(cell_style, with_time);
  if (!style) return Fail(base::Wrap("set date", style.error()));
  // The serial depends on the workbook's date system, so date1904_ has to be passed on; with the
  // wrong one the date shown would be about four years off.
  double serial = DateSerial(dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second, date1904_);
  return SetCellXml(sheet, col, row, "<v>" + NumberText(serial) + "</v>", nullptr, *style);
}

// Gives an empty string for a cell without a formula. A follower of a shared formula gets the
// master's text moved by the distance between the two cells: with "A1*2" in B1, the follower in B3
// is two rows down and yields "A3*2".
Result<std::string> Workbook::CellFormula(std::string_view sheet, int64_t col, int64_t row) {
  if (auto name = CellName(col, row); !name) return Fail(name.error());
  auto s = Edit(sheet);
  if (!s) return Fail(s.error());
  CellPos pos{static_cast<uint32_t>(col), static_cast<uint32_t>(row)};
  auto it = (*s)->formulas.find(pos);
  if (it == (*s)->formulas.end()) return std::string();
  const auto& f = it->second;
  if (f.master) return f.text;
  for (const auto& [mpos, m] : (*s)->formulas) {
    if (m.master && m.type == "shared" && m.si == f.si) {
      return ShiftFormula(m.text, static_cast<int64_t>(pos.row) - mpos.row,
                          static_cast<int64_t>(pos.col) - mpos.col);
    }
  }
  return std::string();
}

// Marks the formula to be cut out, while the cell and its stored value stay. A cell without a
// formula succeeds without recording a change, so the sheet is not rewritten for it.
Status Workbook::RemoveFormula(std::string_view sheet, int64_t col, int64_t row) {
  if (auto name = CellName(col, row); !name) return Fail(name.error());
  auto s = Edit(sheet);
  if (!s) return Fail(s.error());
  CellPos pos{static_cast<uint32_t>(col), static_cast<uint32_t>(row)};
  if ((*s)->formulas.count(pos) == 0) return base::Ok();
  (*s)->changes[pos].drop_formula = true;
  return base::Ok();
}

// A part replaced through put_parts_ comes before the one in the archive, so later steps build on
// the replacement.
Result<std::string> Workbook::Part(const std::string& name) {
  if (auto it = put_parts_.find(name); it != put_parts_.end()) return it->second;
  return zip_->Read(name);
}

namespace {

// Replaces the bytes from start up to but not including end; with start equal to end the text is
// inserted there.
struct Splice {
  size_t start, end;
  std::string text;
  size_t order;  // keeps insertions at one offset in the order they were made
};

// All offsets refer to src, so splices can be collected in any order. On "abcd", {1, 2, "X"} and
// {3, 3, "Y"} give "aXcYd". Once sorted, the ranges must not overlap, because the gap copied
// before each one is s.start - cursor.
std::string ApplySplices(const std::string& src, std::vector<Splice> splices) {
  std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
    return a.start != b.start ? a.start < b.start : a.order < b.order;
  });
  std::string out;
  out.reserve(src.size() + 256);
  size_t cursor = 0;
  for (const Splice& s : splices) {
    out.append(src, cursor, s.start - cursor);
    out += s.text;
    cursor = std::max(cursor, s.end);
  }
  out.append(src, cursor, std::string::npos);
  return out;
}

// Removes the element that starts at the tag found by pred, by text splice.
std::string RemoveElement(const std::string& xml, std::string_view local,
                          const std::function<bool(std::string_view attrs)>& pred) {
  // Cuts out the first element whose attributes satisfy pred and gives the text back unchanged if
  // there is none. The element ends at the next end tag of the same name, so this suits elements
  // that do not contain themselves.
  xml::Scanner sc(xml);
  xml::Token t;
  while (sc.Next(t)) {
    if (t.name != local || t.kind == xml::Kind::kEnd || t.kind == xml::Kind::kText) continue;
    if (!pred(t.attrs)) continue;
    size_t end = t.end;
    if (t.kind == xml::Kind::kStart) {
      xml::Token e;
      while (sc.Next(e)) {
        if (e.kind == xml::Kind::kEnd && e.name == local) {
          end = e.end;
          break;
        }
      }
    }
    return xml.substr(0, t.start) + xml.substr(end);
  }
  return xml;
}

}  // namespace

namespace {

// The shared-string indexes the cells of one sheet part use.
void UsedStrings(std::string_view sheet, std::set<size_t>& used) {
  xml::Scanner sc(sheet);
  xml::Token t;
  // shared tells that the current cell has type "s" and value that its v is open; a number in any
  // other cell is not a string index and must not be collected.
  bool shared = false, value = false;
  while (sc.Next(t)) {
    if (t.kind == xml::Kind::kStart && t.name == "c") {
      auto type = xml::RawAttr(t.attrs, "t");
      shared = type && *type == "s";
    } else if (t.kind == xml::Kind::kStart && t.name == "v") {
      value = shared;
    } else if (t.kind == xml::Kind::kText && value) {
      size_t n = 0;
      auto [end, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), n);
      if (ec == std::errc() && end == t.text.data() + t.text.size()) used.insert(n);
    } else if (t.kind == xml::Kind::kEnd) {
      if (t.name == "v") value = false;
      if (t.name == "c") shared = false;
    }
  }
}

}  // namespace

// Cells that were written again hold their text inline; a shared string no
// cell uses any more would keep the old text in the package, so its content
// is emptied (its place stays, so the other cells' indexes hold).
Status Workbook::BlankUnusedStrings(const std::map<std::string, std::string>& written,
                                    zip::Changes& changes) {
  if (shared_part_.empty() || !zip_->Has(shared_part_)) return base::Ok();
  std::set<size_t> used;
  for (const std::string& part : sheet_parts_) {
    if (part.empty()) continue;
    // A rewritten sheet has to be judged by its new text, since the text in the archive still
    // refers to the strings that were replaced.
    if (auto it = written.find(part); it != written.end()) {
      UsedStrings(it->second, used);
      continue;
    }
    if (!zip_->Has(part)) continue;
    auto xml = zip_->Read(part);
    if (!xml) return base::FailWrap("read sheet part", xml.error());
    // Sheets without changes are scanned too, as the table is common to the workbook and a string
    // they use must keep its text.
    UsedStrings(*xml, used);
  }
  auto strings = Part(shared_part_);
  if (!strings) return base::FailWrap("read shared strings", strings.error());
  xml::Scanner sc(*strings);
  xml::Token t;
  std::vector<Splice> splices;
  size_t index = 0, open = 0;
  while (sc.Next(t)) {
    if (t.name != "si") continue;
    if (t.kind == xml::Kind::kStart) {
      open = t.end;
    } else if (t.kind == xml::Kind::kEnd) {
      // The second test leaves out an si with nothing between its tags, which needs no splice.
      if (!used.contains(index) && t.start > open) {
        splices.push_back({open, t.start, "<t></t>", splices.size()});
      }
      ++index;
    } else if (t.kind == xml::Kind::kEmpty) {
      // A self-closing si takes up an index as well, just as LoadSharedStrings counts it.
      ++index;
    }
  }
  if (!sc.error().empty()) return base::Fail("shared strings: " + sc.error());
  if (!splices.empty()) changes.Put(shared_part_, ApplySplices(*strings, std::move(splices)));
  return base::Ok();
}

// Each edited sheet is handled in steps: follower formulas first, then existing cells, then new
// cells and rows. The steps just collect splices against the scanned text, and they are applied
// together at the end, so no step sees offsets moved by another.
Status Workbook::Save(const std::string& path) {
  zip::Changes changes;
  std::map<std::string, std::string> written;  // sheet parts as saved
  bool formula_dropped = false;
  for (auto& [name, s] : edits_) {
    // CellFormula loads a sheet through Edit without changing it; such sheets are left as they
    // are.
    if (s->changes.empty()) continue;
    std::vector<Splice> splices;
    size_t order = 0;
    auto add = [&](size_t start, size_t end, std::string text) {
      splices.push_back({start, end, std::move(text), order++});
    };
    // Cells that shared a dropped formula get their own copy of it.
    for (const auto& [pos, ch] : s->changes) {
      if (!ch.drop_formula) continue;
      formula_dropped = true;
      auto fit = s->formulas.find(pos);
      // Followers depend on the master's text, so dropping a follower or an unshared formula needs
      // no further work here.
      if (fit == s->formulas.end() || !fit->second.master || fit->second.type != "shared") continue;
      for (const auto& [dpos, d] : s->formulas) {
        // A follower with a change of its own is passed over, because its formula is replaced or
        // dropped in the loop below.
        if (d.master || d.si != fit->second.si || s->changes.count(dpos)) continue;
        std::string moved = ShiftFormula(fit->second.text, static_cast<int64_t>(dpos.row) - pos.row,
                                         static_cast<int64_t>(dpos.col) - pos.col);
        add(d.f_start, d.f_end, "<f>" + xml::EscapeText(moved) + "</f>");
      }
    }
    // Existing cells are replaced in place; new ones go into their row.
    std::map<uint32_t, std::vector<std::pair<uint32_t, std::string>>> new_cells;  // row -> cells
    for (auto& [pos, ch] : s->changes) {
      auto cit = s->cell_at.find(pos);
      if (cit != s->cell_at.end()) {
        const auto& c = s->cells[cit->second];
        if (ch.element) {
          // The new element covers the whole old one, formula included, so no second splice for
          // the formula may be added inside its range.
          add(c.start, c.end, *ch.element);
        } else if (ch.drop_formula) {
          const auto& f = s->formulas.at(pos);
          add(f.f_start, f.f_end, "");
        }
      } else if (ch.element) {
        // Collected by row first, because where a new cell goes depends on whether its row exists.
        new_cells[pos.row].emplace_back(pos.col, *ch.element);
      }
    }
    // Rows whose cells name no position would shift when a cell is added:
    // such a row gets r attributes on all its cells.
    std::map<uint32_t, const ScannedRow*> row_of;
    for (const ScannedRow& r : s->rows) row_of[r.row] = &r;
    for (auto& [row, cells] : new_cells) {
      std::sort(cells.begin(), cells.end());
      auto rit = row_of.find(row);
      if (rit == row_of.end()) {
        // A new row, before the first row below it.
        std::string el = fmt::format("<row r=\"{}\">", row + 1);
        for (auto& [col, x] : cells) el += x;
        el += "</row>";
        // Without a higher row the new one goes before the closing tag. With rows 2 and 9 present,
        // row 5 lands at the start of row 9 and row 12 at the close.
        size_t at = s->layout.sheet_data_close;
        for (const ScannedRow& r : s->rows) {
          if (r.row > row) {
            at = r.tag_start;
            break;
          }
        }
        if (s->layout.sheet_data_empty) {
          // <sheetData/> becomes <sheetData>...</sheetData>.
          std::string_view tag(s->xml.data() + s->layout.sheet_data_tag_start,
                               s->layout.sheet_data_tag_end - s->layout.sheet_data_tag_start);
          std::string open(tag.substr(0, tag.size() - 2));
          while (!open.empty() && open.back() == ' ') open.pop_back();
          std::string close = "</" +
                              open.substr(1, open.find_first_of(" \t\r\n") == std::string::npos
                                                 ? std::string::npos
                                                 : open.find_first_of(" \t\r\n") - 1) +
                              ">";
          add(s->layout.sheet_data_tag_start, s->layout.sheet_data_tag_end,
              open + ">" + el + close);
        } else {
          add(at, at, el);
        }
        continue;
      }
      const ScannedRow& r = *rit->second;
      std::vector<const SheetState::Cell*> in_row;
      for (const auto& c : s->cells) {
        // Tested by offset as well as by number, so that if two row elements carry one number,
        // just the cells inside this element are taken.
        if (c.start >= r.tag_end && c.end <= r.close_start && c.pos.row == row)
          in_row.push_back(&c);
      }
      bool unnamed = std::any_of(in_row.begin(), in_row.end(), [](auto* c) { return !c->has_ref; });
      if (unnamed) {
        for (auto* c : in_row) {
          if (c->has_ref || s->changes.count(c->pos)) continue;
          auto cname = CellName(c->pos.col, c->pos.row);
          // The attribute goes right after the tag name, where a blank, "/" or ">" comes first: <c
          // s="1"> in B2 becomes <c r="B2" s="1">.
          size_t at = s->xml.find_first_of(" \t\r\n/>", c->start + 1);
          add(at, at, " r=\"" + *cname + "\"");
        }
      }
      if (r.empty_tag) {
        std::string_view tag(s->xml.data() + r.tag_start, r.tag_end - r.tag_start);
        // Cuts off the closing "/>", so <row r="3"/> becomes <row r="3">, followed by the cells
        // and an end tag.
        std::string open(tag.substr(0, tag.size() - 2));
        std::string el = open + ">";
        for (auto& [col, x] : cells) el += x;
        el += "</row>";
        add(r.tag_start, r.tag_end, el);
        continue;
      }
      for (auto& [col, x] : cells) {
        size_t at = r.close_start;
        for (auto* c : in_row) {
          if (c->pos.col > col) {
            at = c->start;
            break;
          }
        }
        add(at, at, x);
      }
    }
    // The saved text is also kept in written, where BlankUnusedStrings looks up which strings are
    // still in use.
    written[s->part] = ApplySplices(s->xml, std::move(splices));
    changes.Put(s->part, written[s->part]);
  }
  if (!written.empty()) {
    if (auto st = BlankUnusedStrings(written, changes); !st) return st;
  }
  if (!new_xfs_.empty()) {
    auto text = Part(styles_part_);
    if (!text) return Fail(text.error());
    xml::Scanner sc(*text);
    xml::Token t;
    std::vector<Splice> splices;
    while (sc.Next(t)) {
      if (t.name != "cellXfs" || t.kind == xml::Kind::kText) continue;
      if (t.kind == xml::Kind::kStart) {
        // Covers the styles from the file and the new ones, since DateStyle adds each to
        // xf_numfmt_: five old and two new give count="7".
        int count = static_cast<int>(xf_numfmt_.size());
        std::string attrs(t.attrs);
        std::string tag;
        if (auto c = xml::RawAttr(t.attrs, "count")) {
          size_t at = attrs.find("count=");
          tag = std::string(text->data() + t.start, t.end - t.start);
          size_t vstart = tag.find(std::string(*c), tag.find("count="));
          tag.replace(vstart, c->size(), std::to_string(count));
          (void)at;
          splices.push_back({t.start, t.end, tag, 0});
        }
      } else if (t.kind == xml::Kind::kEnd) {
        std::string all;
        for (const std::string& x : new_xfs_) all += x;
        // Goes in just before the end tag, after the existing entries, so the indexes DateStyle
        // gave out match the places in the file.
        splices.push_back({t.start, t.start, all, 1});
        break;
      }
    }
    changes.Put(styles_part_, ApplySplices(*text, std::move(splices)));
  }
  // The calculation chain lists the cells that have formulas, so after a drop it would name a cell
  // without one. The part is removed together with its relationship and its content type, as both
  // would otherwise point at a part that is gone.
  if (formula_dropped && !calc_chain_part_.empty() && zip_->Has(calc_chain_part_)) {
    changes.Remove(calc_chain_part_);
    std::string target = calc_chain_part_;
    auto rels = Part(rels_part_);
    if (rels) {
      std::string base = Folder(workbook_part_);
      changes.Put(rels_part_, RemoveElement(*rels, "Relationship", [&](std::string_view a) {
                    auto tgt = xml::RawAttr(a, "Target");
                    // Targets are resolved before the comparison, so both "calcChain.xml" and
                    // "/xl/calcChain.xml" match the part in the folder "xl/".
                    return tgt && Resolve(base, xml::Decode(*tgt)) == target;
                  }));
    }
    auto types = Part("[Content_Types].xml");
    if (types) {
      changes.Put("[Content_Types].xml", RemoveElement(*types, "Override", [&](std::string_view a) {
                    auto p = xml::RawAttr(a, "PartName");
                    // Part names in the content types begin with a slash, which the names used
                    // here do not have.
                    return p && xml::Decode(*p) == "/" + target;
                  }));
    }
  }
  for (const auto& [name, data] : put_parts_) changes.Put(name, data);
  return zip::WriteChanged(path_, path, changes);
}

// Moves the relative references of a formula as if it were copied drow rows down and dcol columns
// right: with 1 and 2, "A1+$B$2" becomes "C2+$B$2". It works on the text alone, token by token,
// and copies whatever it does not take for a reference.
std::string ShiftFormula(std::string_view f, int64_t drow, int64_t dcol) {
  std::string out;
  out.reserve(f.size() + 8);
  // Bytes from 0x80 up count as word characters, so a name with UTF-8 letters stays one token and
  // its tail is not mistaken for a cell.
  auto word = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
  };
  size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    if (c == '"' || c == '\'') {
      // Strings and quoted sheet names are copied whole (doubled quotes inside).
      size_t j = i + 1;
      while (j < f.size()) {
        if (f[j] == c) {
          if (j + 1 < f.size() && f[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // Steps past the closing quote; if there is none, the rest of the formula is copied.
      j = std::min(j + 1, f.size());
      out.append(f.substr(i, j - i));
      i = j;
      continue;
    }
    // Text in brackets is copied up to the first "]", so a table column called Q1 in "Sales[Q1]"
    // is not shifted like a cell.
    if (c == '[') {
      size_t j = f.find(']', i);
      j = j == std::string_view::npos ? f.size() : j + 1;
      out.append(f.substr(i, j - i));
      i = j;
      continue;
    }
    bool boundary = i == 0 || !word(f[i - 1]);
    if (!boundary || !(c == '$' || word(c))) {
      out.push_back(c);
      ++i;
      continue;
    }
    // The token: a run of word characters and '$'.
    size_t j = i;
    while (j < f.size() && (word(f[j]) || f[j] == '$')) ++j;
    std::string_view tok = f.substr(i, j - i);
    // A function such as LOG10( and a sheet name such as Q1! can look like cells; the character
    // after the token tells them apart. In "Q1!A1" the Q1 stays and the A1 moves.
    bool call = j < f.size() && f[j] == '(';
    bool sheet = j < f.size() && f[j] == '!';
    // Cell "$A$1", column "$A" or row "$1" (the last two only in ranges "A:B", "1:2").
    auto shift_part = [&](std::string_view t) -> std::optional<std::string> {
      size_t k = 0;
      bool col_abs = false, row_abs = false;
      if (k < t.size() && t[k] == '$') {
        col_abs = true;
        ++k;
      }
      size_t ls = k;
      while (k < t.size() && ((t[k] >= 'A' && t[k] <= 'Z') || (t[k] >= 'a' && t[k] <= 'z'))) ++k;
      std::string_view letters = t.substr(ls, k - ls);
      if (k < t.size() && t[k] == '$') {
        row_abs = true;
        ++k;
      }
      size_t ds = k;
      while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k;
      std::string_view digits = t.substr(ds, k - ds);
      // Leftover characters or more than three letters mean a name, such as "Table1"; null then
      // makes the caller copy the token as it is.
      if (k != t.size() || (letters.empty() && digits.empty()) || letters.size() > 3) {
        return std::nullopt;
      }
      if (letters.empty() && col_abs && !row_abs) {
        row_abs = true;  // "$1": the '$' belongs to the row
        col_abs = false;
      }
      std::string r;
      if (!letters.empty()) {
        auto ref = ParseCellRef(letters);
        if (!ref) return std::nullopt;
        int64_t col = ref->pos.col + (col_abs ? 0 : dcol);
        // A reference pushed off the sheet becomes an error value: B1 moved two columns left would
        // be column -1. Rows are treated the same way below.
        if (col < 0 || col >= kMaxColumns) return std::string("#REF!");
        r += (col_abs ? "$" : "") + ColumnName(static_cast<uint32_t>(col));
      }
      if (!digits.empty()) {
        int64_t row = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), row);
        if (row < 1 || row > kMaxRows) return std::nullopt;
        row += row_abs ? 0 : drow;
        if (row < 1 || row > kMaxRows) return std::string("#REF!");
        r += (row_abs ? "$" : "") + std::to_string(row);
      } else if (row_abs) {
        return std::nullopt;
      }
      return r;
    };
    // A lone "A" or "1" is a reference just beside a colon: "A:C" moved one column right gives
    // "B:D", while the 12 in "A1+12" has to stay.
    bool range_next = j < f.size() && f[j] == ':';
    bool range_prev = i > 0 && f[i - 1] == ':';
    std::optional<std::string> shifted;
    if (!call && !sheet) {
      bool has_letters =
          tok.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") !=
          std::string_view::npos;
      bool has_digits = tok.find_first_of("0123456789") != std::string_view::npos;
      if ((has_letters && has_digits) || range_next || range_prev) shifted = shift_part(tok);
      if (shifted && !(has_letters && has_digits) && !(range_next || range_prev)) shifted.reset();
    }
    out += shifted ? *shifted : std::string(tok);
    i = j;
  }
  return out;
}

}  // namespace velisk::xlsx
