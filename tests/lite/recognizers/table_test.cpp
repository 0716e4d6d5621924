/*
 * Checks the table recognizer twice over: whole texts go through TableRecognizer and their
 * findings are compared in order, then the helpers under it are called one by one. Those helpers
 * find a delimited line, cut it into cells, decide whether it is a header, name the kind of each
 * column and judge each cell by that kind. Fixed tables of cases pin the rules and limits. Random
 * lines then compare the block-wise helpers with plain walks over the bytes written here, which
 * serve as the definition of the right answer. The generators have fixed seeds, so a failing line
 * comes back on the next run.
 */
#include "lite/recognizers/table.h"

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "base/utf8.h"
#include "lite/recognizers/dates.h"
#include "lite/text/ascii.h"

namespace velisk::lite {
namespace {

// One expected finding, in the order the recognizer returns them. The score defaults to 0.6, so a
// case spells it out only where it differs: 0.5 for a ref cell, 0.85 for a birth date.
struct Want {
  std::string text;
  std::string type;
  std::string source;
  double score = 0.6;
};

// Runs the recognizer on the whole text and compares every finding. The ASSERT on the size leaves
// only this helper, so the caller's later cases still run, and it keeps the loop from indexing
// past the end of want.
void ExpectCells(std::string_view text, const std::vector<Want>& want, const std::string& label) {
  const auto got = TableRecognizer().Recognize(Scan(text));
  ASSERT_EQ(got.size(), want.size()) << label;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Text, want[i].text) << label;
    // Start and End are byte offsets into the whole text and must cut out exactly the reported
    // text. A quoted cell thus has to report the offsets inside its quotes, not those of the raw
    // cell.
    EXPECT_EQ(text.substr(got[i].Start, got[i].End - got[i].Start), got[i].Text) << label;
    EXPECT_EQ(got[i].Type, want[i].type) << label << " " << got[i].Text;
    EXPECT_EQ(got[i].Source, want[i].source) << label << " " << got[i].Text;
    EXPECT_DOUBLE_EQ(got[i].Score, want[i].score) << label << " " << got[i].Text;
  }
}

// The same three findings are expected from each layout of the same row, so a change of delimiter,
// line ending or quoting may not alter text, type, source or score.
const std::vector<Want> kAna = {{"Ana García", "NAME", "table:name"},
                                {"12345678Z", "ID", "table:id"},
                                {"600 123 456", "PHONE", "table:phone"}};

TEST(TableRecognizer, CellsOfDelimitedTables) {
  ExpectCells("Nombre\tDNI\tTeléfono\nAna García\t12345678Z\t600 123 456\n", kAna, "tabs");
  ExpectCells("Nombre\tDNI\tTeléfono\r\nAna García\t12345678Z\t600 123 456\r\n", kAna, "CRLF");
  ExpectCells("Nombre;DNI;Teléfono\nAna García;12345678Z;600 123 456", kAna, "semicolons");
  ExpectCells(
      "| Nombre | DNI | Teléfono |\n|---|:---:|---|\n| Ana García | 12345678Z | 600 123 456 |",
      kAna, "Markdown: the rule is passed over, the outer empty cells have no kind");
  ExpectCells("Nombre,DNI,Teléfono\n\"Ana García\",\"12345678Z\",600 123 456\n", kAna, "quoted");
  // Cut at every comma, this header has four cells while the row has three, since the comma in the
  // quoted name does not cut. The two agree only once the comma followed by a blank is left inside
  // the header cell.
  ExpectCells("Apellidos, Nombre,DNI,Teléfono\n\"García, Ana\",12345678Z,600 123 456\n",
              {{"García, Ana", "NAME", "table:name"},
               {"12345678Z", "ID", "table:id"},
               {"600 123 456", "PHONE", "table:phone"}},
              "comma header cut again only at commas without a blank");
  // The finding keeps the doubled quotes as they stand in the text. Reducing them to single ones
  // would break the match between Text and its offsets.
  ExpectCells("Nombre,DNI,Teléfono\n\"Ana \"\"la Roja\"\" García\",12345678Z,600 123 456\n",
              {{"Ana \"\"la Roja\"\" García", "NAME", "table:name"},
               {"12345678Z", "ID", "table:id"},
               {"600 123 456", "PHONE", "table:phone"}},
              "doubled quotes inside a quoted cell");
  // The open quote runs to the end of the line, so the row is one cell against the header's three
  // and gives nothing.
  ExpectCells("Nombre,DNI,Teléfono\n\"Ana García,12345678Z,600 123 456\n", {},
              "an unbalanced quote swallows the row");
}

