/*
 * Turns a JSON array file into region records, refusing a file whose top level is not an array; a
 * single item that is not an object fails the whole file.
 */
#include "app/regions.h"

#include "base/file.h"
#include "base/json.h"

namespace velisk::app {

base::Result<std::vector<rewrite::RegionRedaction>> ReadRegionsFile(const std::string& path) {
  auto data = base::ReadFile(path);
  if (!data) return base::FailWrap("regions", data.error());
  auto doc = base::ParseJson(*data);
  if (!doc) return base::FailWrap("regions " + path, doc.error());
  if (!doc->is_array()) return base::Fail("regions " + path + ": not an array");
  // Records keep the order of the array, and an empty array gives an empty list without an error.
  std::vector<rewrite::RegionRedaction> out;
  for (const base::Json& j : *doc) {
    if (!j.is_object()) return base::Fail("regions " + path + ": an item is not an object");
    out.push_back({.Page = base::GetInt(j, "page"),
                   .X = base::GetDouble(j, "x"),
                   .Y = base::GetDouble(j, "y"),
                   .W = base::GetDouble(j, "w"),
                   .H = base::GetDouble(j, "h"),
                   .Style = base::GetString(j, "style"),
                   .Label = base::GetString(j, "label")});
  }
  return out;
}

}  // namespace velisk::app
