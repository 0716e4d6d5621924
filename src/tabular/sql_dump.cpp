/*
 * Reads an SQL dump into a Doc: one sheet for each table that has rows, plus a sheet "(sql)" for
 * texts found in comments and in literals that are not plain cells. looksMySQL settles the dialect
 * first, because it decides whether a backslash escapes inside quotes. sqlParser::scan then moves
 * one shared cursor through the input, trying a specific parser per statement and falling back to
 * genericStatement after a rollback. Cells and loose texts carry byte spans that tie them to the
 * input. build moves the collected data out, so it runs once, after scan.
 */
#include "tabular/sql_dump.h"

#include <algorithm>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "base/file.h"

namespace velisk::tabular {
namespace {

bool isSQLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isHexByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Bytes outside a to z pass unchanged, so UTF-8 sequences stay intact.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// ASCII case-insensitive equality.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

std::string UpperText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Upper(c);
  return out;
}
std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Checks the characters, not the form of a number: "-1.5e3" passes, and so do "2024-01-05" and
// "1+1". Blanks and the empty text do not.
bool looksNumericSQL(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) {
      return false;
    }
  }
  return true;
}

char unescapeSQLByte(char c) {
  switch (c) {
    case '0':
      return '\0';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      // An escaped quote or backslash stands for itself, and so does each letter not listed above.
      return c;
  }
}

// ^[A-Za-z0-9+/=\r\n]+$
bool Base64Like(std::string_view s) {
  for (char c : s) {
    if (!(isWordByte(c) && c != '_') && c != '+' && c != '/' && c != '=' && c != '\r' &&
        c != '\n') {
      return false;
    }
  }
  return !s.empty();
}

// 's' or 'b' for the decoded text of a literal or COPY field.
char classifySQLString(std::string_view s) {
  // Length is tested first, so a text over 2048 bytes is 'b' whatever it contains.
  if (s.size() > 2048) return 'b';
  bool hex_escape = s.size() >= 2 && s[0] == '\\' && s[1] == 'x';
  // The limit counts the "\x" itself: "\x4142" has 6 bytes and stays text, while 17 bytes or more
  // count as binary.
  if (hex_escape) return s.size() > 16 ? 'b' : 's';
  // Short words also consist of base64 characters, so the pattern counts only beyond 256 bytes.
  if (s.size() > 256 && Base64Like(s)) return 'b';
  if (s.starts_with("data:")) {
    size_t at = s.find(";base64,");
    // The marker must begin within the first 64 bytes. In "data:image/png;base64,..." it begins at
    // 14, which gives 'b'.
    if (at != std::string_view::npos && at < 64) return 'b';
  }
  return 's';
}

std::string decodeCopyField(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // A backslash that ends the field has no partner and is kept as it is. A doubled one becomes
    // single, so the field "\\x4142" decodes to "\x4142", the form classifySQLString looks for.
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      out.push_back(unescapeSQLByte(raw[++i]));
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

// Skips a quoted literal starting at the quote at i; returns the index after
// its closing quote, or none when it is unterminated. With escapes, a
// backslash takes the next byte along.
std::optional<size_t> SkipLiteral(std::string_view in, size_t i, bool escapes) {
  for (size_t j = i + 1; j < in.size(); ++j) {
    char c = in[j];
    // Has to come before the quote test, or the quote in \' would end the literal when escapes are
    // on.
    if (escapes && c == '\\' && j + 1 < in.size()) {
      ++j;
    } else if (c == '\'') {
      // Two quotes in a row are one quote inside the literal: 'it''s' ends at its last quote.
      if (j + 1 < in.size() && in[j + 1] == '\'') {
        ++j;
      } else {
        return j + 1;
      }
    }
  }
  return std::nullopt;
}

// ---- Dialect.

struct Evidence {
  char header = 0;  // 'm' or 'p': the first dump header comment
  bool pg_statement = false;
  bool mysql_sign = false;
};

// Takes the comment text without its marker. The first header found stays, so a later comment that
// mentions another product changes nothing.
void CommentEvidence(std::string_view text, Evidence& ev) {
  while (!text.empty() && isSQLSpace(text.front())) text.remove_prefix(1);
  if (ev.header != 0) return;
  if (text.starts_with("MySQL dump") || text.starts_with("MariaDB dump")) ev.header = 'm';
  if (text.starts_with("PostgreSQL database dump")) ev.header = 'p';
}

// Steps over comments, quoted text and dollar-quoted bodies, so words inside them are not taken
// for statements. How far a quote reaches depends on the dialect still to be found, which is why
// the caller chooses the lexing and runs both.
Evidence ScanEvidence(std::string_view in, bool mysql_lexing) {
  Evidence ev;
  std::string prev;
  size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    if (isSQLSpace(c)) {
      ++i;
    } else if (in.substr(i).starts_with("--") || (mysql_lexing && c == '#')) {
      size_t lf = in.find('\n', i);
      if (lf == std::string_view::npos) lf = in.size();
      CommentEvidence(in.substr(i + (c == '#' ? 1 : 2), lf - i - (c == '#' ? 1 : 2)), ev);
      i = lf;
    } else if (in.substr(i).starts_with("/*")) {
      if (i + 2 < in.size() && in[i + 2] == '!') ev.mysql_sign = true;
      size_t close = in.find("*/", i + 2);
      i = close == std::string_view::npos ? in.size() : close + 2;
    } else if (c == '\'') {
      // The E counts as a prefix only when it stands alone; in NAME'x' it is the end of a longer
      // word.
      bool e_prefix =
          i > 0 && (in[i - 1] == 'E' || in[i - 1] == 'e') && (i < 2 || !isWordByte(in[i - 2]));
      auto end = SkipLiteral(in, i, mysql_lexing || e_prefix);
      i = end ? *end : in.size();
    } else if (c == '"' || c == '`') {
      if (c == '`') ev.mysql_sign = true;
      size_t close = in.find(c, i + 1);
      i = close == std::string_view::npos ? in.size() : close + 1;
    } else if (c == '$' && !mysql_lexing) {
      size_t j = i + 1;
      while (j < in.size() && isWordByte(in[j])) ++j;
      // Accepts $$ and $body$ as opening tags. A tag cannot start with a digit, so the parameter
      // in $1$ is not mistaken for one.
      if (j < in.size() && in[j] == '$' && !(j > i + 1 && in[i + 1] >= '0' && in[i + 1] <= '9')) {
        std::string_view tag = in.substr(i, j - i + 1);
        size_t close = in.find(tag, j + 1);
        i = close == std::string_view::npos ? in.size() : close + tag.size();
      } else {
        ++i;
      }
    } else if (isWordByte(c)) {
      size_t j = i;
      while (j < in.size() && isWordByte(in[j])) ++j;
      std::string word = UpperText(in.substr(i, j - i));
      // A column may be called engine, so the word counts only when "=" follows, as in
      // ENGINE=InnoDB.
      if (word == "ENGINE") {
        size_t k = j;
        while (k < in.size() && isSQLSpace(in[k])) ++k;
        if (k < in.size() && in[k] == '=') ev.mysql_sign = true;
      }
      if ((prev == "FROM" && word == "STDIN") ||
          (prev == "SET" && word == "STANDARD_CONFORMING_STRINGS")) {
        ev.pg_statement = true;
      }
      prev = std::move(word);
      i = j;
    } else {
      // The last word of one statement must not pair with the first word of the next.
      if (c == ';') prev.clear();
      ++i;
    }
  }
  return ev;
}

