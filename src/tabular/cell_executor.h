// What a table writer asks of the column executor: the replacement of one
// cell of a planned column. The executor of a run (the snippet engine)
// implements it; the writers call Cell for every active rule of every data
// row, rules in ascending column order, and abandon the copy on the first
// error.
//
//   RowValues row = {{"name", "Ana Ruiz"}, {"email", "ana@example.com"}};
//   RowValues fakes;                                   // grows as the row's rules run
//   auto fake = executor.Cell(rule, 0, row, fakes, row["name"]);
//   if (!fake) return fake.error();                    // "column \"name\" snippet failed: ..."
//   if (!fits(*fake)) executor.Amend(rule, row["name"], *fake, fitting);
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "tabular/plan.h"

namespace velisk::tabular {

// Header name to cell text.
using RowValues = std::map<std::string, std::string, std::less<>>;

class CellExecutor {
 public:
  virtual ~CellExecutor() = default;
  // The new text of one cell: rule is one of the plan's ActiveRules, row the
  // data row index counted from the table's first data row, values every
  // table column's original text ("" for a missing cell), fakes the new
  // texts already decided for this row, value the cell's text. A blank or
  // placeholder value comes back unchanged.
  virtual base::Result<std::string> Cell(const ColumnRule& rule, int64_t row,
                                         const RowValues& values, const RowValues& fakes,
                                         std::string_view value) = 0;
  // Tells the executor that the writer wrote `written` for the original
  // value in place of `given`, the text Cell gave, because the column's type
  // does not take `given` (a SQL DATE column and "[DATE_1]"): where the
  // executor recorded `given` for value, it records `written` instead, so
  // its pairs hold what the copy holds and equal originals get `written`
  // from then on. An executor that records nothing ignores it.
  virtual void Amend(const ColumnRule& /*rule*/, std::string_view /*value*/,
                     std::string_view /*given*/, std::string_view /*written*/) {}
};

}  // namespace velisk::tabular
