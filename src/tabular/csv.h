// CSV and TSV reading: one sheet with table detection, and the file's layout
// (delimiter, byte-order mark, line ends) in Doc::CSV.
//
//   auto doc = parseCSV("members.csv");      // Result<Doc>; ".tsv" reads with TAB
//
// The reader is forgiving: records may have any number of fields; a field
// that begins with a quote runs to the quote that is followed by the
// delimiter, the line end or the end of the input ("" inside is one quote,
// any other quote is kept); a quoted field open at the end of the input ends
// there; CR before LF is dropped, inside quoted fields too; empty lines give
// no record. A field longer than kMaxFieldBytes is refused: "csv: the field
// at line L (byte B) is over the limit of N bytes". A read error is
// returned unchanged. parseCSV and parseCSVBytes also refuse a quoted field
// that is open at the end of the input after running over a line end
// (quoting that broke half-way through the file): "line N: quoted field is
// never closed", N the line of its opening quote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "tabular/document.h"

namespace velisk::tabular {

inline constexpr size_t kMaxFieldBytes = 16u << 20;

base::Result<Doc> parseCSV(const std::string& path);
// As parseCSV on bytes already read; tsv selects TAB as the delimiter.
base::Result<Doc> parseCSVBytes(std::string data, bool tsv);

// The likely delimiter among ',', ';', TAB and '|' from the first 20
// non-blank lines of the first 64 KiB: the candidate whose most frequent
// field count (at least 2) occurs on the most lines; ties go to the earlier
// candidate, and ',' when none qualifies. When two field counts of one
// candidate occur equally often, the larger is its mode.
char32_t sniffDelimiter(std::string_view data);

// All records of a CSV text with the reader rules above.
base::Result<std::vector<Row>> readCSVRecords(std::string_view data, char32_t comma);

}  // namespace velisk::tabular