// ---- The scanner.

struct sqlTable {
  std::string Name;
  std::vector<std::string> Columns;
  // First word of each declared type in lower case, such as "decimal"; types is parsed from the
  // full declaration.
  std::vector<std::string> colTypes;
  std::vector<Row> Rows;
  // Spans[r][c] belongs to Rows[r][c]. Code that adds, drops or widens rows has to treat both the
  // same way.
  std::vector<std::vector<sqlSpan>> Spans;
  std::vector<SQLType> types;  // aligned with colTypes
};

// A text that is not a table cell, with its place in the input. Its position in loose_ later
// becomes its row in the "(sql)" sheet.
struct sqlLoose {
  std::string text;
  sqlSpan span;
};

// Holds the cursor and everything gathered so far. The parsers that return bool may stop anywhere
// and leave partial results when they fail; statement() is the one place that puts things back.
// The input is held as a view, so its bytes must outlive the parser.
class sqlParser {
 public:
  sqlParser(std::string_view in, bool mysql) : in_(in), mysql_(mysql) {}

  void scan();
  Doc build();
  // The offset of the first string literal or quoted name that the input
  // ends inside: nothing after it could be read.
  std::optional<size_t> unclosed() const { return unclosed_; }

 private:
  // What a statement changed, so that a failed specific parser can be undone.
  struct Mark {
    // Lengths of loose_ and tables_ when the statement began; rollback cuts both back to them.
    size_t loose = 0;
    size_t tables = 0;
    int64_t table = -1;  // an existing table the statement touched
    // This and the two flags describe the touched table before the change and mean nothing while
    // table is -1.
    size_t rows = 0;
    bool had_columns = false;
    bool had_types = false;
  };

  bool AtEnd() const { return pos_ >= in_.size(); }
  bool Starts(std::string_view s) const { return in_.substr(pos_).starts_with(s); }

  void skipSpace();
  void lineComment(size_t marker);
  void blockComment();
  void trimmedLoose(size_t start, size_t end, bool block);
  void statement();
  void genericStatement();
  bool parseInsert();
  bool parseCreate();
  bool parseCopy();
  bool expectWord(std::string_view w);
  std::string readWord();
  std::optional<std::string> readIdent();
  std::optional<std::vector<std::string>> readIdentList();
  bool readTarget(std::string& name, std::vector<std::string>& list);
  struct Literal {
    std::string text;
    size_t end;
  };
  std::optional<Literal> readString(size_t at, bool e_prefix);
  bool readTuple(Row& cells, std::vector<sqlSpan>& spans);
  bool readValue(std::string& cell, sqlSpan& span);
  void addLooseLiteral(size_t start, size_t end, std::string text);
  bool skipDollarQuoted();
  sqlTable& table(const std::string& name);
  void addRow(sqlTable& t, const std::vector<std::string>& list, Row& cells,
              std::vector<sqlSpan>& spans);
  void rollback(const Mark& m);

  std::string_view in_;
  size_t pos_ = 0;
  // Turns on backslash escapes in plain quotes; E'..' literals have them in either dialect.
  bool mysql_;
  std::vector<sqlTable> tables_;  // in order of first mention
  // Maps a name to its position in tables_. Positions stay valid when the vector grows, pointers
  // would not.
  std::map<std::string, size_t> index_;
  std::vector<sqlLoose> loose_;
  // Set only while statement() runs a specific parser, so that table() can note the state before a
  // change.
  Mark* mark_ = nullptr;
  std::optional<size_t> unclosed_;
};