TEST(TableRecognizer, HeadersThatMakeNoTable) {
  ExpectCells("intro\nNombre\tDNI\tTeléfono", {}, "header on the last line");
  ExpectCells("Nombre\tDNI\tTeléfono\n", {}, "header with only a line feed after it");
  // Referencia and Código are both of kind ref, and ref columns alone do not make a table, so even
  // AB-1234 is left alone.
  ExpectCells("Referencia\tCódigo\tTotal\nAB-1234\tX-999\t12", {}, "only ref columns");
  // The IBAN column has no kind of its own and ES91 gives no finding, yet its presence is enough
  // for the ref column to count, at the lower score of 0.5.
  ExpectCells("Referencia\tIBAN\tTotal\nAB-1234\tES91\t12", {{"AB-1234", "ID", "table:ref", 0.5}},
              "ref with an IBAN column");
  // A colon may end a header cell, but text behind it marks the line as data with a label, not as
  // a header.
  ExpectCells("Nombre\tTeléfono: 600 123\tDNI\nAna\t600 123 456\t12345678Z", {},
              "text after a colon");
  ExpectCells("Nombre\tDNI\tContacto ana@example.org\nAna\t12345678Z\tx", {}, "at sign");
  // The last cell is 51 bytes long, over the limit of 40 for a header cell.
  ExpectCells("Nombre\tDNI\tUn encabezado larguísimo de más de cuarenta bytes\nAna\t1234Z\tx", {},
              "long header cell");
  // One cell with a digit is allowed in a header, two are not: here both Nombre 1 and DNI 2 hold
  // one.
  ExpectCells("Nombre 1\tDNI 2\tTeléfono\nAna\t12345678Z\t600 123 456", {},
              "two cells with digits");
  // The added blanks are trimmed from the last cell, so no cell is over 40 bytes. The line itself
  // has 620, and it is the limit on the line that refuses it.
  const std::string longLine = "Nombre\tDNI\tTeléfono" + std::string(600, ' ');
  ExpectCells(longLine + "\nAna\t12345678Z\t600 123 456", {}, "line over 600 bytes");
}

TEST(TableRecognizer, RowsThatDoNotFit) {
  // The row with four cells does not fit three columns and is skipped whole. The table stays open,
  // so the row after it is still read.
  ExpectCells(
      "Nombre\tDNI\tTeléfono\nAna\t1234567A\t600 123 456\nBad\trow\twith\tfour\n"
      "Luis\t7654321B\t600 654 321\n",
      {{"Ana", "NAME", "table:name"},
       {"1234567A", "ID", "table:id"},
       {"600 123 456", "PHONE", "table:phone"},
       {"Luis", "NAME", "table:name"},
       {"7654321B", "ID", "table:id"},
       {"600 654 321", "PHONE", "table:phone"}},
      "one bad row is passed over");
  // The Luis row would fit the columns, but the table is over by then. It cannot start a new one
  // either, as two of its cells hold digits.
  ExpectCells(
      "Nombre\tDNI\tTeléfono\nAna\t1234567A\t600 123 456\nbad\nworse\nLuis\t7654321B\t600 654 "
      "321\n",
      {{"Ana", "NAME", "table:name"},
       {"1234567A", "ID", "table:id"},
       {"600 123 456", "PHONE", "table:phone"}},
      "two bad rows end the table");
  ExpectCells(
      "Nombre\tDNI\tTeléfono\nAna\t1234567A\t600 123 456\n\nSee below.\nCiudad\tNombre\tTeléfono\n"
      "madrid\tLuis\t600\nMadrid\tana@x.org\t+34 (600) 654-321\n",
      {{"Ana", "NAME", "table:name"},
       {"1234567A", "ID", "table:id"},
       {"600 123 456", "PHONE", "table:phone"},
       {"Luis", "NAME", "table:name"},
       {"Madrid", "ADDRESS", "table:city"},
       {"+34 (600) 654-321", "PHONE", "table:phone"}},
      "a second table after the first ends");
}

