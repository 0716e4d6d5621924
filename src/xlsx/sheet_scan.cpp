/*
 * Reports the rows and cells of worksheet XML with their byte offsets, and translates the _xHHHH_
 * escapes of cell strings both ways. ScanSheet makes one forward pass, tracking whether it is
 * inside the sheet data, a row and a cell, and skips elements that do not fit the current level. A
 * cell goes to visitor.cell when it closes and a row to visitor.row after its cells, so callers
 * see document order. One cell and one row object are reused, so a visitor must copy what it
 * keeps. A failed status from a visitor ends the scan.
 */
#include "xlsx/sheet_scan.h"

#include <charconv>

#include <fmt/format.h>

#include "xlsx/cell_ref.h"
#include "xlsx/xml_scan.h"

namespace velisk::xlsx {
namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "_x" + four hex digits + "_" at i.
bool EscapeAt(std::string_view s, size_t i) {
  // The length test comes first, so the seven characters can be indexed without running past the
  // end.
  return i + 7 <= s.size() && s[i] == '_' && s[i + 1] == 'x' && IsHex(s[i + 2]) &&
         IsHex(s[i + 3]) && IsHex(s[i + 4]) && IsHex(s[i + 5]) && s[i + 6] == '_';
}

}  // namespace

// An escape is replaced by the UTF-8 bytes of its code: "_x00E9_" gives cp 0xE9, which becomes the
// two bytes C3 A9. Text that does not form a full escape is copied byte by byte.
std::string DecodeEscapes(std::string_view s) {
  if (s.find("_x") == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (EscapeAt(s, i)) {
      unsigned cp = 0;
      std::from_chars(s.data() + i + 2, s.data() + i + 6, cp, 16);
      if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
      } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      }
      i += 7;
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

// For a literal escape just the leading underscore is encoded, which is enough to break the
// pattern: "_x000D_" becomes "_x005F_x000D_", and DecodeEscapes turns that back into "_x000D_"
// because it resumes after the seven characters it replaced.
std::string EncodeCellText(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 16);
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || EscapeAt(s, i))
      out += fmt::format("_x{:04X}_", c);
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

