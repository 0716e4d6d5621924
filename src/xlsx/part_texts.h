// The text a workbook holds outside its cells: comments and their authors,
// threaded comments and the people they name, the headers and footers of
// the sheets, and the document properties. One walker serves both the
// reading (collect each text) and the writing (return a new text for it).
//
//   auto texts = xlsx::OtherTexts(reader);             // Result<std::vector<std::string>>
//   auto text = xlsx::OtherText("book.xlsx");          // the same, one a line
//   auto edit = xlsx::EditPartTexts(part, xml, [&](std::string_view text)
//       -> base::Result<std::optional<std::string>> { return replaced(text); });
//
// Which parts and what in them (part names compare exactly):
//   xl/.../comment*.xml            the text of "t" and "author" elements
//   xl/threadedComments/*.xml      the text of "text" elements
//   xl/persons/*.xml               "displayName" and "userId" attributes
//   xl/worksheets/sheet*.xml       oddHeader, oddFooter, evenHeader, evenFooter,
//                                  firstHeader, firstFooter: each stretch of text
//                                  between the header codes ("&L", "&\"Arial,Bold\"",
//                                  "&12", "&K00FF00" ...), so a code never joins a word
//   docProps/core.xml              creator, last modified by, title, subject,
//                                  description, keywords
//   docProps/app.xml               Company
//   docProps/custom.xml            every property's text value
// Elements match by local name; an element whose content holds markup is
// not a text. Texts are given decoded and written back escaped.
// Errors: the scanner's ("unterminated tag at N") and the callback's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "zip/archive.h"

namespace velisk::xlsx {

// True for the parts EditPartTexts changes.
bool HasOtherTexts(std::string_view part);

using TextEdit = std::function<base::Result<std::optional<std::string>>(std::string_view text)>;

struct PartEdit {
  std::string xml;
  int64_t changed = 0;  // texts the callback replaced
};
base::Result<PartEdit> EditPartTexts(std::string_view part, std::string_view xml,
                                     const TextEdit& edit);

// The values of the attributes of those local names (any prefix) on every
// tag of any XML (only on tags of those local names when tags is given),
// each offered decoded and written back escaped (both quotes, tab and line
// ends as references).
base::Result<PartEdit> EditAttrTexts(std::string_view xml, std::span<const std::string_view> names,
                                     const TextEdit& edit,
                                     std::span<const std::string_view> tags = {});
// The text content of the elements of those local names in any XML.
base::Result<PartEdit> EditElementTexts(std::string_view xml,
                                        std::span<const std::string_view> names,
                                        const TextEdit& edit);

// Every such text of the package in archive order, and the sheet names.
base::Result<std::vector<std::string>> OtherTexts(zip::Reader& archive);
// The same of the workbook file at path, one a line ("" for a file that is
// not an ".xlsx"). Errors: "open xlsx: ...", "read xlsx: PART: ...".
base::Result<std::string> OtherText(const std::string& path);

}  // namespace velisk::xlsx