TEST(TableRecognizer, BirthDateColumns) {
  // 31/02/1985 has the shape of a date but is no day of the calendar. A cell that fails its test
  // costs only its own finding: Luis and Bilbao are still reported, and the row does not count as
  // one that does not fit.
  ExpectCells(
      "Nombre|Fecha de nacimiento|Ciudad\nAna|12/03/1985|Sevilla\nLuis|31/02/1985|Bilbao\n"
      "Eva|nacida el 12/03/1985|Lugo\n",
      {{"Ana", "NAME", "table:name"},
       {"12/03/1985", "DOB", "table:dob", 0.85},
       {"Sevilla", "ADDRESS", "table:city"},
       {"Luis", "NAME", "table:name"},
       {"Bilbao", "ADDRESS", "table:city"},
       {"Eva", "NAME", "table:name"},
       {"Lugo", "ADDRESS", "table:city"}},
      "invalid dates and text around the date give nothing");
}

TEST(TableColumns, KindsFromHeaderWords) {
  // Kinds are looked up in the normalised header, where marks become blanks. C.P. reads as "c p"
  // and matches as a phrase of whole words, while "Abc P" becomes "abc p", which holds the same
  // letters but starts inside a word and so has no kind. A word such as producto or user takes the
  // name kind away again.
  const std::pair<const char*, const char*> cases[] = {
      {"Nombre", "name"},
      {"Apellidos", "name"},
      {"Product name", ""},
      {"Nombre del producto", ""},
      {"User name", ""},
      {"Company name", ""},
      {"Teléfono móvil:", "phone"},
      {"Straße / Nr.", "address"},
      {"Lieferadresse", "address"},
      {"Hauptstrasse", "address"},
      {"Fecha de nacimiento", "dob"},
      {"Date of birth", "dob"},
      {"Né(e) le", "dob"},
      {"C.P.", "postcode"},
      {"CP", "postcode"},
      {"PLZ", "postcode"},
      {"Código postal", "postcode"},
      {"Kd.-Nr.", "id"},
      {"Nº SS", "id"},
      {"ID number", "id"},
      {"ID", ""},
      {"Código", "ref"},
      {"Sort code", "account"},
      {"IBAN", ""},
      {"Ciudad", "city"},
      {"Sel", "phone"},
      {"Zona C.P.", "postcode"},  // phrases as whole words, at the end,
      {"Tax ID 2", "id"},         // in the middle,
      {"C.Px", ""},               // not inside a word
      {"Abc P", ""},
      {"", ""},
      {" -- ", ""},
  };
  for (const auto& [header, kind] : cases) EXPECT_EQ(columnKind(header), kind) << header;
  // Accents are folded off, ß becomes ss, a run of marks and blanks shrinks to one blank, and none
  // is left at either end.
  EXPECT_EQ(normHeader("Teléfono móvil:"), "telefono movil");
  EXPECT_EQ(normHeader("Straße / Nr."), "strasse nr");
  EXPECT_EQ(normHeader("Nº"), "n");
}

TEST(TableColumns, CellTests) {
  struct Case {
    const char* kind;
    const char* cell;
    const char* type;  // empty for no finding
  };
  // Pairs that sit on either side of a limit: AB-12 has too few digits for a ref and AB-123 has
  // enough. Letters refuse a phone but not an account, which needs enough digits instead. Łódź
  // gives nothing although Ávila passes, so a capital beyond ASCII is not in itself enough for a
  // city. A kind the function does not know gives no finding.
  const Case cases[] = {
      {"id", "X1234", "ID"},
      {"id", "ABCD", ""},
      {"id", "a@1234", ""},
      {"ref", "AB-12", ""},
      {"ref", "AB-123", "ID"},
      {"city", "madrid", ""},
      {"city", "Madrid", "ADDRESS"},
      {"city", "Ávila", "ADDRESS"},
      {"city", "Łódź", ""},
      {"name", "Ana/Luis", ""},
      {"name", "-", ""},
      {"name", "—", ""},
      {"name", "Ana María", "NAME"},
      {"phone", "600-123", ""},
      {"phone", "+34 600 123 456", "PHONE"},
      {"phone", "600 123 456 ext", ""},
      {"account", "0049 1500 x12", "ACCOUNT"},
      {"account", "AB 123", ""},
      {"address", "Calle Mayor 5", "ADDRESS"},
      {"address", "Mayor", ""},
      {"postcode", "28013", "ADDRESS"},
      {"postcode", "SW1A 1AA", ""},
      {"postcode", "1234-567", "ADDRESS"},
      {"other", "x", ""},
  };
  for (const auto& c : cases) {
    const auto got = cellFinding(c.kind, c.cell);
    // No finding reads as the empty type, so one comparison covers both outcomes.
    EXPECT_EQ(got ? std::string(got->type) : std::string(), c.type) << c.kind << " " << c.cell;
  }
}

