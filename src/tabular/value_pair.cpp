/*
 * Converts replacement records to JSON objects and back, using the same five keys in both
 * directions.
 */
#include "tabular/value_pair.h"

namespace velisk::tabular {

base::OrderedJson ToJson(const ValuePair& p) {
  return {{"sheet", p.Sheet},
          {"column", p.Column},
          {"label", p.Label},
          {"original", p.Original},
          {"fake", p.Fake}};
}

// One malformed element fails the whole list, so a caller never gets part of it. Keys other than
// the five are ignored.
base::Result<std::vector<ValuePair>> ValuePairsFromJson(const base::Json& j) {
  std::vector<ValuePair> out;
  if (j.is_null()) return out;
  if (!j.is_array()) return base::Fail("not a JSON array");
  for (const auto& e : j) {
    if (!e.is_object()) return base::Fail("element is not an object");
    ValuePair p;
    for (auto [key, field] : {std::pair{"sheet", &p.Sheet},
                              {"column", &p.Column},
                              {"label", &p.Label},
                              {"original", &p.Original},
                              {"fake", &p.Fake}}) {
      // A missing or null key leaves the field at its default, the empty string.
      auto it = e.find(key);
      if (it == e.end() || it->is_null()) continue;
      if (!it->is_string()) return base::Failf("field {} is not a string", key);
      *field = it->get<std::string>();
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace velisk::tabular