// Narrows the range before the span is built, so the span covers exactly the stored text. A blank
// comment adds nothing.
void sqlParser::trimmedLoose(size_t start, size_t end, bool block) {
  while (start < end && (isSQLSpace(in_[start]) || in_[start] == '\f' || in_[start] == '\v'))
    ++start;
  while (end > start && (isSQLSpace(in_[end - 1]) || in_[end - 1] == '\f' || in_[end - 1] == '\v'))
    --end;
  if (start == end) return;
  sqlSpan s;
  s.Start = static_cast<int64_t>(start);
  s.End = static_cast<int64_t>(end);
  s.Kind = 's';
  // The text is stored byte for byte, with no quotes or escapes around it, unlike a literal.
  s.Raw = true;
  s.Block = block;
  loose_.push_back({std::string(in_.substr(start, end - start)), s});
}

void sqlParser::lineComment(size_t marker) {
  size_t start = pos_ + marker;
  size_t lf = in_.find('\n', start);
  if (lf == std::string_view::npos) lf = in_.size();
  // The cursor stops on the line feed, not after it; scan skips that as a blank.
  pos_ = lf;
  trimmedLoose(start, lf, false);
}

void sqlParser::blockComment() {
  size_t start = pos_ + 2;
  bool bang = start < in_.size() && in_[start] == '!';
  size_t close = in_.find("*/", start);
  size_t end = close == std::string_view::npos ? in_.size() : close;
  pos_ = close == std::string_view::npos ? in_.size() : close + 2;
  if (!bang) trimmedLoose(start, end, true);
}

void sqlParser::skipSpace() {
  while (!AtEnd()) {
    if (isSQLSpace(in_[pos_])) {
      ++pos_;
    } else if (Starts("--")) {
      size_t lf = in_.find('\n', pos_);
      pos_ = lf == std::string_view::npos ? in_.size() : lf;
    } else if (Starts("/*")) {
      // May add loose text even while a specific parser is running. That is why a Mark counts
      // loose_: after a rollback genericStatement meets the same comment again and would store it
      // twice.
      blockComment();
    } else {
      break;
    }
  }
}

std::string sqlParser::readWord() {
  size_t start = pos_;
  while (!AtEnd() && isWordByte(in_[pos_])) ++pos_;
  return std::string(in_.substr(start, pos_ - start));
}

// Compares a whole word, so INTO does not match INTOX. On a mismatch only blanks and comments have
// been passed, so callers can probe for optional words such as IGNORE or IF.
bool sqlParser::expectWord(std::string_view w) {
  skipSpace();
  size_t start = pos_;
  size_t end = start;
  while (end < in_.size() && isWordByte(in_[end])) ++end;
  if (!EqualFold(in_.substr(start, end - start), w)) return false;
  pos_ = end;
  return true;
}

