// Tables: the "table" recognizer finds delimited tables (tab, "|", ";" or ","
// separated, Markdown included) in free text, gives each column a kind from
// its header words in many languages (Nombre, DNI, Teléfono, Geburtsdatum ...)
// and reports every data cell whose value fits its column's kind, even when
// the cell alone is too plain for the other recognizers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lite/core/recognizer.h"

namespace velisk::lite {

// A cell: the byte range [first, second) of the text.
using Cell = std::pair<size_t, size_t>;

// The delimiter of a line (tab, '|', ';' or ',', the first that occurs twice),
// or 0 when the line is shorter than 5 or longer than 600 bytes or has none.
char rowDelimiter(std::string_view line);

// The line of text that starts at from: its end (the first line feed at or
// after from, or the text's size) and its rowDelimiter, in one pass.
struct DelimitedLine {
  size_t end;
  char delimiter;
};
DelimitedLine delimitedLine(std::string_view text, size_t from);

// The first line at or after from (a line start) that has a rowDelimiter:
// its start, and its end and delimiter as delimitedLine reads them; a start
// of text.size() when none has. Lines with fewer than two delimiter bytes
// of any of the four kinds are passed over without reading them one by one.
struct DelimitedRow {
  size_t start;
  DelimitedLine line;
};
DelimitedRow nextDelimitedLine(std::string_view text, size_t from);

// The cells of text[start, end) cut at the delimiter; with ',' or ';' double
// quotes protect delimiters.
std::vector<Cell> splitCells(std::string_view text, size_t start, size_t end, char delimiter);

// Whether the cells read as a header row: at least 3 short cells without "@"
// or text after a colon, at most one with a digit, at least two with a letter.
bool headerRow(std::string_view text, const std::vector<Cell>& cells);

// Whether text[start, end) may be a header row cut at delimiter: cut at
// every delimiter byte, quoted or not, it has at least three pieces, each
// with at most 40 bytes from its first to its last byte that is no blank,
// and no "@". Every cell of splitCells is one or more such pieces with the
// delimiters between them, so a line false here is no headerRow either;
// it is asked first, as it reads the line once and keeps nothing.
bool mayBeHeader(std::string_view text, size_t start, size_t end, char delimiter);

// Markdown and ASCII-art rules such as "|---|:---:|".
bool separatorRow(std::string_view line);

// The cell without surrounding blanks, tabs and carriage returns, and without
// one pair of enclosing double quotes.
Cell trimCell(std::string_view text, size_t start, size_t end);

// Folded, lower case, "ß" as "ss", every run of non-alphanumerics one blank.
std::string normHeader(std::string_view header);

// The kind of a column from its header ("dob", "postcode", "city", "address",
// "account", "id", "phone", "ref", "name"), or empty.
std::string_view columnKind(std::string_view header);

struct CellMatch {
  std::string_view type;
  double score;
};

// Whether a trimmed cell fits its column's kind, and as what.
std::optional<CellMatch> cellFinding(std::string_view kind, std::string_view cell);

class TableRecognizer final : public Recognizer {
 public:
  std::string_view Name() const override { return "table"; }
  std::vector<std::string> Types() const override {
    return {"DOB", "ADDRESS", "ACCOUNT", "ID", "PHONE", "NAME"};
  }
  const std::vector<std::string>& Locales() const override { return locales_; }
  std::vector<Finding> Recognize(const Scan& scan) const override;

 private:
  const std::vector<std::string> locales_;
};

}  // namespace velisk::lite