base::Result<SheetLayout> ScanSheet(std::string_view xml, const SheetVisitor& visitor) {
  SheetLayout layout;
  xml::Scanner sc(xml);
  xml::Token t;
  bool in_data = false;
  bool in_row = false;
  bool in_cell = false;
  ScannedRow row;
  ScannedCell cell;
  int64_t last_row = -1;
  int64_t last_col = -1;
  enum class In { kNone, kV, kF, kT };
  In in = In::kNone;
  int rph = 0;
  std::string raw;  // text of the element being read

  auto bad_ref = [](std::string_view what) {
    return base::Fail(fmt::format("cell reference out of range: {}", what));
  };
  // A cell without r sits one column right of the cell before it, so after C1 (column 2) it gets
  // column 3. The row comes from the enclosing row, whatever row number r holds.
  auto start_cell = [&](const xml::Token& tok) -> base::Status {
    cell = ScannedCell{};
    cell.start = tok.start;
    cell.attrs = tok.attrs;
    cell.row = row.row;
    if (auto r = xml::RawAttr(tok.attrs, "r")) {
      auto ref = ParseCellRef(*r);
      if (!ref) return bad_ref(*r);
      cell.col = ref->pos.col;
      cell.has_ref = true;
    } else {
      if (last_col + 1 >= kMaxColumns) return bad_ref("past the last column");
      cell.col = static_cast<uint32_t>(last_col + 1);
    }
    last_col = cell.col;
    if (auto v = xml::RawAttr(tok.attrs, "t")) cell.type = *v;
    if (auto v = xml::RawAttr(tok.attrs, "s")) {
      int s = -1;
      auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), s);
      if (ec == std::errc() && s >= 0) cell.style = s;
    }
    return base::Ok();
  };
  auto finish_row = [&](size_t close_start) -> base::Status {
    row.close_start = close_start;
    in_row = false;
    return visitor.row ? visitor.row(row) : base::Ok();
  };
  auto finish_cell = [&](size_t end) -> base::Status {
    cell.end = end;
    in_cell = false;
    if (visitor.cell) return visitor.cell(cell);
    return base::Ok();
  };

  while (sc.Next(t)) {
    if (t.kind == xml::Kind::kText) {
      if (in == In::kNone || (in == In::kT && rph > 0)) continue;
      // CDATA is literal, but raw is decoded at the end tag, so it is escaped here first;
      // otherwise a literal "&amp;" would shrink to "&".
      if (t.cdata) {
        raw.append(xml::EscapeText(t.text));
      } else {
        raw.append(t.text);
      }
      continue;
    }
    std::string_view name = t.name;
    if (!in_data) {
      if (name == "sheetData" && t.kind != xml::Kind::kEnd) {
        layout.has_sheet_data = true;
        layout.sheet_data_tag_start = t.start;
        layout.sheet_data_tag_end = t.end;
        if (t.kind == xml::Kind::kEmpty) {
          layout.sheet_data_empty = true;
          // With no separate end tag, the close offset points at the tag itself.
          layout.sheet_data_close = t.start;
        } else {
          in_data = true;
        }
      }
      continue;
    }
    if (!in_row) {
      if (name == "sheetData" && t.kind == xml::Kind::kEnd) {
        layout.sheet_data_close = t.start;
        in_data = false;
        continue;
      }
      if (name != "row" || t.kind == xml::Kind::kEnd) continue;
      row = ScannedRow{};
      row.tag_start = t.start;
      row.tag_end = t.end;
      if (auto r = xml::RawAttr(t.attrs, "r")) {
        int64_t n = 0;
        auto [p, ec] = std::from_chars(r->data(), r->data() + r->size(), n);
        // r counts from 1 and row.row from 0, so r="5" is stored as 4.
        if (ec != std::errc() || n < 1 || n > kMaxRows) return bad_ref(*r);
        row.row = static_cast<uint32_t>(n - 1);
      } else {
        if (last_row + 1 >= kMaxRows) return bad_ref("past the last row");
        row.row = static_cast<uint32_t>(last_row + 1);
      }
      last_row = row.row;
      last_col = -1;
      in_row = true;
      if (t.kind == xml::Kind::kEmpty) {
        row.empty_tag = true;
        if (auto st = finish_row(t.end); !st) return base::Fail(st.error());
      }
      continue;
    }
    if (!in_cell) {
      if (name == "row" && t.kind == xml::Kind::kEnd) {
        if (auto st = finish_row(t.start); !st) return base::Fail(st.error());
        continue;
      }
      if (name != "c" || t.kind == xml::Kind::kEnd) continue;
      if (auto st = start_cell(t); !st) return base::Fail(st.error());
      if (t.kind == xml::Kind::kEmpty) {
        if (auto st = finish_cell(t.end); !st) return base::Fail(st.error());
      } else {
        in_cell = true;
      }
      continue;
    }
    // Inside a cell.
    if (name == "c" && t.kind == xml::Kind::kEnd) {
      if (auto st = finish_cell(t.end); !st) return base::Fail(st.error());
      continue;
    }
    if (name == "v") {
      if (t.kind == xml::Kind::kStart) {
        in = In::kV;
        raw.clear();
      } else if (t.kind == xml::Kind::kEnd && in == In::kV) {
        cell.value = xml::Decode(raw);
        in = In::kNone;
      }
    } else if (name == "f") {
      // An <f/> without text still counts as a formula, as a cell that follows a shared formula
      // has one. f_end first marks the end of the start tag and moves on when the end tag comes.
      if (t.kind == xml::Kind::kEnd) {
        if (in == In::kF) {
          cell.formula = xml::Decode(raw);
          cell.f_end = t.end;
          in = In::kNone;
        }
      } else {
        cell.has_formula = true;
        cell.f_start = t.start;
        cell.f_attrs = t.attrs;
        cell.f_end = t.end;
        if (t.kind == xml::Kind::kStart) {
          in = In::kF;
          raw.clear();
        }
      }
    } else if (name == "rPh") {
      if (t.kind == xml::Kind::kStart)
        ++rph;
      else if (t.kind == xml::Kind::kEnd && rph > 0)
        --rph;
    } else if (name == "t") {
      if (t.kind == xml::Kind::kStart) {
        in = In::kT;
        raw.clear();
      } else if (t.kind == xml::Kind::kEnd && in == In::kT) {
        // Rich text has several t elements, so they are appended: "ab" and "c" give "abc".
        if (rph == 0) cell.inline_text += DecodeEscapes(xml::Decode(raw));
        in = In::kNone;
      }
    }
  }
  // Next returns false both at the end and on bad XML; the error text tells them apart. By then
  // the visitor has seen the cells before the bad spot.
  if (!sc.error().empty()) return base::Fail("malformed sheet xml: " + sc.error());
  return layout;
}

}  // namespace velisk::xlsx
