/*
 * Reads a file, parses it as JSON and converts it to mappings, stopping at the first step that
 * fails and prefixing its error.
 */
#include "app/pairs.h"

#include "base/file.h"
#include "base/json.h"

namespace velisk::app {

base::Result<std::vector<anonymize::Mapping>> ReadPairsFile(const std::string& path) {
  auto data = base::ReadFile(path);
  if (!data) return base::FailWrap("pairs", data.error());
  auto doc = base::ParseJson(*data);
  if (!doc) return base::FailWrap("pairs " + path, doc.error());
  auto pairs = anonymize::MappingsFromJson(*doc);
  if (!pairs) return base::FailWrap("pairs " + path, pairs.error());
  return pairs;
}

}  // namespace velisk::app
