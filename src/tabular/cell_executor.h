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
//   for (const Mention& m : executor.Mentions("", 0, row["notes"])) ...  // "Laura" -> "Sofia"
//   executor.Tally("PHONE", 1);          // a text pair the writer applied in the notes
//   executor.RecordText({"", "notes", "", "Call Laura", "Call [NAME_2]"});
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "tabular/known_values.h"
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
  // The values known from the cells already replaced (known_values.h) in a
  // free-text cell of data row `row` of sheet, or in a loose text (row -1),
  // with their replacements. Called after the row's Cell calls. An executor
  // that learns nothing finds nothing.
  virtual std::vector<Mention> Mentions(std::string_view /*sheet*/, int64_t /*row*/,
                                        std::string_view /*text*/) {
    return {};
  }
  // Counts n replacements of type that the writer made in the table's text
  // (mentions and text pairs), so that the executor's count is whole.
  virtual void Tally(std::string_view /*type*/, int64_t /*n*/) {}
  // The writer wrote `text.Fake` for the free-text cell or loose text
  // `text.Original` (of text.Sheet and text.Column) where a mention is not
  // Exact: an executor that records pairs records the whole text, so that
  // restoring gives it back as it was.
  virtual void RecordText(const ValuePair& /*text*/) {}
};

}  // namespace velisk::tabular
