/*
 * Writes detection entities as JSON and reads them back from a model's reply. Writing keeps a
 * fixed key order and leaves out optional keys that say nothing; reading goes through the shared
 * field readers, and the first wrong kind rejects the whole entity.
 */
#include "engine/plan.h"

#include "engine/json_fields.h"

namespace velisk::engine {

base::OrderedJson EntityJson(const Entity& e) {
  base::OrderedJson j = base::OrderedJson::object();
  j["id"] = e.ID;
  j["type"] = e.Type;
  j["locale"] = e.Locale;
  j["generator"] = e.Generator;
  base::OrderedJson parts = base::OrderedJson::array();
  for (const Part& p : e.Parts) {
    base::OrderedJson pj = base::OrderedJson::object();
    if (!p.ID.empty()) pj["id"] = p.ID;
    if (!p.Role.empty()) pj["role"] = p.Role;
    pj["original"] = p.Original;
    pj["transform"] = p.Transform;
    parts.push_back(std::move(pj));
  }
  j["parts"] = std::move(parts);
  // Written only when true; on reading, an absent key leaves the entity's default in place.
  if (e.Keep) j["keep"] = true;
  return j;
}

base::OrderedJson EntitiesJson(const std::vector<Entity>& list) {
  base::OrderedJson out = base::OrderedJson::array();
  for (const Entity& e : list) out.push_back(EntityJson(e));
  return out;
}

base::Result<Entity> EntityFromJson(const base::Json& j) {
  namespace f = json_fields;
  Entity e;
  if (auto st = f::Object(j, "entity"); !st) return base::Fail(st.error());
  // Pairs each key with the address of its field, so one loop fills them all and stops at the
  // first failure.
  for (auto [key, out] : {std::pair{"id", &e.ID}, std::pair{"type", &e.Type},
                          std::pair{"locale", &e.Locale}, std::pair{"generator", &e.Generator}}) {
    if (auto st = f::String(j, "entity", key, *out); !st) return base::Fail(st.error());
  }
  if (auto st = f::Bool(j, "entity", "keep", e.Keep); !st) return base::Fail(st.error());
  auto parts = f::Array(j, "entity", "parts");
  if (!parts) return base::Fail(parts.error());
  // Missing or null parts are accepted: {"id":"n1","parts":null} gives an entity with that id and
  // no parts. This test must come before the dereference in the loop.
  if (*parts == nullptr) return e;
  for (const base::Json& pj : **parts) {
    // One part that is not an object, such as a bare string, fails the entity instead of being
    // skipped.
    if (auto st = f::Object(pj, "entity part"); !st) return base::Fail(st.error());
    Part p;
    for (auto [key, out] :
         {std::pair{"id", &p.ID}, std::pair{"role", &p.Role}, std::pair{"original", &p.Original},
          std::pair{"transform", &p.Transform}}) {
      if (auto st = f::String(pj, "entity part", key, *out); !st) return base::Fail(st.error());
    }
    e.Parts.push_back(std::move(p));
  }
  return e;
}

}  // namespace velisk::engine