// Each ASCII byte counts as ICU reads it: a letter or digit stays in a
// header, white space parts a cell's fields, a digit or letter counts.
TEST(TableColumns, AsciiReadsAsICUDoes) {
  // Below 0x80 a byte is its own code point, so it can be handed to ICU as it is. The zero byte is
  // left out.
  for (int b = 1; b < 0x80; ++b) {
    const char c = static_cast<char>(b);
    const bool alnum = u_isalpha(b) || u_isdigit(b);
    const char folded = static_cast<char>(u_tolower(b));
    // The byte stands between ab and cd: Q must give "abqcd", while a hyphen must give "ab cd".
    EXPECT_EQ(normHeader(std::string("ab") + c + "cd"),
              alnum ? std::string("ab") + folded + "cd" : "ab cd")
        << b;
    // White space in place of c makes seven fields, too many for a name, where any other byte
    // leaves one long word. A digit appears six times, which also refuses the cell.
    std::string cell = "Ab";
    for (int k = 0; k < 6; ++k) cell += std::string(1, c) + "Cd";
    const bool name = !u_isUWhiteSpace(b) && !u_isdigit(b) && c != '@' && c != '/';
    const auto got = cellFinding("name", cell);
    EXPECT_EQ(got.has_value(), name) << b;
  }
}

// The quick header test as a walk over every byte.
bool MayBeHeaderByBytes(std::string_view line, char delimiter) {
  // Counting starts at one because n delimiters cut a line into n + 1 pieces.
  size_t pieces = 1;
  size_t first = line.size();  // the piece's first byte that is no blank, or none
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // The delimiter is asked for before blanks, so a tab that cuts cells is not passed over as
    // white space.
    if (c == delimiter) {
      ++pieces;
      first = line.size();
    } else if (c == '@') {
      return false;
    } else if (!isSpace(c)) {
      if (first == line.size()) first = i;
      // Runs only on bytes that are no blank, so blanks at the end of a piece do not count towards
      // its length. A distance of 40 from the first such byte means 41 bytes, one more than
      // headerRow takes.
      if (i - first >= 40) return false;
    }
  }
  // Two delimiters at least, as headerRow asks for three cells.
  return pieces >= 3;
}

// A line that reads as a header row also passes the quick test, on random
// lines of short and long cells, quotes, blanks and "@", for each delimiter;
// the test answers as a walk over every byte does.
TEST(TableColumns, HeaderRowsPassTheQuickTest) {
  // The run of 38 letters sits just under the limit of 40 bytes: with "12" behind it a cell is
  // exactly 40 and passes, with "DNI" it is 41 and fails.
  const std::vector<std::string> pieces = {"Nombre",
                                           "DNI",
                                           " ",
                                           "  ",
                                           "\"",
                                           "\"\"",
                                           "@",
                                           "x",
                                           "12",
                                           "\t",
                                           "\r",
                                           ",",
                                           ";",
                                           "|",
                                           "a b",
                                           "Teléfono móvil",
                                           std::string(38, 'w')};
  std::mt19937 rng(21);
  size_t headers = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    for (size_t n = rng() % 16; n > 0; --n) line += pieces[rng() % pieces.size()];
    for (char d : {',', ';', '|', '\t'}) {
      ASSERT_EQ(mayBeHeader(line, 0, line.size(), d), MayBeHeaderByBytes(line, d))
          << d << " " << line;
      // The rule goes one way only. The quick test may let through a line that is no header, such
      // as 12|12|x with two cells of digits, but if it refused a real header the table below would
      // be lost.
      if (!headerRow(line, splitCells(line, 0, line.size(), d))) continue;
      ++headers;
      ASSERT_TRUE(mayBeHeader(line, 0, line.size(), d)) << d << " " << line;
    }
  }
  // Guards against a run in which hardly any line was a header and the check above had nothing to
  // test.
  EXPECT_GT(headers, 100u);
}

