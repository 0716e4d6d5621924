/*
 * Finds a table value's span or column type by sheet, row and column, and encodes replacement text
 * to be written over a span. A caller gets a span, checks it with Replaceable, then encodes:
 * EncodeLooseValue rewrites comment text itself and hands string literals to EncodeSQLValue, which
 * picks COPY escaping, a bare number or a quoted literal. The span must come from the same dump as
 * the MySQL flag, because the flag decides the quoting.
 */
#include "tabular/sql_meta.h"

#include <algorithm>
#include <initializer_list>

namespace velisk::tabular {
namespace {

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

const SQLType& SQLMeta::TypeFor(std::string_view sheet, int64_t col) const {
  // Static, so the returned reference outlives the call; a failed lookup hands out this one
  // object.
  static const SQLType kUnknown;
  auto it = TableTypes.find(std::string(sheet));
  if (it == TableTypes.end() || col < 0 || static_cast<size_t>(col) >= it->second.size()) {
    return kUnknown;
  }
  return it->second[static_cast<size_t>(col)];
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
  if (s.Kind == 'n' && IsNumericLiteral(v)) return std::string(v);
  if (MySQL) return Escaped(v, {{'\\', "\\\\"}, {'\'', "\\'"}, {'\n', "\\n"}}, "'", "'");
  // Text without these bytes needs only its quotes doubled. The rest goes into an E'' literal,
  // where PostgreSQL reads backslash escapes whatever standard_conforming_strings says.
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
