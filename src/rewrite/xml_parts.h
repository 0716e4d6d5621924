// Small text-level edits of XML parts that keep every other byte as it was:
// the text content of elements of one name, and the text between any two
// tags.
//
//   auto out = replaceElementTexts(core, "dc:creator",
//       [](std::string_view text) -> std::optional<std::string> { return ""; });
//
// An element counts when its start tag has exactly that name (with or
// without attributes, but not self-closing) and its content holds no markup.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velisk::rewrite {

// The RE2 source of a start tag of that exact name that is not self-closing
// (the name's special characters escaped).
std::string startTagPattern(std::string_view name);

// Offers each element's raw content to edit; a returned text replaces it
// (written as it is: the callback escapes). Returns the new XML and the
// number of replaced contents.
struct xmlEdit {
  std::string xml;
  int64_t count = 0;
};
xmlEdit replaceElementTexts(
    std::string_view xml, std::string_view name,
    const std::function<std::optional<std::string>(std::string_view raw)>& edit);

// The same for every non-empty text between a ">" and the next "<".
base::Result<xmlEdit> replaceTextNodes(
    std::string_view xml,
    const std::function<base::Result<std::optional<std::string>>(std::string_view raw)>& edit);

}  // namespace velisk::rewrite