// Joins dotted parts and drops their quotes, so `db`.`t` and db.t name the same table. A dot must
// be followed directly by the next part; otherwise there is no name.
std::optional<std::string> sqlParser::readIdent() {
  skipSpace();
  std::string out;
  for (;;) {
    if (AtEnd()) return std::nullopt;
    char c = in_[pos_];
    if (c == '"' || c == '`') {
      size_t close = in_.find(c, pos_ + 1);
      if (close == std::string_view::npos) return std::nullopt;
      out.append(in_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
    } else if (isWordByte(c)) {
      out += readWord();
    } else {
      return std::nullopt;
    }
    if (!AtEnd() && in_[pos_] == '.') {
      out.push_back('.');
      ++pos_;
      continue;
    }
    return out;
  }
}

std::optional<std::vector<std::string>> sqlParser::readIdentList() {
  skipSpace();
  if (AtEnd() || in_[pos_] != '(') return std::nullopt;
  ++pos_;
  std::vector<std::string> out;
  for (;;) {
    // An empty list "()" or an expression in place of a name fails here, which sends the statement
    // to genericStatement.
    auto id = readIdent();
    if (!id) return std::nullopt;
    out.push_back(std::move(*id));
    skipSpace();
    if (AtEnd()) return std::nullopt;
    if (in_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (in_[pos_] == ')') {
      ++pos_;
      return out;
    }
    return std::nullopt;
  }
}

// A table name and, when a "(" follows, its column list.
bool sqlParser::readTarget(std::string& name, std::vector<std::string>& list) {
  auto id = readIdent();
  if (!id) return false;
  name = std::move(*id);
  skipSpace();
  // An empty list tells addRow that the values follow the table's own column order.
  if (AtEnd() || in_[pos_] != '(') return true;
  auto l = readIdentList();
  if (!l) return false;
  list = std::move(*l);
  return true;
}

// Decodes the literal whose opening quote is at the given index and returns its text with the
// index after the closing quote, without moving the cursor. For 'a\'b', escapes give a'b up to the
// third quote; without them the literal ends at the second quote and holds a\.
std::optional<sqlParser::Literal> sqlParser::readString(size_t at, bool e_prefix) {
  bool escapes = mysql_ || e_prefix;
  std::string text;
  size_t j = at + 1;
  while (j < in_.size()) {
    // Copy the run up to the next quote (or backslash) at once.
    size_t stop = j;
    while (stop < in_.size() && in_[stop] != '\'' && !(escapes && in_[stop] == '\\')) ++stop;
    text.append(in_.data() + j, stop - j);
    j = stop;
    if (j >= in_.size()) break;
    // Reached only with escapes on, since the run above otherwise copies backslashes along.
    if (in_[j] == '\\') {
      if (j + 1 >= in_.size()) {
        text.push_back('\\');
        ++j;
        continue;
      }
      text.push_back(unescapeSQLByte(in_[j + 1]));
      j += 2;
      continue;
    }
    if (j + 1 < in_.size() && in_[j + 1] == '\'') {
      text.push_back('\'');
      j += 2;
      continue;
    }
    return Literal{std::move(text), j + 1};
  }
  return std::nullopt;
}

// The span covers the quotes and, for E or N, the prefix. Literals that look binary are not
// recorded.
void sqlParser::addLooseLiteral(size_t start, size_t end, std::string text) {
  if (classifySQLString(text) != 's') return;
  sqlSpan s;
  s.Start = static_cast<int64_t>(start);
  s.End = static_cast<int64_t>(end);
  s.Kind = 's';
  loose_.push_back({std::move(text), s});
}

// How a quote at i is prefixed: the first byte of the literal's span and
// whether escapes are on, or none when the literal is not text that can be
// rewritten (X'..', B'..', U&'..', _binary'..' and other prefixes).
struct QuoteStart {
  size_t span_start;
  bool e_prefix;
};
std::optional<QuoteStart> LiteralStart(std::string_view in, size_t i) {
  // With no word character or "&" directly before the quote, the literal is plain and its span
  // starts at the quote.
  if (i == 0 || !(isWordByte(in[i - 1]) || in[i - 1] == '&')) return QuoteStart{i, false};
  if (in[i - 1] == '&') return std::nullopt;
  size_t w = i;
  while (w > 0 && isWordByte(in[w - 1])) --w;
  std::string_view word = in.substr(w, i - w);
  // E and N become part of the span, so whatever replaces the span replaces the prefix too.
  if (word == "E" || word == "e") return QuoteStart{w, true};
  if (word == "N" || word == "n") return QuoteStart{w, false};
  if (word.starts_with('_') && word.size() > 1 && LowerAscii(word) != "_binary") {
    // The character-set introducer stays outside the span: in _utf8mb4'x' the span starts at the
    // quote.
    return QuoteStart{i, false};
  }
  return std::nullopt;
}

// Reads one value of a tuple and sets its span's kind: 's' text, 'b' binary, '0' NULL, 'n' number,
// 'f' other expression. Cells of kind 'b' and '0' are empty. Literal forms are tried first, and
// what remains is read as an expression up to the next separator.
bool sqlParser::readValue(std::string& cell, sqlSpan& span) {
  size_t p = pos_;
  if (AtEnd()) return false;
  char c = in_[p];
  char next = p + 1 < in_.size() ? in_[p + 1] : '\0';
  // Decoding starts at quote while the span may start earlier, at the prefix. In 'a'::text only
  // 'a' is consumed; readTuple then finds neither "," nor ")" and the whole statement goes to
  // genericStatement.
  auto literal = [&](size_t quote, size_t span_start, bool e_prefix) {
    auto lit = readString(quote, e_prefix);
    if (!lit) return false;
    span.Start = static_cast<int64_t>(span_start);
    span.End = static_cast<int64_t>(lit->end);
    span.Kind = classifySQLString(lit->text);
    cell = span.Kind == 's' ? std::move(lit->text) : std::string();
    pos_ = lit->end;
    return true;
  };
  if (c == '\'') return literal(p, p, false);
  if ((c == 'E' || c == 'e') && next == '\'') return literal(p + 1, p, true);
  if ((c == 'N' || c == 'n') && next == '\'') return literal(p + 1, p, false);
  if ((c == 'X' || c == 'x' || c == 'B' || c == 'b') && next == '\'') {
    // Hex and bit literals contain no escapes, so the next quote closes them. If there is none the
    // cursor reaches the end of input and readTuple fails.
    size_t close = in_.find('\'', p + 2);
    pos_ = close == std::string_view::npos ? in_.size() : close + 1;
    span = {static_cast<int64_t>(p), static_cast<int64_t>(pos_), 'b'};
    cell.clear();
    return true;
  }
  if (c == '0' && (next == 'x' || next == 'X')) {
    size_t j = p + 2;
    while (j < in_.size() && isHexByte(in_[j])) ++j;
    pos_ = j;
    span = {static_cast<int64_t>(p), static_cast<int64_t>(j), 'b'};
    cell.clear();
    return true;
  }
  if (c == '_') {
    // A MySQL character-set introducer: _utf8mb4'text'.
    size_t j = p + 1;
    while (j < in_.size() && isWordByte(in_[j])) ++j;
    if (j < in_.size() && in_[j] == '\'' && j > p + 1) {
      if (LowerAscii(in_.substr(p, j - p)) != "_binary") return literal(j, j, false);
      // Binary content may hold escaped or doubled quotes, so the end is found with SkipLiteral
      // and not with a plain search.
      auto end = SkipLiteral(in_, j, mysql_);
      if (!end) return false;
      pos_ = *end;
      span = {static_cast<int64_t>(p), static_cast<int64_t>(pos_), 'b'};
      cell.clear();
      return true;
    }
  }
  // Any other expression, up to a "," or ")" outside parentheses.
  int depth = 0;
  size_t j = p;
  // Held back until the value proves to be an expression; if reading fails, they are simply
  // dropped. In CONCAT('a', 'b') the whole call is the cell, and a and b become loose texts.
  std::vector<std::pair<size_t, Literal>> literals;  // inner text literals
  for (;;) {
    if (j >= in_.size()) return false;
    char d = in_[j];
    if (d == '\'') {
      auto start = LiteralStart(in_, j);
      auto lit = readString(j, start && start->e_prefix);
      if (!lit) return false;
      j = lit->end;
      if (start) literals.emplace_back(start->span_start, std::move(*lit));
      continue;
    }
    // Only at depth 0 does a separator end the value, so the comma inside CONCAT('a', 'b') does
    // not.
    if (depth == 0 && (d == ',' || d == ')')) break;
    // A comment after the value is not part of it; readTuple skips it next.
    if (depth == 0 && (in_.substr(j).starts_with("/*") || in_.substr(j).starts_with("--"))) break;
    if (d == '(') ++depth;
    if (d == ')' && depth > 0) --depth;
    ++j;
  }
  size_t end = j;
  while (end > p && isSQLSpace(in_[end - 1])) --end;
  // Nothing between two separators, as in (1,,2), is not a value.
  if (end == p) return false;
  std::string_view text = in_.substr(p, end - p);
  pos_ = j;
  span.Start = static_cast<int64_t>(p);
  span.End = static_cast<int64_t>(end);
  if (EqualFold(text, "NULL")) {
    span.Kind = '0';
    cell.clear();
  } else if (looksNumericSQL(text)) {
    span.Kind = 'n';
    cell = std::string(text);
  } else {
    span.Kind = 'f';
    cell = std::string(text);
    for (auto& [start, lit] : literals) addLooseLiteral(start, lit.end, std::move(lit.text));
  }
  return true;
}

// Reads one parenthesised list of values. On success both vectors have the same length. They are
// cleared first because the callers reuse them and addRow moves their contents out.
bool sqlParser::readTuple(Row& cells, std::vector<sqlSpan>& spans) {
  cells.clear();
  spans.clear();
  skipSpace();
  if (AtEnd() || in_[pos_] != '(') return false;
  ++pos_;
  for (;;) {
    skipSpace();
    std::string cell;
    sqlSpan span;
    if (!readValue(cell, span)) return false;
    cells.push_back(std::move(cell));
    spans.push_back(span);
    skipSpace();
    if (AtEnd()) return false;
    if (in_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (in_[pos_] == ')') {
      ++pos_;
      return true;
    }
    return false;
  }
}

// Finds the table by its exact name or creates it. The reference points into tables_ and is no
// longer valid once another table is added.
sqlTable& sqlParser::table(const std::string& name) {
  auto it = index_.find(name);
  if (it == index_.end()) {
    index_.emplace(name, tables_.size());
    tables_.push_back(sqlTable{name, {}, {}, {}, {}, {}});
    return tables_.back();
  }
  sqlTable& t = tables_[it->second];
  // Notes the old state at the first touch only; a later call would record rows the statement
  // itself has added. Tables created by this statement need no note, since rollback removes them
  // whole.
  if (mark_ != nullptr && mark_->table < 0 && it->second < mark_->tables) {
    mark_->table = static_cast<int64_t>(it->second);
    mark_->rows = t.Rows.size();
    mark_->had_columns = !t.Columns.empty();
    mark_->had_types = !t.colTypes.empty();
  }
  return t;
}

// Same names in the same order, ignoring ASCII case, so that values can be taken by position.
bool sameStrings(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!EqualFold(a[i], b[i])) return false;
  }
  return true;
}

void sqlParser::addRow(sqlTable& t, const std::vector<std::string>& list, Row& cells,
                       std::vector<sqlSpan>& spans) {
  if (t.Columns.empty()) {
    // Without CREATE or a column list, the first row sets the width: three values give col1, col2
    // and col3.
    for (size_t i = 0; i < cells.size(); ++i) t.Columns.push_back(fmt::format("col{}", i + 1));
  }
  size_t n = t.Columns.size();
  Row row;
  std::vector<sqlSpan> row_spans;
  if (list.empty() || sameStrings(list, t.Columns)) {
    // Fits the row to the table's width; a row of two in a table of three gains an empty cell with
    // a default span.
    cells.resize(n);
    spans.resize(n);
    row.assign(std::make_move_iterator(cells.begin()), std::make_move_iterator(cells.end()));
    row_spans.assign(spans.begin(), spans.end());
  } else {
    // Values are placed by column name. With columns id, name, mail and the list (mail, id), the
    // values (x, 7) become (7, "", x). A listed name that the table lacks is left out.
    row.assign(n, std::string());
    row_spans.assign(n, sqlSpan{});
    for (size_t k = 0; k < list.size() && k < cells.size(); ++k) {
      for (size_t c = 0; c < n; ++c) {
        if (EqualFold(t.Columns[c], list[k])) {
          row[c] = std::move(cells[k]);
          row_spans[c] = spans[k];
          break;
        }
      }
    }
  }
  t.Rows.push_back(std::move(row));
  t.Spans.push_back(std::move(row_spans));
}

bool sqlParser::parseInsert() {
  if (!expectWord("INSERT")) return false;
  // The word is optional, so the result is ignored.
  expectWord("IGNORE");
  std::string name;
  std::vector<std::string> list;
  // INSERT ... SELECT fails at VALUES, before any table has been touched.
  if (!expectWord("INTO") || !readTarget(name, list) || !expectWord("VALUES")) return false;
  sqlTable& t = table(name);
  if (t.Columns.empty() && !list.empty()) t.Columns = list;
  Row cells;
  std::vector<sqlSpan> spans;
  for (;;) {
    if (!readTuple(cells, spans)) return false;
    // Rows are stored as they are read. If a later tuple fails, rollback removes the ones before
    // it, and their literals are collected as loose texts instead.
    addRow(t, list, cells, spans);
    skipSpace();
    if (!AtEnd() && in_[pos_] == ',') {
      ++pos_;
      continue;
    }
    break;
  }
  skipSpace();
  // A clause after the tuples, such as ON DUPLICATE KEY UPDATE, is left in place. scan then treats
  // it as a statement of its own, and its literals become loose texts.
  if (!AtEnd() && in_[pos_] == ';') ++pos_;
  return true;
}

bool sqlParser::parseCreate() {
  if (!expectWord("CREATE") || !expectWord("TABLE")) return false;
  if (expectWord("IF")) {
    if (!expectWord("NOT") || !expectWord("EXISTS")) return false;
  }
  auto name = readIdent();
  if (!name) return false;
  skipSpace();
  if (AtEnd() || in_[pos_] != '(') return false;
  ++pos_;
  sqlTable& t = table(*name);
  // An item that starts with one of these words is a key or a check and gives no column.
  static const std::vector<std::string> kConstraints = {"PRIMARY",  "UNIQUE", "KEY",   "CONSTRAINT",
                                                        "FOREIGN",  "INDEX",  "CHECK", "EXCLUDE",
                                                        "FULLTEXT", "SPATIAL"};
  std::vector<std::string> names, types;
  std::vector<SQLType> declared;
  while (!AtEnd()) {
    auto id = readIdent();
    if (!id) return false;
    bool constraint =
        std::find(kConstraints.begin(), kConstraints.end(), UpperText(*id)) != kConstraints.end();
    std::string type;
    size_t type_start = 0;
    if (!constraint) {
      skipSpace();
      // Marks the start of the full declaration. For price decimal(10,2) NOT NULL the type is
      // "decimal", while ParseSQLType receives "decimal(10,2) NOT NULL".
      type_start = pos_;
      type = LowerAscii(readWord());
    }
    // Finds the end of the item. Counting parentheses keeps the comma in decimal(10,2) from ending
    // it, and quoted parts are stepped over because they may hold commas or parentheses too.
    int depth = 0;
    while (!AtEnd()) {
      char c = in_[pos_];
      if (c == '"' || c == '`') {
        size_t close = in_.find(c, pos_ + 1);
        pos_ = close == std::string_view::npos ? in_.size() : close + 1;
      } else if (c == '\'') {
        auto end = SkipLiteral(in_, pos_, mysql_);
        if (!end) return false;
        pos_ = *end;
      } else if (depth == 0 && (c == ',' || c == ')')) {
        break;
      } else {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        ++pos_;
      }
    }
    if (!constraint) {
      names.push_back(std::move(*id));
      types.push_back(std::move(type));
      declared.push_back(ParseSQLType(in_.substr(type_start, pos_ - type_start), mysql_));
    }
    if (!AtEnd() && in_[pos_] == ',') {
      ++pos_;
      continue;
    }
    break;
  }
  if (!AtEnd() && in_[pos_] == ')') ++pos_;
  // Skips table options up to ";", which scan consumes. Quoted text is stepped over, so
  // COMMENT='a;b' does not end the statement early.
  while (!AtEnd() && in_[pos_] != ';') {
    if (in_[pos_] == '\'') {
      auto end = SkipLiteral(in_, pos_, mysql_);
      if (!end) return false;
      pos_ = *end;
    } else {
      ++pos_;
    }
  }
  // Columns, colTypes and types are set together or not at all, which keeps them aligned. A table
  // that already has columns, from an earlier CREATE or INSERT, keeps them.
  if (!names.empty() && t.Columns.empty()) {
    t.Columns = std::move(names);
    t.colTypes = std::move(types);
    t.types = std::move(declared);
  }
  return true;
}

bool sqlParser::parseCopy() {
  std::string name;
  std::vector<std::string> list;
  if (!expectWord("COPY") || !readTarget(name, list)) return false;
  if (!expectWord("FROM") || !expectWord("STDIN")) return false;
  skipSpace();
  // Takes at most one of each, in this order. A general skip would swallow a blank first data
  // line, which is a row with one empty field.
  for (char c : {';', '\r', '\n'}) {
    if (!AtEnd() && in_[pos_] == c) ++pos_;
  }
  sqlTable& t = table(name);
  if (t.Columns.empty() && !list.empty()) t.Columns = list;
  Row cells;
  std::vector<sqlSpan> spans;
  while (!AtEnd()) {
    size_t start = pos_;
    size_t lf = in_.find('\n', start);
    size_t line_end = lf == std::string_view::npos ? in_.size() : lf;
    pos_ = lf == std::string_view::npos ? in_.size() : lf + 1;
    // Drops the carriage return of a CRLF line, which would otherwise end up in the last field.
    if (line_end > start && in_[line_end - 1] == '\r') --line_end;
    std::string_view line = in_.substr(start, line_end - start);
    if (line == "\\.") break;
    cells.clear();
    spans.clear();
    size_t f = 0;
    for (;;) {
      // Fields are split on real tabs before decoding; a tab inside a value is written as \t and
      // appears only once decoded.
      size_t tab = line.find('\t', f);
      size_t fend = tab == std::string_view::npos ? line.size() : tab;
      std::string_view raw = line.substr(f, fend - f);
      sqlSpan s;
      s.Start = static_cast<int64_t>(start + f);
      s.End = static_cast<int64_t>(start + fend);
      s.Copy = true;
      // Tested on the raw bytes, because decoding would turn \N into the plain letter N.
      if (raw == "\\N") {
        s.Kind = '0';
        cells.emplace_back();
      } else if (looksNumericSQL(raw)) {
        s.Kind = 'n';
        cells.emplace_back(raw);
      } else {
        std::string text = decodeCopyField(raw);
        s.Kind = classifySQLString(text);
        cells.push_back(s.Kind == 's' ? std::move(text) : std::string());
      }
      spans.push_back(s);
      if (tab == std::string_view::npos) break;
      f = tab + 1;
    }
    addRow(t, list, cells, spans);
  }
  return true;
}

// Passes over a body such as $fn$ ... $fn$, whose quotes and semicolons do not belong to the outer
// statement. When no tag starts here, as with $1, it returns false and leaves the cursor where it
// was.
bool sqlParser::skipDollarQuoted() {
  size_t j = pos_ + 1;
  if (j < in_.size() && in_[j] >= '0' && in_[j] <= '9') return false;
  while (j < in_.size() && isWordByte(in_[j])) ++j;
  if (j >= in_.size() || in_[j] != '$') return false;
  std::string_view tag = in_.substr(pos_, j - pos_ + 1);
  size_t close = in_.find(tag, j + 1);
  pos_ = close == std::string_view::npos ? in_.size() : close + tag.size();
  return true;
}

// Reads up to the next ";" outside quotes, comments and dollar-quoted bodies, keeping the text
// literals as loose texts. It takes at least one byte, so scan moves on whatever it meets.
void sqlParser::genericStatement() {
  while (!AtEnd()) {
    char c = in_[pos_];
    if (c == ';') {
      ++pos_;
      return;
    }
    // The cursor stands on the E here, one byte before the quote.
    bool e_quote = (c == 'E' || c == 'e') && pos_ + 1 < in_.size() && in_[pos_ + 1] == '\'' &&
                   (pos_ == 0 || !isWordByte(in_[pos_ - 1]));
    if (c == '\'' || e_quote) {
      size_t quote = e_quote ? pos_ + 1 : pos_;
      auto start = LiteralStart(in_, quote);
      auto lit = readString(quote, e_quote || (start && start->e_prefix));
      if (!lit) {
        // This is where an unclosed literal is reported. The specific parsers merely fail on one,
        // and the statement is then read again here.
        unclosed_ = quote;
        pos_ = in_.size();
        return;
      }
      if (start) addLooseLiteral(start->span_start, lit->end, std::move(lit->text));
      pos_ = lit->end;
    } else if (c == '$') {
      if (!skipDollarQuoted()) ++pos_;
    } else if (Starts("--")) {
      size_t lf = in_.find('\n', pos_);
      pos_ = lf == std::string_view::npos ? in_.size() : lf;
    } else if (Starts("/*")) {
      blockComment();
    } else if (c == '"' || c == '`') {
      size_t close = in_.find(c, pos_ + 1);
      if (close == std::string_view::npos) unclosed_ = pos_;
      pos_ = close == std::string_view::npos ? in_.size() : close + 1;
    } else {
      ++pos_;
    }
  }
}

// Puts the parser's data back to the state in the Mark; the cursor is reset by the caller. Columns
// and types are cleared only if the touched table had none before.
void sqlParser::rollback(const Mark& m) {
  loose_.resize(m.loose);
  if (m.table >= 0) {
    sqlTable& t = tables_[static_cast<size_t>(m.table)];
    t.Rows.resize(m.rows);
    t.Spans.resize(m.rows);
    if (!m.had_columns) t.Columns.clear();
    if (!m.had_types) {
      t.colTypes.clear();
      t.types.clear();
    }
  }
  while (tables_.size() > m.tables) {
    // The name has to leave index_ too, or the next mention would point to a table that is gone.
    index_.erase(tables_.back().Name);
    tables_.pop_back();
  }
}

void sqlParser::statement() {
  size_t start = pos_;
  std::string word = UpperText(readWord());
  // The word was only a peek; each parser expects the cursor at the start of the statement.
  pos_ = start;
  Mark mark{loose_.size(), tables_.size()};
  mark_ = &mark;
  bool ok = false;
  if (word == "INSERT")
    ok = parseInsert();
  else if (word == "CREATE")
    ok = parseCreate();
  else if (word == "COPY")
    ok = parseCopy();
  // Cleared before the fallback, since the Mark is a local variable of this call.
  mark_ = nullptr;
  if (ok) return;
  rollback(mark);
  // Reading again from the start lets genericStatement collect the literals that the failed parser
  // had passed.
  pos_ = start;
  genericStatement();
}

void sqlParser::scan() {
  while (!AtEnd()) {
    char c = in_[pos_];
    if (isSQLSpace(c) || c == ';') {
      ++pos_;
    } else if (Starts("--")) {
      lineComment(2);
    } else if (c == '#') {
      lineComment(1);
    } else if (Starts("/*")) {
      blockComment();
    } else if (c == '\\') {
      // A psql meta-command (restrict, connect) ends at its line end.
      size_t lf = in_.find('\n', pos_);
      pos_ = lf == std::string_view::npos ? in_.size() : lf;
    } else {
      statement();
    }
  }
}

// The type text up to its first "(" (when that is not its first byte), trimmed, lower-cased.
std::string baseType(std::string_view type) {
  size_t paren = type.find('(');
  if (paren != std::string_view::npos && paren > 0) type = type.substr(0, paren);
  while (!type.empty() && isSQLSpace(type.front())) type.remove_prefix(1);
  while (!type.empty() && isSQLSpace(type.back())) type.remove_suffix(1);
  return LowerAscii(type);
}

// Brings the rows and spans of a table to one width, naming added columns by position, and then
// empties the cells of binary columns. Must run before build copies the header and moves the rows.
void normalize(sqlTable& t) {
  size_t width = t.Columns.size();
  for (const Row& r : t.Rows) width = std::max(width, r.size());
  for (size_t i = t.Columns.size(); i < width; ++i)
    t.Columns.push_back(fmt::format("col{}", i + 1));
  for (size_t r = 0; r < t.Rows.size(); ++r) {
    t.Rows[r].resize(width);
    t.Spans[r].resize(width);
  }
  static const std::vector<std::string_view> kBinary = {
      "blob", "tinyblob", "mediumblob", "longblob", "binary", "varbinary", "bytea", "image"};
  for (size_t i = 0; i < t.colTypes.size() && i < width; ++i) {
    std::string base = baseType(t.colTypes[i]);
    if (std::find(kBinary.begin(), kBinary.end(), base) == kBinary.end()) continue;
    for (size_t r = 0; r < t.Rows.size(); ++r) {
      t.Rows[r][i].clear();
      char& k = t.Spans[r][i].Kind;
      // NULLs and expressions keep their kind although their text is cleared as well.
      if (k == 's' || k == 'n') k = 'b';
    }
  }
}

Doc sqlParser::build() {
  Doc doc;
  SQLMeta meta;
  meta.MySQL = mysql_;
  for (sqlTable& t : tables_) {
    // A table known only from its CREATE statement gives no sheet.
    if (t.Rows.empty()) continue;
    normalize(t);
    Sheet s;
    s.Name = t.Name;
    s.Rows.reserve(t.Rows.size() + 1);
    // The header becomes sheet row 0, so data row r lies at sheet row r + 1, while TableSpans has
    // no entry for the header.
    s.Rows.push_back(t.Columns);
    for (Row& r : t.Rows) s.Rows.push_back(std::move(r));
    int64_t n = static_cast<int64_t>(t.Rows.size());
    // With three rows this means header row 0, data rows 1 to 3, first column 0 and a count of 3.
    s.Table = TableMeta{t.Name, 0, 1, n, 0, n, t.Columns};
    meta.TableSpans[t.Name] = std::move(t.Spans);
    if (!t.types.empty()) meta.TableTypes[t.Name] = std::move(t.types);
    t.Rows.clear();
    t.Rows.shrink_to_fit();
    doc.Sheets.push_back(std::move(s));
  }
  if (!loose_.empty()) {
    Sheet s;
    s.Name = "(sql)";
    for (size_t i = 0; i < loose_.size(); ++i) {
      // Copies the text, and the next line moves it; swapping the two would leave this cell empty.
      // Row i, loose cell i and meta.Loose[i] belong together.
      s.Rows.push_back({loose_[i].text});
      s.LooseCells.push_back({static_cast<int64_t>(i), 0, std::move(loose_[i].text)});
      meta.Loose.push_back(loose_[i].span);
    }
    doc.Sheets.push_back(std::move(s));
  }
  doc.SQL = std::move(meta);
  return doc;
}

}  // namespace

