// The first verdict on every column of a table, without a model: each of the
// 23 labels (labels.h) is scored from the header and up to 50 sampled values,
// and a column whose best label reaches 0.45 is labelled, PII and enabled.
//
//   auto rules = ClassifyHeuristic(SampleRows(sheet, 50), profile_locale, *sheet.Table);
//
// Scores: a header that is one of the label's header words gives 0.55, a
// header that only mentions one 0.3; value evidence adds 0.45 × the share of
// passing values for a strong test (validator, e-mail or codice fiscale
// shape, name statistics) and 0.225 × the share for a weak one; a share
// under a fifth halves the score; a validated column is raised to 0.95.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tabular/document.h"
#include "tabular/labels.h"
#include "tabular/plan.h"

namespace velisk::tabular {

// One rule per entry of table.Columns, in column order. Rows are aligned to
// the table's columns; an empty locale gives "en".
std::vector<ColumnRule> ClassifyHeuristic(const std::vector<Row>& rows, std::string_view locale,
                                          const TableMeta& table);

// One piece of value evidence: the share of values passing a test.
struct evidence {
  double fraction = 0;
  bool strong = false;
};

struct labelScore {
  double score = 0;
  bool validated = false;   // a validator passed for at least 90 % of the values
  bool strong = false;      // a strong test passed for at least half of them
  bool no_evidence = true;  // the score comes from the header alone
};

labelScore scoreLabel(const ColumnLabel& label, std::string_view header,
                      const std::vector<std::string>& values);
std::vector<evidence> valueEvidence(const ColumnLabel& label,
                                    const std::vector<std::string>& values, bool exact_header);
std::vector<evidence> shapeEvidence(const ColumnLabel& label,
                                    const std::vector<std::string>& values);
bool namePasses(std::string_view name_part, std::string_view value);
// Column i's trimmed values that are neither blank nor placeholders, at most 50.
std::vector<std::string> columnValues(const std::vector<Row>& rows, size_t i);
// The header names the label within other words ("email 2", "nombre del padre").
bool headerMentions(const ColumnLabel& label, std::string_view header);

}  // namespace velisk::tabular
