// The content-stream tokenizer: the decoded bytes of a page or form content
// stream to a flat list of tokens that keep their exact byte offsets, and the
// decoding of string operands with the source offset of every decoded byte.
//
//   std::vector<token> toks = tokenize("BT /F1 12 Tf (Hi) Tj ET");
//   toks[3].kind == tokenKind::literalString;  data[toks[3].start] == '('
//   auto [bytes, pos] = unescapeLiteralWithPos(data.substr(toks[3].contentStart,
//       toks[3].contentEnd - toks[3].contentStart));
//
// The reader of page text and the PDF rewriter tokenize the same decoded
// bytes with these functions, so a string token is identified across both by
// its start offset. Tokenizing never fails: malformed input gives odd tokens.
//
// Rules: white space is NUL, TAB, LF, FF, CR and SPACE; delimiters are
// ( ) < > [ ] / %; braces are regular characters. Dictionaries ("<<" ... ">>")
// and comments give no token; an inline image's data after "ID" up to its
// "EI" is skipped. Arrays nested deeper than kMaxArrayDepth are still scanned
// to their closing "]" but keep no children, so deep nesting costs neither
// stack nor memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velisk::pdf {

enum class tokenKind : int {
  number = 0,         // optional sign, then digits and points (at least one digit)
  literalString = 1,  // ( ... ) with balanced or escaped parentheses
  hexString = 2,      // < ... >
  name = 3,           // /Name
  op = 4,             // any other run of regular characters (also true, null, BI, ID)
  array = 5,          // [ ... ]
};

struct token {
  tokenKind kind = tokenKind::op;
  size_t start = 0;         // offset of the first byte
  size_t end = 0;           // offset just past the last byte
  size_t contentStart = 0;  // strings: first content byte; 0 otherwise
  size_t contentEnd = 0;    // strings: offset of the closing delimiter; 0 otherwise
  // numbers: the text as written; names: the text after "/" with #xx escapes
  // kept; operators: the operator; empty for strings and arrays.
  std::string val;
  std::vector<token> children;  // arrays only: the elements in order

  bool isString() const { return kind == tokenKind::literalString || kind == tokenKind::hexString; }
};

// Arrays deeper than this (counting the outermost as 1) keep no children.
inline constexpr int kMaxArrayDepth = 64;

// Every token of data, in stream order.
std::vector<token> tokenize(std::string_view data);

// One token starting at `at` (data[at] must be the token's first byte).
token scanStringLiteral(std::string_view data, size_t at);  // at the "("
token scanHexString(std::string_view data, size_t at);      // at the "<"
token scanArray(std::string_view data, size_t at);          // at the "["
token scanName(std::string_view data, size_t at);           // at the "/"
token scanNumber(std::string_view data, size_t at);         // an operator when no digit follows
token scanOperator(std::string_view data, size_t at);       // at least one byte

// The offset just past the dictionary whose "<<" starts at `at` (or the end).
size_t skipDict(std::string_view data, size_t at);
// The offset just past the "EI" of the inline image whose "ID" operator ends
// at `at` (or the end of the data when there is no such "EI").
size_t skipInlineImageData(std::string_view data, size_t at);
// The offset of the first byte at or after `at` that is not white space.
size_t skipWhitespace(std::string_view data, size_t at);
// The offset of the LF or CR that ends the comment at `at` (or the end).
size_t skipComment(std::string_view data, size_t at);

// Decoded string bytes; pos has one entry per byte (the offset in the raw
// content where its source begins) plus a final entry equal to the raw size.
struct decodedString {
  std::string bytes;
  std::vector<size_t> pos;
};

// The content of a literal string (between its parentheses), with escapes
// decoded: \n \r \t \b \f \( \) \\, up to three octal digits (modulo 256), a
// backslash before an end of line as a line continuation, any other escaped
// byte as itself, and a final lone backslash as a backslash.
decodedString unescapeLiteralWithPos(std::string_view raw);
// The content of a hex string: its hex digits in pairs (other bytes ignored,
// an odd count padded with "0" at the raw size); each byte's position is that
// of its first digit.
decodedString decodeHexBytesWithPos(std::string_view raw);

// A decimal number read from the start of text (sign, digits, point,
// fraction; no exponent); 0 when none can be read.
double parseFloat(std::string_view text);
// parseFloat of every number token's text, in order; other tokens skipped.
std::vector<double> numericArgs(const std::vector<const token*>& tokens);

inline bool isWS(unsigned char c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
inline bool isDelim(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '/' ||
         c == '%';
}
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isHexDigit(unsigned char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The value of a hex digit (0 for any other byte).
inline int hexNibble(unsigned char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace velisk::pdf
