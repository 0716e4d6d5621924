/*
 * Recognizes the parts that hold document text by exact name, and skips a leading byte-order mark
 * without copying.
 */
#include "docx/parts.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>

namespace velisk::docx {

bool IsTextPart(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kFixed = {
      kBodyPart, "word/footnotes.xml", "word/endnotes.xml", "word/comments.xml"};
  // The digits are optional and the whole name must match: "word/header.xml" and
  // "word/header12.xml" pass, "word/header1.xml.rels" does not.
  static const RE2 kHeaderFooter(R"(word/(header|footer)\d*\.xml)");
  if (std::find(kFixed.begin(), kFixed.end(), name) != kFixed.end()) return true;
  return RE2::FullMatch(re2::StringPiece(name.data(), name.size()), kHeaderFooter);
}

std::string_view WithoutBOM(std::string_view xml) {
  constexpr std::string_view kBOM = "\xEF\xBB\xBF";
  return xml.starts_with(kBOM) ? xml.substr(kBOM.size()) : xml;
}

}  // namespace velisk::docx
