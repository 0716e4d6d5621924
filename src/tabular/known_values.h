// Values known from a table: the written forms of every value that a column
// rule replaced, found again in the table's free text (a notes column) and
// its loose cells, each standing for the same person or account as in its
// own column. A person's name is known whole, by each given name and surname
// and in capitals; other values are known whole.
//
//   KnownValues known;
//   known.Learn(1, {"", "name", "person/full_name", "Laura Pérez", "Sofia Martin"});
//   auto found = known.Find("", 1, "Rückruf von Laura am Montag");
//   // {12, 17, "Sofia", "NAME"}: the row's own person first, then the first
//   // row that had "Laura"; matches are whole words, longest first
//
// A form's replacement is the matching part of the row's fake (the fake's
// given name for the given name); when the fake has no such part (a token
// such as "[NAME_2]", a fill) or the part already stands for another
// original, the whole fake. Only a whole value with its whole fake is
// restored by the cell's own pair (Exact); a writer records any other
// mention's text whole (CellExecutor::RecordText), as short parts of fakes
// (a surname "Montag") would turn back in places they never stood.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tabular/value_pair.h"

namespace velisk::tabular {

struct Mention {
  size_t Start = 0;
  size_t End = 0;
  std::string Fake{};
  std::string Type{};  // the label's class, "NAME", "EMAIL", ...
  // The cell's own pair turns Fake back into this very text: a whole value
  // with its whole fake, or a form whose replacement is itself.
  bool Exact = true;
  bool operator==(const Mention&) const = default;
};

class KnownValues {
 public:
  // One replaced cell in data row `row` of its sheet: its column, label,
  // original and the fake written; a blank original or an unchanged value
  // teaches nothing; an empty fake teaches the forms only to find them.
  // Rows are learned in order: the forms of the latest row of a sheet are
  // that row's own.
  void Learn(int64_t row, const ValuePair& cell);

  // The known forms in text, ascending and non-overlapping, for data row
  // `row` of sheet (row -1: a loose cell, which has no row of its own).
  std::vector<Mention> Find(std::string_view sheet, int64_t row, std::string_view text) const;

 private:
  struct Form {
    std::string fake;
    std::string type;
    bool exact = true;
  };
  void add(const ValuePair& cell, const std::string& original, std::string fake,
           std::string_view whole_fake, const std::string& type);
  const Form* formFor(const std::string& original, bool own_row) const;

  std::unordered_map<std::string, Form> first_;  // original form -> the first row's
  std::unordered_map<std::string, Form> row_;    // the latest row's own forms
  std::string rowSheet_;
  int64_t rowIndex_ = -1;
  // First word of a form -> its originals (keys of first_), longest first.
  std::unordered_map<std::string, std::vector<const std::string*>> byWord_;
  // Hashes of a part fake and of a whole fake -> the hash of its original:
  // a rare false match only keeps a part from being used.
  std::unordered_map<uint64_t, uint64_t> claims_;
  std::unordered_map<uint64_t, uint64_t> wholeFakes_;
};

}  // namespace velisk::tabular