// Judges by the first 65536 bytes, read under both lexings, and trusts a sign only if both find
// it, because the wrong lexing can take quoted text for code. A dump header decides first, then
// PostgreSQL statements, then MySQL signs. Without evidence the answer is false, so backslashes
// stay literal in plain quotes.
bool looksMySQL(std::string_view data) {
  std::string_view head = data.substr(0, 65536);
  Evidence a = ScanEvidence(head, false);
  Evidence b = ScanEvidence(head, true);
  if (a.header != 0 && a.header == b.header) return a.header == 'm';
  if (a.pg_statement && b.pg_statement) return false;
  return a.mysql_sign && b.mysql_sign;
}

base::Result<Doc> parseSQLBytes(std::string_view data) {
  sqlParser p(data, looksMySQL(data));
  p.scan();
  // Checked before build, so a dump that could be read only in part gives an error and no Doc.
  if (auto at = p.unclosed()) {
    const auto line =
        std::count(data.begin(), data.begin() + static_cast<ptrdiff_t>(*at), '\n') + 1;
    return base::Failf(
        "sql: the quote opened at line {} (byte {}) is never closed: the rest of "
        "the dump cannot be read",
        line, *at);
  }
  Doc doc = p.build();
  // Reached for an empty input and also for a dump without rows, comments or text literals.
  if (doc.Sheets.empty()) return base::Fail("sql: no statements recognized");
  return doc;
}

base::Result<Doc> parseSQLDump(const std::string& path) {
  auto data = base::ReadFile(path);
  if (!data) return base::Fail(data.error());
  return parseSQLBytes(*data);
}

}  // namespace velisk::tabular