TEST(TableColumns, SplittingAndTrimming) {
  using Cells = std::vector<Cell>;
  // An empty range is one empty cell, not an empty list.
  EXPECT_EQ(splitCells("", 0, 0, ','), (Cells{{0, 0}}));
  // The comma at offset 4 lies inside quotes and does not cut. The cell keeps its quotes, bytes 2
  // to 7, and leaves them to trimCell.
  EXPECT_EQ(splitCells("a,\"b,c\",d", 0, 9, ','), (Cells{{0, 1}, {2, 7}, {8, 9}}));
  EXPECT_EQ(splitCells("a|\"b|c\"", 0, 7, '|'), (Cells{{0, 1}, {2, 4}, {5, 7}}));  // no quoting
  // A quote opens only at the start of a cell. Here x stands before it, so the comma at offset 3
  // cuts as usual.
  EXPECT_EQ(splitCells("x\"a,b\",c", 0, 8, ','), (Cells{{0, 3}, {4, 6}, {7, 8}}));
  // Blanks and the carriage return go first, then one pair of quotes, leaving bytes 2 to 4. A
  // single quote is no pair and stays, as the next line shows.
  EXPECT_EQ(trimCell(" \"ab\"\r", 0, 6), (Cell{2, 4}));
  EXPECT_EQ(trimCell("\"", 0, 1), (Cell{0, 1}));
  // A delimiter has to occur twice, enough for three cells. When several do, the order is tab,
  // bar, semicolon, comma, whichever is more frequent.
  EXPECT_EQ(rowDelimiter("a;b|c|d"), '|');
  EXPECT_EQ(rowDelimiter("a,b"), 0);
  EXPECT_EQ(rowDelimiter("a;b;c\td\te"), '\t');
  EXPECT_EQ(rowDelimiter("a;b;c,d,e"), ';');
  EXPECT_EQ(rowDelimiter("a|b,c,d"), ',');
  // Against a plain count of each delimiter, on random lines of every length
  // around the limits, delimiters at any offset of an eight-byte block: dense
  // lines, and lines with a few delimiters among blocks that have none.
  const std::string bytes = "ab \t|;,\xC3\xA9\n\x89\x7C";
  // 0x89 is the tab's 0x09 with the high bit set. A block comparison that lost that bit would
  // count it as a tab.
  const std::string others = "ab \xC3\xA9\n\x89", delimiters = "\t|;,";
  std::mt19937 rng(7);
  for (int round = 0; round < 40000; ++round) {
    std::string line(rng() % 610, 'x');
    if (round % 2 == 0) {
      // About half the bytes are drawn from the first two letters alone, which leaves gaps between
      // the delimiters.
      for (char& c : line) c = bytes[rng() % (rng() % 2 ? bytes.size() : 2)];
    } else {
      for (char& c : line) c = others[rng() % others.size()];
      for (size_t k = rng() % 6; k > 0 && !line.empty(); --k) {
        // A later delimiter may land on an earlier one, so the number placed is not known here and
        // the expected answer is counted afresh below.
        line[rng() % line.size()] = delimiters[rng() % delimiters.size()];
      }
    }
    const auto count = [&](char d) { return std::count(line.begin(), line.end(), d); };
    // The limits themselves are allowed: 5 bytes is the shortest line with three cells of one
    // byte, such as a,b,c, and 600 is the longest taken.
    const char plain = line.size() < 5 || line.size() > 600 ? 0
                       : count('\t') >= 2                   ? '\t'
                       : count('|') >= 2                    ? '|'
                       : count(';') >= 2                    ? ';'
                       : count(',') >= 2                    ? ','
                                                            : 0;
    ASSERT_EQ(rowDelimiter(line), plain) << line;
  }
  EXPECT_TRUE(separatorRow(" |---|:---:| "));
  EXPECT_TRUE(separatorRow("+===+---+"));
  EXPECT_FALSE(separatorRow("|===|"));
  EXPECT_FALSE(separatorRow("--"));
}

