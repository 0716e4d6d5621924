/*
 * Turns mappings into JSON and back, and sorts them by the prefix of their generator. Writing
 * leaves out generator, kept and risk when they hold their defaults, and reading puts those
 * defaults back, so a mapping with a risk in 0..100 survives the round trip. Reading stops at the
 * first bad field, and the list reader returns no partial list.
 */
#include "anonymize/mapping.h"

#include <string_view>
#include <tuple>

#include <fmt/format.h>

namespace velisk::anonymize {

bool BeforeRule(const Mapping& m) {
  std::string_view g = m.Generator;
  return g.starts_with("profile:before:") || g.starts_with("dictionary:before:");
}

bool userDefined(const Mapping& m) {
  std::string_view g = m.Generator;
  return g.starts_with("profile:") || g.starts_with("dictionary:");
}

base::OrderedJson MappingJson(const Mapping& m) {
  base::OrderedJson j;
  j["type"] = m.Type;
  j["original"] = m.Original;
  j["replacement"] = m.Replacement;
  if (!m.Generator.empty()) j["generator"] = m.Generator;
  if (m.Kept) j["kept"] = true;
  if (m.Risk != 0) j["risk"] = m.Risk;
  return j;
}

base::OrderedJson MappingsJson(const std::vector<Mapping>& list) {
  base::OrderedJson out = base::OrderedJson::array();
  for (const Mapping& m : list) out.push_back(MappingJson(m));
  return out;
}

base::Result<Mapping> MappingFromJson(const base::Json& j) {
  if (!j.is_object()) return base::Fail("mapping: not an object");
  Mapping m;
  auto text = [&](const char* key, std::string& field, bool required) -> base::Status {
    auto it = j.find(key);
    // A null counts as a missing key: an optional field keeps its default, while "original" fails.
    // An empty text does pass, even for "original".
    if (it == j.end() || it->is_null()) {
      if (required) return base::Failf("mapping: \"{}\" is missing", key);
      return base::Ok();
    }
    if (!it->is_string()) return base::Failf("mapping: \"{}\" is not a text", key);
    field = it->get<std::string>();
    return base::Ok();
  };
  for (auto [key, field, required] :
       {std::tuple{"type", &m.Type, false}, std::tuple{"original", &m.Original, true},
        std::tuple{"replacement", &m.Replacement, false},
        std::tuple{"generator", &m.Generator, false}}) {
    if (auto st = text(key, *field, required); !st) return base::Fail(st.error());
  }
  if (auto it = j.find("kept"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return base::Fail("mapping: \"kept\" is not a boolean");
    m.Kept = it->get<bool>();
  }
  if (auto it = j.find("risk"); it != j.end() && !it->is_null()) {
    if (!it->is_number_integer()) return base::Fail("mapping: \"risk\" is not an integer");
    // The range is checked on 64 bits, before the value is narrowed to int. Narrowed first,
    // 4294967301 would turn into 5 and be accepted.
    int64_t risk = it->get<int64_t>();
    if (risk < 0 || risk > 100) return base::Fail("mapping: \"risk\" is outside 0..100");
    m.Risk = static_cast<int>(risk);
  }
  return m;
}

base::Result<std::vector<Mapping>> MappingsFromJson(const base::Json& j) {
  if (!j.is_array()) return base::Fail("mappings: not an array");
  std::vector<Mapping> out;
  out.reserve(j.size());
  for (size_t i = 0; i < j.size(); ++i) {
    auto m = MappingFromJson(j[i]);
    // Messages count items from 1, so the element at index 2 is reported as item 3.
    if (!m) return base::FailWrap(fmt::format("mappings: item {}", i + 1), m.error());
    out.push_back(std::move(*m));
  }
  return out;
}

}  // namespace velisk::anonymize
