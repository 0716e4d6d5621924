/*
 * Decides whether a sheet holds a table and splits its cells between that table and the loose
 * list. detectTable first sets aside form-like sheets, then tries rows from the top:
 * headerCandidate proposes a column span, extendData grows the data block below it, and
 * consistentRegion looks for text far to its right. The first row that passes goes to buildTable;
 * if none does, markAllLoose takes the whole sheet. Ratios are compared as integer products, so no
 * rounding shifts a threshold. LooseCells is appended to and not cleared here, so it should be
 * empty on entry.
 */
#include "tabular/detect.h"

#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include <fmt/format.h>

#include "tabular/text.h"

namespace velisk::tabular {
namespace {

// Index of the last non-blank cell, or -1.
int64_t lastNonBlank(const Row& row) {
  // The test runs before the decrement, so the unsigned index stops at 0 without wrapping, and an
  // empty row gives -1.
  for (size_t i = row.size(); i-- > 0;) {
    if (!IsBlank(row[i])) return static_cast<int64_t>(i);
  }
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ^\d{1,4}[-/.]\d{1,2}[-/.]\d{1,4}$
bool DateShape(std::string_view s) {
  size_t i = 0;
  auto digits = [&](size_t lo, size_t hi) {
    size_t n = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++n;
    // The whole run of digits has been consumed by now, so "12345-1-1" fails on its length instead
    // of matching its first four digits.
    return n >= lo && n <= hi;
  };
  auto sep = [&] {
    if (i < s.size() && (s[i] == '-' || s[i] == '/' || s[i] == '.')) {
      ++i;
      return true;
    }
    return false;
  };
  // The order of the terms matters, as each call moves i forward. Separators may differ and no
  // calendar is consulted: "99.99/2024" has the shape.
  return digits(1, 4) && sep() && digits(1, 2) && sep() && digits(1, 4) && i == s.size();
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// A floating-point number as the text reads it: decimal or hexadecimal (with
// a p exponent), optional sign and exponent, or the words for infinity and
// not-a-number. Out of range is no number.
bool ParsesAsFloat(std::string_view s) {
  size_t i = 0;
  // from_chars accepts no leading plus, so one sign is taken off here. A second sign is then
  // refused by the first-character test below.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::string_view body = s.substr(i);
  if (EqualFold(body, "inf") || EqualFold(body, "infinity") || EqualFold(body, "nan")) return true;
  if (body.empty()) return false;
  double v = 0;
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    std::string_view hex = body.substr(2);
    // The p exponent is required: "0x1Fp0" is a number, while "0x1F" is treated as text.
    if (hex.find_first_of("pP") == std::string_view::npos) return false;
    auto [p, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, std::chars_format::hex);
    return ec == std::errc() && p == hex.data() + hex.size();
  }
  if (!(IsDigit(body[0]) || body[0] == '.')) return false;
  auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (p != body.data() + body.size()) return false;
  // from_chars reports overflow and underflow with the same code, so strtod tells them apart:
  // "1e-400" comes out near zero and passes, "1e400" comes out huge and fails.
  if (ec == std::errc()) return true;
  // An underflow reads as zero, an overflow is out of range.
  return ec == std::errc::result_out_of_range &&
         std::fabs(std::strtod(std::string(body).c_str(), nullptr)) < 1;
}

}  // namespace

bool looksNumeric(std::string_view text) {
  std::string_view t = TrimSpace(text);
  static constexpr std::string_view kMarks[] = {"€", "$", "£", "%"};
  std::string_view s = t;
  // Repeats until a pass strips nothing, so stacked marks at both ends go whatever their order.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::string_view m : kMarks) {
      if (s.starts_with(m)) {
        s.remove_prefix(m.size());
        changed = true;
      }
      if (s.ends_with(m)) {
        s.remove_suffix(m.size());
        changed = true;
      }
    }
  }
  std::string cleaned;
  for (char c : s) {
    if (c != ',' && c != ' ') cleaned.push_back(c);
  }
  if (cleaned.empty()) return false;
  if (ParsesAsFloat(cleaned)) return true;
  // The date test takes the trimmed text with its marks still on. "31.12.2024" gets here because
  // the float parse stops after "31.12"; its digit runs of 2, 2 and 4 then fit.
  return DateShape(t);
}

void markAllLoose(Sheet& sheet) {
  for (size_t r = 0; r < sheet.Rows.size(); ++r) {
    const Row& row = sheet.Rows[r];
    for (size_t c = 0; c < row.size(); ++c) {
      if (!IsBlank(row[c])) {
        sheet.LooseCells.push_back({static_cast<int64_t>(r), static_cast<int64_t>(c), row[c]});
      }
    }
  }
}

bool looksFormLike(const std::vector<Row>& rows) {
  int64_t n = 0, f = 0;
  for (const Row& row : rows) {
    std::vector<std::string_view> cells;
    for (const std::string& c : row) {
      if (!IsBlank(c)) cells.push_back(TrimSpace(c));
    }
    if (cells.empty()) continue;
    ++n;
    if (cells.size() == 2 && cells[0].ends_with(':')) ++f;
  }
  // Blank rows are not counted. Of 5 filled rows, 3 label pairs make a form (6 >= 5) and 2 do not
  // (4 < 5).
  return n > 0 && 2 * f >= n;
}