// splitCells as a walk over every byte.
std::vector<Cell> SplitCellsByBytes(std::string_view text, size_t start, size_t end, char d) {
  std::vector<Cell> out;
  // Quotes have a meaning only for comma and semicolon. With a tab or a bar they are ordinary
  // bytes.
  const bool quoting = d == ',' || d == ';';
  size_t from = start;
  bool blankSoFar = true;
  for (size_t i = start; i < end; ++i) {
    const char c = text[i];
    if (c == d) {
      out.emplace_back(from, i);
      from = i + 1;
      blankSoFar = true;
      continue;
    }
    if (quoting && c == '"' && blankSoFar) {
      // Moves the outer index along. It stops on the closing quote, which the outer loop then
      // steps over, or reaches end if the quote is never closed, so that the rest of the range
      // becomes one cell.
      for (++i; i < end; ++i) {
        if (text[i] != '"') continue;
        // Two quotes in a row stand for one inside the cell, so both are skipped and the cell
        // stays open.
        if (i + 1 < end && text[i + 1] == '"') {
          ++i;
          continue;
        }
        break;
      }
      // After the closing quote the cell is no longer blank, so a second quote in the same cell
      // does not open again and a comma after it cuts.
      blankSoFar = false;
      continue;
    }
    if (!isSpace(c)) blankSoFar = false;
  }
  // The last cell has no delimiter behind it. It is added even when empty, so "a," gives two
  // cells.
  out.emplace_back(from, end);
  return out;
}

// headerRow with every cell's letters and digits read by ICU.
bool HeaderRowByICU(std::string_view text, const std::vector<Cell>& cells) {
  if (cells.size() < 3) return false;
  int withDigit = 0, withLetter = 0;
  for (const auto& [s, e] : cells) {
    std::string_view cell = text.substr(s, e - s);
    while (!cell.empty() && isSpace(cell.front())) cell.remove_prefix(1);
    while (!cell.empty() && isSpace(cell.back())) cell.remove_suffix(1);
    if (cell.size() > 40 || cell.find('@') != std::string_view::npos) return false;
    // Only what follows the first colon matters: "Tel:" and "Tel: " pass, "Tel: 600" makes the
    // line no header.
    if (const size_t colon = cell.find(':');
        colon != std::string_view::npos &&
        cell.find_first_not_of(" \t\n\v\f\r", colon + 1) != std::string_view::npos) {
      return false;
    }
    bool digit = false, letter = false;
    // The pieces include a lead byte without its continuation. The walk ends only because Decode
    // reports a length of at least one for such a byte too.
    for (size_t i = 0; i < cell.size();) {
      const auto r = base::utf8::Decode(cell, i);
      // ICU counts digits of every script, so "٣" is a digit here and 名 below is a letter.
      digit = digit || u_isdigit(r.cp);
      letter = letter || u_isalpha(r.cp);
      i += r.len;
    }
    withDigit += digit;
    withLetter += letter;
  }
  return withDigit <= 1 && withLetter >= 2;
}

// Cells and header rows as the byte walks read them, on random lines of
// quotes (doubled, unclosed, after blanks or text), blanks, digits, letters
// beyond ASCII, colons and every delimiter, across the sixteen-byte blocks.
TEST(TableColumns, CellsAndHeadersReadAsByteWalks) {
  const std::vector<std::string> pieces = {"\"",  "\"\"", " ",  "\t", "\r", ",",
                                           ";",   "|",    "Ab", "7",  ":",  ": x",
                                           "é",   "\xC3", "٣",  "名", "@",  std::string(17, 'w'),
                                           "\" ,"};
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    // The brackets let the range begin and end inside the string. When start is 1, a quote right
    // after "<" opens a cell; when it is 0, the bracket comes first and the quote is plain text.
    // Offsets must count from the start of the string in both cases.
    std::string line = "<";
    for (size_t n = rng() % 24; n > 0; --n) line += pieces[rng() % pieces.size()];
    line += ">";
    const size_t start = rng() % 2, end = line.size() - rng() % 2;
    for (char d : {',', ';', '|', '\t'}) {
      const std::vector<Cell> cells = splitCells(line, start, end, d);
      ASSERT_EQ(cells, SplitCellsByBytes(line, start, end, d)) << d << " " << line;
      ASSERT_EQ(headerRow(line, cells), HeaderRowByICU(line, cells)) << d << " " << line;
    }
  }
}

