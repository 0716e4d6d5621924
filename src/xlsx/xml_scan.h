// A forward-only scanner over XML text, for the large workbook parts (sheets
// and shared strings) that are read in one pass without building a tree.
// It reports tags and text with their byte offsets, so that a caller can also
// splice new bytes into the text. Comments, processing instructions and the
// document type are skipped; CDATA comes as text. Names are reported without
// their namespace prefix.
//
//   xml::Scanner sc(text);
//   xml::Token t;
//   while (sc.Next(t)) if (t.kind == xml::Kind::kStart && t.name == "c") ...
//   if (!sc.error().empty()) ...   // "unterminated tag at 1234"
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velisk::xlsx::xml {

enum class Kind { kStart, kEmpty, kEnd, kText };

struct Token {
  Kind kind = Kind::kText;
  std::string_view name;   // local name of a tag
  std::string_view attrs;  // the raw attribute text of a start or empty tag
  std::string_view text;   // raw text (kText); not yet decoded unless cdata
  bool cdata = false;
  size_t start = 0;  // offset of the token's first byte
  size_t end = 0;    // offset just after its last byte
};

class Scanner {
 public:
  explicit Scanner(std::string_view doc, size_t pos = 0) : doc_(doc), pos_(pos) {}
  // The next token; false at the end of the text or on malformed markup.
  bool Next(Token& t);
  const std::string& error() const { return error_; }

 private:
  std::string_view doc_;
  size_t pos_;
  std::string error_;
};

// The raw value of the attribute with that exact (qualified) name.
std::optional<std::string_view> RawAttr(std::string_view attrs, std::string_view name);
// As RawAttr, with the attribute's local name (any prefix or none).
std::optional<std::string_view> LocalAttr(std::string_view attrs, std::string_view local);

// Text with the five named entities and numeric character references decoded.
std::string Decode(std::string_view raw);
void AppendDecoded(std::string& out, std::string_view raw);

// Text escaped for element content (&, <, >) or attribute values (also ").
std::string EscapeText(std::string_view s);
std::string EscapeAttr(std::string_view s);

}  // namespace velisk::xlsx::xml
