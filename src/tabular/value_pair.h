// One distinct cell replacement of a columnar run, recorded so that the run
// can be undone exactly. JSON keys "sheet", "column", "label", "original",
// "fake".
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace velisk::tabular {

struct ValuePair {
  std::string Sheet{};
  std::string Column{};
  std::string Label{};
  std::string Original{};
  std::string Fake{};
  bool operator==(const ValuePair&) const = default;
};

base::OrderedJson ToJson(const ValuePair& p);
// A JSON list of pairs; null is the empty list, missing or null fields are
// empty. Fails with "not a JSON array", "element is not an object" or
// "field %s is not a string".
base::Result<std::vector<ValuePair>> ValuePairsFromJson(const base::Json& j);

}  // namespace velisk::tabular
