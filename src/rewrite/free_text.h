// The new text of a table's free-text cell (a notes column) or loose text
// in a columnar run: the values known from the replaced cells (the
// executor's Mentions) take the replacement of their row's person or
// account, and the rest of the text takes the text pairs (the replacer),
// each replacement applied counted with the executor under its type (Tally).
//
//   freeTextPass pass(executor, replacer);
//   auto out = pass.Apply("", "notes", 3, "Rückruf von Laura am Montag");
//   // out->Text "Rückruf von Sofia am Montag", out->Count 1
//
// Known values are looked for only in a text that holds a letter: an id
// or an amount is kept from matching a postcode. Of a known value and a
// text pair that overlap, the longer is applied (the known value when both
// are as long). A text with an applied mention that restoring would not
// give back as written (not Exact) is recorded whole with the executor
// (RecordText). Errors: the replacer's, as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "anonymize/replacer.h"
#include "base/error.h"
#include "tabular/cell_executor.h"

namespace velisk::rewrite {

class freeTextPass {
 public:
  freeTextPass(tabular::CellExecutor& executor, const anonymize::Replacer& replacer);
  // The cell of column in data row `row` of sheet, or a loose text (row -1;
  // column names where it stands, or is empty).
  base::Result<anonymize::Applied> Apply(std::string_view sheet, std::string_view column,
                                         int64_t row, std::string_view text);

 private:
  tabular::CellExecutor& executor_;
  const anonymize::Replacer& replacer_;
  std::unordered_map<std::string, std::string> typeOf_;  // replacement -> its pair's type
};

}  // namespace velisk::rewrite
