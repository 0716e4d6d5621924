#include "tabular/sql_meta.h"

#include <algorithm>
#include <initializer_list>

namespace velisk::tabular {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?
bool NumericLiteral(std::string_view v) {
  size_t i = 0;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < v.size() && IsDigit(v[i])) ++i, ++int_digits;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && IsDigit(v[i])) ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < v.size() && IsDigit(v[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == v.size();
}

struct Escape {
  char from;
  std::string_view to;
};

// v with each listed byte written as its escape, between prefix and suffix.
std::string Escaped(std::string_view v, std::initializer_list<Escape> table,
                    std::string_view prefix = {}, std::string_view suffix = {}) {
  std::string out(prefix);
  out.reserve(v.size() + prefix.size() + suffix.size() + 4);
  for (char c : v) {
    const Escape* e =
        std::find_if(table.begin(), table.end(), [c](const Escape& x) { return x.from == c; });
    if (e != table.end()) {
      out += e->to;
    } else {
      out.push_back(c);
    }
  }
  out += suffix;
  return out;
}

}  // namespace

bool Replaceable(const sqlSpan& s) { return s.Kind == 's' || s.Kind == 'n'; }

// Every escape is made in one pass, so an escape's own backslash is never doubled.
std::string encodeCopyField(std::string_view v) {
  return Escaped(v, {{'\\', "\\\\"}, {'\t', "\\t"}, {'\n', "\\n"}, {'\r', "\\r"}});
}

std::optional<sqlSpan> SQLMeta::SpanFor(std::string_view sheet, int64_t row, int64_t col) const {
  auto it = TableSpans.find(std::string(sheet));
  if (it == TableSpans.end() || row < 0 || col < 0) return std::nullopt;
  const auto& rows = it->second;
  if (static_cast<size_t>(row) >= rows.size()) return std::nullopt;
  const auto& cols = rows[static_cast<size_t>(row)];
  if (static_cast<size_t>(col) >= cols.size()) return std::nullopt;
  return cols[static_cast<size_t>(col)];
}

std::string SQLMeta::EncodeSQLValue(const sqlSpan& s, std::string_view v) const {
  if (s.Copy) return encodeCopyField(v);
  if (s.Kind == 'n' && NumericLiteral(v)) return std::string(v);
  if (MySQL) return Escaped(v, {{'\\', "\\\\"}, {'\'', "\\'"}, {'\n', "\\n"}}, "'", "'");
  if (v.find_first_of("\n\r\t\\") == std::string_view::npos)
    return Escaped(v, {{'\'', "''"}}, "'", "'");
  return Escaped(v, {{'\\', "\\\\"}, {'\'', "''"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"}},
                 "E'", "'");
}

std::string SQLMeta::EncodeLooseValue(const sqlSpan& s, std::string_view v) const {
  if (!s.Raw) return EncodeSQLValue(s, v);
  std::string out;
  out.reserve(v.size() + 4);
  for (char c : v) {
    if (c == '\r' || c == '\n') c = ' ';
    if (s.Block && !out.empty() &&
        ((out.back() == '*' && c == '/') || (out.back() == '/' && c == '*'))) {
      out.push_back(' ');
    }
    out.push_back(c);
  }
  if (s.Block) {
    if (!out.empty() && out.back() == '/') out.push_back(' ');
    if (out.starts_with('!') || out.starts_with('+') || out.starts_with("M!")) out = " " + out;
  }
  return out;
}

}  // namespace velisk::tabular
