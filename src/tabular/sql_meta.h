// Where every value of a SQL dump lies, and how to write a replacement in its
// place so that the dump stays valid and reads back to the replacement.
//
//   auto span = doc.SQL->SpanFor("users", 0, 1);       // data row 0, column 1
//   if (span && Replaceable(*span))
//     edits.push_back({span->Start, span->End, doc.SQL->EncodeSQLValue(*span, "O'Brien")});
//
// Spans that are Replaceable never overlap one another. A span of kind 'f'
// (an expression such as CONCAT('Ana', ...)) is never replaced itself; the
// string literals inside it are loose texts of their own, with their own
// spans inside the expression's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tabular/sql_types.h"

namespace velisk::tabular {

struct sqlSpan {
  int64_t Start = 0;   // byte offset of the value's first byte
  int64_t End = 0;     // just after its last byte
  char Kind = '0';     // 's' text, 'n' number, 'b' binary, '0' NULL or filler, 'f' other expression
  bool Copy = false;   // a field of a COPY data line
  bool Raw = false;    // the text of a comment
  bool Block = false;  // with Raw: the text of a /* */ comment
  bool operator==(const sqlSpan&) const = default;
};

// True for kinds 's' and 'n' only.
bool Replaceable(const sqlSpan& s);

// The COPY text-format escaping of one field: backslash, TAB, LF and CR.
std::string encodeCopyField(std::string_view v);

struct SQLMeta {
  bool MySQL = false;
  // Per sheet name: per data row, per table column.
  std::map<std::string, std::vector<std::vector<sqlSpan>>> TableSpans;
  // Per sheet name: the declared type of each table column, from CREATE
  // TABLE; a table created elsewhere has none.
  std::map<std::string, std::vector<SQLType>> TableTypes;
  // Entry i belongs to row i of the sheet "(sql)".
  std::vector<sqlSpan> Loose;

  // The declared type of one table column; kind Other when unknown.
  const SQLType& TypeFor(std::string_view sheet, int64_t col) const;

  // The span of one table cell; none for an unknown sheet or an index out of range.
  std::optional<sqlSpan> SpanFor(std::string_view sheet, int64_t row, int64_t col) const;

  // The bytes to put in place of a table value's span. A COPY field is
  // escaped for COPY; a number span stays bare only when the replacement is
  // a numeric literal ([+-] digits [. digits] [e [+-] digits]); anything else
  // is a quoted literal of the dump's dialect.
  std::string EncodeSQLValue(const sqlSpan& s, std::string_view v) const;
  // As EncodeSQLValue for a loose string literal. A comment's text is written
  // on one line (CR and LF become blanks); in a block comment "*/" and "/*"
  // are broken apart, a trailing "/" gets a blank after it, and a leading
  // "!", "+" or "M!" a blank before it, so the text can neither end the
  // comment nor turn it into executable MySQL comment code.
  std::string EncodeLooseValue(const sqlSpan& s, std::string_view v) const;
};

}  // namespace velisk::tabular
