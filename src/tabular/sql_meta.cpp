#include "tabular/sql_meta.h"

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

}  // namespace

bool Replaceable(const sqlSpan& s) { return s.Kind == 's' || s.Kind == 'n'; }

std::string encodeCopyField(std::string_view v) {
  std::string out;
  out.reserve(v.size() + 4);
  for (char c : v) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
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
  std::string out;
  out.reserve(v.size() + 4);
  if (MySQL) {
    out.push_back('\'');
    for (char c : v) {
      if (c == '\\')
        out += "\\\\";
      else if (c == '\'')
        out += "\\'";
      else if (c == '\n')
        out += "\\n";
      else
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
  }
  if (v.find_first_of("\n\r\t\\") == std::string_view::npos) {
    out.push_back('\'');
    for (char c : v) {
      if (c == '\'')
        out += "''";
      else
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
  }
  out += "E'";
  for (char c : v) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "''";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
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