// A line read with its delimiter in one pass ends where lineEnd ends it and
// has rowDelimiter's delimiter: random texts of lines of every length around
// the limits and the sixteen-byte blocks, line feeds at any offset.
TEST(TableColumns, DelimitedLineReadsAsLineEndAndRowDelimiter) {
  const std::string bytes = "ab \t|;,\xC3\xA9\n";
  std::mt19937 rng(5);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const size_t len = rng() % 700;
    while (text.size() < len) {
      std::string line(rng() % 2 ? rng() % 40 : rng() % 640, 'x');
      // The line feed is the last byte of the set. Three draws in four leave it out, so lines stay
      // long enough to reach the limits but are still broken at odd places.
      for (char& c : line) c = bytes[rng() % (rng() % 4 ? bytes.size() - 1 : bytes.size())];
      text += line + "\n";
    }
    // Half the texts lose the final line feed, so the last line ends at the end of the text.
    if (rng() % 2 && !text.empty()) text.pop_back();
    // Steps of one to seven bytes start the reading in the middle of lines and of characters, not
    // just where a line begins.
    for (size_t from = 0; from < text.size(); from += rng() % 7 + 1) {
      const size_t end = lineEnd(text, from);
      const DelimitedLine got = delimitedLine(text, from);
      ASSERT_EQ(got.end, end) << from << " " << ::testing::PrintToString(text);
      ASSERT_EQ(got.delimiter, rowDelimiter(std::string_view(text).substr(from, end - from)))
          << from << " " << ::testing::PrintToString(text);
    }
  }
}

// Each line with a delimiter, as start, end and delimiter, from delimitedLine
// asked of every line in turn.
std::vector<std::tuple<size_t, size_t, char>> DelimitedLinesOneByOne(std::string_view text) {
  std::vector<std::tuple<size_t, size_t, char>> out;
  for (size_t p = 0; p < text.size();) {
    const DelimitedLine line = delimitedLine(text, p);
    if (line.delimiter != 0) out.emplace_back(p, line.end, line.delimiter);
    // Steps over the line feed. After a last line without one, p is one past the size, which the
    // loop condition takes as the end.
    p = line.end + 1;
  }
  return out;
}

// The lines nextDelimitedLine finds are those of a walk line by line: random
// texts of short and long lines around the limits of 5 and 600 bytes and
// the sixteen-byte blocks, with no, one, two or many delimiter bytes of one
// kind or mixed kinds, and line feeds at any offset.
TEST(TableColumns, NextDelimitedLineFindsTheLinesOfAWalkLineByLine) {
  const std::string plain = "ab \r\xC3\xA9", delimiters = "\t|;,";
  std::mt19937 rng(13);
  size_t found = 0;
  for (int round = 0; round < 6000; ++round) {
    std::string text;
    for (size_t lines = rng() % 12; lines > 0; --lines) {
      // Four classes of length: a few bytes around the lower limit of 5, short lines, 595 to 604
      // around the upper limit, and anything up to 699.
      const size_t sizes[] = {rng() % 8, rng() % 40, 595 + rng() % 10, rng() % 700};
      std::string line(sizes[rng() % 4], 'x');
      for (char& c : line) c = plain[rng() % plain.size()];
      // Two lines in three get at most three delimiters, close to the two that are needed. The
      // others get up to 39.
      const size_t marks = rng() % 3 == 0 ? rng() % 40 : rng() % 4;
      const char one = delimiters[rng() % delimiters.size()];
      for (size_t k = marks; k > 0 && !line.empty(); --k) {
        // Half of them repeat one kind, so that it can reach two. The rest are mixed, which also
        // gives lines with several delimiters but no kind twice.
        line[rng() % line.size()] = rng() % 2 ? one : delimiters[rng() % delimiters.size()];
      }
      text += line + "\n";
    }
    if (rng() % 2 && !text.empty()) text.pop_back();
    std::vector<std::tuple<size_t, size_t, char>> got;
    for (size_t p = 0;;) {
      const DelimitedRow row = nextDelimitedLine(text, p);
      // A start at or past the end of the text means that no delimited line is left.
      if (row.start >= text.size()) break;
      got.emplace_back(row.start, row.line.end, row.line.delimiter);
      // May be one past the size when the last line has no line feed, so nextDelimitedLine has to
      // accept such a position.
      p = row.line.end + 1;
    }
    ASSERT_EQ(got, DelimitedLinesOneByOne(text)) << ::testing::PrintToString(text);
    found += got.size();
  }
  EXPECT_GT(found, 3000u);  // the texts hold such lines often
}

}  // namespace
}  // namespace velisk::lite
