/*
 * Reads the entities of a plan from JSON into Entity and Part records, all or nothing: the first
 * bad value ends the reading with an error that says where it was. Text reads the string members
 * of both records, and each level adds its own position to the message.
 */
#include "synthetic/entity.h"

#include <fmt/format.h>

namespace velisk::synthetic {

namespace {

// A text member; absent or null is empty, anything else but a string fails.
base::Status Text(const base::Json& j, std::string_view key, std::string* out) {
  // A missing or null member leaves *out as it was, which is empty for the fresh records filled
  // here.
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return base::Ok();
  if (!it->is_string()) return base::Failf("\"{}\" is not a string", key);
  *out = it->get<std::string>();
  return base::Ok();
}

}  // namespace

base::Result<std::vector<Entity>> EntitiesFromJson(const base::Json& list) {
  if (!list.is_array()) return base::Fail("plan: entities must be a JSON list");
  std::vector<Entity> out;
  for (size_t i = 0; i < list.size(); ++i) {
    const base::Json& j = list[i];
    auto fail = [&](const base::Error& e) {
      // Positions count from 1, so the element at index 2 is reported as entity 3.
      return base::FailWrap(fmt::format("plan: entity {}", i + 1), e);
    };
    if (!j.is_object()) return fail(base::Error("not an object"));
    Entity e;
    for (auto [key, field] : {std::pair{"id", &e.ID},
                              {"type", &e.Type},
                              {"locale", &e.Locale},
                              {"generator", &e.Generator}}) {
      if (auto st = Text(j, key, field); !st) return fail(st.error());
    }
    e.Keep = base::GetBool(j, "keep");
    // Missing or null parts are accepted and leave the entity without mentions.
    if (auto parts = j.find("parts"); parts != j.end() && !parts->is_null()) {
      if (!parts->is_array()) return fail(base::Error("\"parts\" is not a list"));
      for (size_t k = 0; k < parts->size(); ++k) {
        const base::Json& pj = (*parts)[k];
        if (!pj.is_object()) return fail(base::Error(fmt::format("part {}: not an object", k + 1)));
        Part p;
        for (auto [key, field] : {std::pair{"id", &p.ID},
                                  {"role", &p.Role},
                                  {"original", &p.Original},
                                  {"transform", &p.Transform}}) {
          // The part number is added here and the entity number by fail, so the message names
          // both.
          if (auto st = Text(pj, key, field); !st)
            return fail(base::Wrap(fmt::format("part {}", k + 1), st.error()));
        }
        e.Parts.push_back(std::move(p));
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace velisk::synthetic