std::optional<HeaderSpan> headerCandidate(const Row& row, int64_t min_cells) {
  int64_t first = -1, last = -1;
  for (size_t i = 0; i < row.size(); ++i) {
    if (IsBlank(row[i])) continue;
    if (first < 0) first = static_cast<int64_t>(i);
    last = static_cast<int64_t>(i);
  }
  if (first < 0) return std::nullopt;
  int64_t a = 0, b = 0, d = 0;
  std::set<std::string> distinct;
  for (int64_t i = first; i <= last; ++i) {
    std::string_view c = TrimSpace(row[static_cast<size_t>(i)]);
    if (c.empty()) continue;
    ++a;
    if (c.ends_with(':')) ++b;
    if (!looksNumeric(c)) ++d;
    distinct.insert(LowerText(c));
  }
  int64_t c = static_cast<int64_t>(distinct.size());
  int64_t span = last - first + 1;
  // For the cells blank, "Name", "City", blank, "Zip" the span is 4 from column 1, with a = d = c
  // = 3: 300 >= 240, 300 >= 180 and 300 >= 240, so it passes. Were "Zip" a second "city", c would
  // be 2 and 200 < 240 would refuse the row.
  if (2 * b < a && a >= min_cells && 100 * a >= 60 * span && 100 * d >= 60 * a &&
      100 * c >= 80 * a) {
    return HeaderSpan{first, span};
  }
  return std::nullopt;
}

int64_t fillCount(const Row& row, int64_t start, int64_t width) {
  int64_t n = 0;
  for (int64_t i = start; i < start + width; ++i) {
    // Rows keep their own lengths, so columns past the end of a short row count as blank.
    if (i < static_cast<int64_t>(row.size()) && !IsBlank(row[static_cast<size_t>(i)])) ++n;
  }
  return n;
}

int64_t extendData(const std::vector<Row>& rows, int64_t first, int64_t start, int64_t width) {
  int64_t r = first;
  // With width 4, two filled cells keep the block going (200 >= 200) and one ends it. A blank row
  // ends it too, so data below a gap stays outside.
  while (r < static_cast<int64_t>(rows.size()) &&
         100 * fillCount(rows[static_cast<size_t>(r)], start, width) >= 50 * width) {
    ++r;
  }
  return r;
}

bool consistentRegion(const std::vector<Row>& rows, int64_t first, int64_t end, int64_t start,
                      int64_t width) {
  int64_t n = end - first;
  if (n <= 0) return false;
  int64_t spill = 0;
  for (int64_t r = first; r < end; ++r) {
    // With start 1 and width 4 the span ends at column 4. Text in columns 5 and 6 is tolerated,
    // and column 7 is the first that counts.
    if (lastNonBlank(rows[static_cast<size_t>(r)]) >= start + width + 2) ++spill;
  }
  return 20 * n >= 100 * spill;
}

void buildTable(Sheet& sheet, int64_t h, int64_t l, int64_t start, int64_t w) {
  const Row& header = sheet.Rows[static_cast<size_t>(h)];
  TableMeta t;
  t.Sheet = sheet.Name;
  t.HeaderRow = h;
  t.FirstDataRow = h + 1;
  t.LastDataRow = l;
  t.ColStart = start;
  t.RowCount = l - h;
  std::map<std::string, int> seen;
  for (int64_t i = 0; i < w; ++i) {
    size_t at = static_cast<size_t>(start + i);
    std::string name(at < header.size() ? TrimSpace(header[at]) : std::string_view());
    // The number is the place within the span, not the sheet column: a blank third header cell
    // becomes "col_3" wherever the span starts.
    if (name.empty()) name = fmt::format("col_{}", i + 1);
    // Repeats are counted without regard to case, so "City", "city", "CITY" become "City",
    // "city#2", "CITY#3".
    int n = ++seen[LowerText(name)];
    if (n > 1) name = fmt::format("{}#{}", name, n);
    t.Columns.push_back(std::move(name));
  }
  sheet.Table = std::move(t);
  for (size_t r = 0; r < sheet.Rows.size(); ++r) {
    const Row& row = sheet.Rows[r];
    int64_t ri = static_cast<int64_t>(r);
    for (size_t c = 0; c < row.size(); ++c) {
      int64_t ci = static_cast<int64_t>(c);
      bool outside = ri < h || ri > l || ci < start || ci >= start + w;
      if (outside && !IsBlank(row[c])) sheet.LooseCells.push_back({ri, ci, row[c]});
    }
  }
}

int64_t maxRowWidth(const std::vector<Row>& rows) {
  int64_t w = 0;
  for (const Row& row : rows) w = std::max(w, lastNonBlank(row) + 1);
  return w;
}

void detectTable(Sheet& sheet) {
  const std::vector<Row>& rows = sheet.Rows;
  if (looksFormLike(rows)) {
    markAllLoose(sheet);
    return;
  }
  // A one-column sheet may have a one-cell header. The width counts leading blank columns, so text
  // standing only in the second column still needs two cells.
  int64_t min_cells = maxRowWidth(rows) < 2 ? 1 : 2;
  for (int64_t i = 0; i < 30 && i < static_cast<int64_t>(rows.size()); ++i) {
    auto span = headerCandidate(rows[static_cast<size_t>(i)], min_cells);
    if (!span) continue;
    int64_t end = extendData(rows, i + 1, span->start, span->width);
    // end is exclusive: a header at row 0 with end 4 has rows 1 to 3, just enough. buildTable
    // wants the last row inclusive, hence end - 1.
    if (end - i - 1 >= 3 && consistentRegion(rows, i + 1, end, span->start, span->width)) {
      buildTable(sheet, i, end - 1, span->start, span->width);
      return;
    }
  }
  markAllLoose(sheet);
}

}  // namespace velisk::tabular
