/*
 * Picks a reader from the lower-cased extension, without looking at the file's content.
 * IsTabularPath and Parse each list the extensions, so a new format has to be added to both.
 */
#include "tabular/parse.h"

#include <fmt/format.h>

#include "tabular/csv.h"
#include "tabular/sql_dump.h"
#include "tabular/text.h"
#include "tabular/xlsx_reader.h"

namespace velisk::tabular {

std::string pathExt(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "dir.v2/data" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  return LowerText(path.substr(dot));
}

bool IsTabularPath(std::string_view path) {
  std::string ext = pathExt(path);
  return ext == ".csv" || ext == ".tsv" || ext == ".xlsx" || ext == ".sql";
}

base::Result<Doc> Parse(const std::string& path) {
  std::string ext = pathExt(path);
  if (ext == ".csv" || ext == ".tsv") return parseCSV(path);
  if (ext == ".xlsx") return parseXLSX(path);
  if (ext == ".sql") return parseSQLDump(path);
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return base::Failf("tabular: unsupported file {:?}", name);
}

}  // namespace velisk::tabular
