// The strict JSON schemas that constrain a detection model's reply, and the
// vocabularies of the entity schema.
//
//   auto fmt = SchemaFor("synthetic", false);   // {"name":"pii_entities","schema":…,"strict":true}
//   req.response_format = chat::ResponseFormat{"json_schema", fmt};
//
// Key order on the wire: every map writes its keys in ascending byte order,
// except the properties of an entity (id, type, locale, generator, keep,
// parts) and of a part (role, original, transform), which keep their
// declared order, so that a decoder that generates members in schema order
// writes them in that order. Lists keep their order. Every call builds a
// fresh tree.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace velisk::engine {

// The 13 entity types, 17 value locales, 16 generators and 25 part roles
// of the entity schema, in schema order.
const std::vector<std::string>& EntityTypes();
const std::vector<std::string>& ValueLocales();
const std::vector<std::string>& EntityGenerators();
const std::vector<std::string>& PartRoles();

// Properties that serialise in list order.
struct orderedProp {
  std::string name;
  base::OrderedJson schema;
};
using orderedProps = std::vector<orderedProp>;
base::OrderedJson orderedPropsJson(const orderedProps& props);

// An ordinary schema map: the members written in ascending key order.
base::OrderedJson schemaMap(std::vector<std::pair<std::string, base::OrderedJson>> members);

// {"name","schema":{"additionalProperties":false,"properties",…,"required",…,"type":"object"},"strict":true}.
base::OrderedJson wrapSchema(std::string_view name, std::vector<std::string> required,
                             base::OrderedJson properties);

base::OrderedJson mappingsSchema();
base::OrderedJson entitiesSchema();
// The image decisions; with detail a region also has "text" and "type" and
// an item "description", all required.
base::OrderedJson imageRedactionsSchema(bool imageDetail);

// "pii_entities" for the entity modes, else "pii_mappings"; both with "image_redactions".
base::OrderedJson SchemaFor(std::string_view mode, bool imageDetail);
// SchemaFor(mode, false).
base::OrderedJson Schema(std::string_view mode);
// "image_redactions" alone, for vision calls.
base::OrderedJson ImageOnlySchemaFor(bool imageDetail);

// Each name once, at its first position.
std::vector<std::string> collectTransforms(const std::vector<std::string>& names);
// The transform names of the synthetic transform table.
std::vector<std::string> allTransformNames();

}  // namespace velisk::engine
