// The SQL dump writer: it never prints SQL of its own. The tabular reader
// records where every value of every table row and every loose text
// (comments, other string literals) lies in the dump; the writer decides
// which values change, encodes each new value in the dump's dialect (a COPY
// field escaped for COPY, a number bare only while it is still a numeric
// literal, else a quoted literal; a comment kept on one line and unable to
// end itself) and splices the encoded values into the dump's own bytes.
// Every byte outside the changed spans stays as it was; NULL, binary values
// and other expressions are never changed.
//
// A column whose type CREATE TABLE declares (sql_types.h) only receives
// values that type takes, so the copy still loads: in the columnar path a
// value the executor gives that does not fit becomes the type's redacted
// value for a redaction rule, else a text cut to the column's length or the
// column's next numbered value (a DATE column's "[DATE_1]" becomes
// 1000-01-01), and the executor is told (Amend), so its pairs record what
// the copy holds; a boolean column's values all become false, outside the
// executor and its pairs. Through the replacer (Rewrite, and the free-text
// columns of RewriteColumnar) a replaced text that does not fit becomes
// the type's redacted value.
//
//   sqlRewriter w;
//   auto res = w.Rewrite("dump.sql", "out/dump.sql", replacer);
//
// Rewrite passes every replaceable, non-empty table value and every loose
// text through the replacer; Applied counts the replacements. RewriteColumnar
// runs the plan's active rules over the planned tables' rows through the
// executor (one per changed value) and keeps every other table value; the
// values of free-text columns and the loose texts go through freeTextPass:
// the values known from the replaced cells take their row's replacement (a
// loose text, read after the tables, the first row's), the rest the
// replacer's.
//
// Errors: "read: ..." and "parse sql: ..." ("parse sql: sql: no statements
// recognized"), "parse sql: no splice metadata", the executor's error as it
// is, "sql splice: overlapping or out-of-range edit at N", "create: ...",
// "write sql: ...". The splice is checked before anything is written.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/rewriter.h"
#include "tabular/document.h"

namespace velisk::rewrite {

class sqlRewriter : public Rewriter, public ColumnarRewriter {
 public:
  base::Result<Result> Rewrite(const std::string& source, const std::string& dest,
                               const anonymize::Replacer& replacer) override;
  base::Result<Result> RewriteColumnar(const std::string& source, const std::string& dest,
                                       const tabular::Plan* plan, tabular::CellExecutor& executor,
                                       const anonymize::Replacer& replacer) override;
};

// One splice: the bytes [start, end) of the dump become repl.
struct sqlEdit {
  int64_t start = 0;
  int64_t end = 0;
  std::string repl;
};

struct parsedSQL {
  tabular::Doc doc;
  std::string raw;
};
base::Result<parsedSQL> parseSQLWithRaw(const std::string& path);

// A text's replacements: the replacer's, or in a columnar run those of
// freeTextPass (free_text.h).
using textReplace = std::function<base::Result<anonymize::Applied>(std::string_view)>;

// Adds the edits of the loose texts (the rows of the "(sql)" sheet) that
// replace changes; returns the number of replacements.
base::Result<int64_t> appendLooseEdits(std::vector<sqlEdit>& edits, const tabular::Doc& doc,
                                       const textReplace& replace);

// Writes raw with the edits applied (sorted by start; they must not overlap
// or reach past the end).
base::Status spliceSQL(std::string_view raw, std::vector<sqlEdit> edits, const std::string& path);

}  // namespace velisk::rewrite
