// The one entry that reads any tabular file: the reader is chosen by the
// file's extension.
//
//   if (tabular::IsTabularPath(path)) auto doc = tabular::Parse(path);   // Result<Doc>
//
// ".csv" (delimiter sniffed), ".tsv" (TAB), ".xlsx" and ".sql", in any
// letter case. Other extensions fail with "tabular: unsupported file %q"
// (the file name quoted); readers' errors come back unchanged ("parse csv:
// ...", "open xlsx: ...", "read sheet %q: ...", "xlsx has no sheets",
// "sql: no statements recognized", or the read error).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "tabular/document.h"

namespace velisk::tabular {

bool IsTabularPath(std::string_view path);
base::Result<Doc> Parse(const std::string& path);

// The extension of a path, lower-cased: from the last "." after the last "/",
// dot included; "" when there is none.
std::string pathExt(std::string_view path);

}  // namespace velisk::tabular
