/*
 * Builds the JSON schemas that a model's reply has to follow, one for the entity protocol, one for
 * mappings and one for image redactions alone. Small helpers make the string, enum, array and
 * object nodes; the list functions combine them, and wrapSchema adds the name and the strict flag.
 * Key order is controlled throughout: schemaMap sorts keys by name, while orderedPropsJson keeps
 * the order it is given, which the entity and part objects use. The top-level keys are the ones
 * parseModelJSON reads, so a rename must be made in both places.
 */
#include "engine/schema.h"

#include <algorithm>
#include <unordered_set>

#include "engine/mode.h"

namespace velisk::engine {
namespace {

using OJ = base::OrderedJson;

OJ StringType() { return schemaMap({{"type", "string"}}); }

// The values keep their order in the "enum" array; only the keys of the node are sorted.
OJ Enum(const std::vector<std::string>& values) {
  return schemaMap({{"type", "string"}, {"enum", OJ(values)}});
}

OJ Array(OJ items) { return schemaMap({{"type", "array"}, {"items", std::move(items)}}); }

// A closed object of ordinary properties.
OJ Object(std::vector<std::pair<std::string, OJ>> props, std::vector<std::string> required) {
  // Required names are given separately from the properties and are not compared with them, so a
  // new property has to be added to both lists. The properties come out sorted by name, the
  // required names in the order given.
  return schemaMap({{"type", "object"},
                    {"additionalProperties", false},
                    {"required", OJ(std::move(required))},
                    {"properties", schemaMap(std::move(props))}});
}

OJ OrderedObject(const orderedProps& props) {
  // Derived from the properties themselves, so every property is required and the two lists cannot
  // drift apart.
  std::vector<std::string> required;
  for (const orderedProp& p : props) required.push_back(p.name);
  return schemaMap({{"type", "object"},
                    {"additionalProperties", false},
                    {"required", OJ(std::move(required))},
                    {"properties", orderedPropsJson(props)}});
}

// The transform names of the synthetic transform table, in its order.
const std::vector<std::string>& TransformTableNames() {
  // Built on the first call and then shared by reference. The order here is the order of the
  // "transform" enum in the entity schema.
  static const std::vector<std::string> names = {"firstName",
                                                 "lastName",
                                                 "fullName",
                                                 "prefixLastName",
                                                 "possessiveLastName",
                                                 "possessiveFullName",
                                                 "commaName",
                                                 "initialLast",
                                                 "initials",
                                                 "streetAddress",
                                                 "postalCode",
                                                 "city",
                                                 "state",
                                                 "country",
                                                 "postalCodeCity",
                                                 "cityPostalCode",
                                                 "cityStatePostalCode",
                                                 "fullAddress",
                                                 "localAddress",
                                                 "email",
                                                 "url",
                                                 "ip",
                                                 "phoneNumber",
                                                 "name",
                                                 "samePattern",
                                                 "uuid",
                                                 "value",
                                                 "accountNumber",
                                                 "iban",
                                                 "creditCardNumber",
                                                 "birthdate",
                                                 "eventDate",
                                                 "alphanumeric",
                                                 "words"};
  return names;
}

}  // namespace

// The closed set of entity types the schema lets a model choose from; "OTHER" leaves room for a
// value that fits none of the rest.
const std::vector<std::string>& EntityTypes() {
  static const std::vector<std::string> v = {"NAME", "ADDRESS", "EMAIL",   "PHONE", "ORG",
                                             "ID",   "CARD",    "ACCOUNT", "IBAN",  "DOB",
                                             "IP",   "URL",     "OTHER"};
  return v;
}

// Wider than the locales that have a prompt example: "en_ZA", "af_ZA" and "da" may be answered
// here, though ExampleLocaleFor lists no example for them.
const std::vector<std::string>& ValueLocales() {
  static const std::vector<std::string> v = {"en",    "en_GB", "en_US", "en_ZA", "af_ZA", "es",
                                             "es_MX", "ca",    "eu",    "gl",    "pt_PT", "pt_BR",
                                             "fr",    "it",    "de",    "sv",    "da"};
  return v;
}

// The values allowed for an entity's "generator". It is set once per entity, while role and
// transform are set for each of its parts.
const std::vector<std::string>& EntityGenerators() {
  static const std::vector<std::string> v = {
      "person.name",  "location.address",   "company.name",        "internet.email",
      "internet.url", "internet.ip",        "phone.number",        "finance.account",
      "finance.iban", "finance.creditCard", "date.birthdate",      "date.event",
      "id.value",     "string.uuid",        "string.alphanumeric", "string.words"};
  return v;
}

// Roles and transforms are separate vocabularies that overlap only in part. The role is
// "postcodeCity" where the transform is "postalCodeCity", and "titledLastName" and "possessive"
// exist only as roles, so a name cannot be carried over from one list to the other unchecked.
const std::vector<std::string>& PartRoles() {
  static const std::vector<std::string> v = {"street",
                                             "postcodeCity",
                                             "postalCode",
                                             "city",
                                             "state",
                                             "country",
                                             "fullAddress",
                                             "firstName",
                                             "lastName",
                                             "fullName",
                                             "titledLastName",
                                             "possessive",
                                             "email",
                                             "phone",
                                             "url",
                                             "ip",
                                             "name",
                                             "value",
                                             "uuid",
                                             "samePattern",
                                             "birthdate",
                                             "eventDate",
                                             "accountNumber",
                                             "iban",
                                             "creditCardNumber"};
  return v;
}

base::OrderedJson orderedPropsJson(const orderedProps& props) {
  OJ out = OJ::object();
  // Keys appear in the order they are first assigned, which is the order of props. The schemas are
  // copied, since props belongs to the caller.
  for (const orderedProp& p : props) out[p.name] = p.schema;
  return out;
}

// Makes an object whose keys are sorted by name, whatever order the caller wrote them in: "type",
// "enum" comes out as "enum", "type". The same schema therefore serialises to the same text even
// after its members are rearranged in the code.
base::OrderedJson schemaMap(std::vector<std::pair<std::string, base::OrderedJson>> members) {
  // The stable sort keeps equal keys in the order given, so of two members with one name the later
  // value is the one that remains.
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  OJ out = OJ::object();
  for (auto& [key, value] : members) out[key] = std::move(value);
  return out;
}

// The envelope comes out as "name", "schema", "strict". The properties are taken as they are,
// neither sorted nor compared with required, so callers have to name the same keys in both
// arguments.
base::OrderedJson wrapSchema(std::string_view name, std::vector<std::string> required,
                             base::OrderedJson properties) {
  OJ schema = schemaMap({{"type", "object"},
                         {"additionalProperties", false},
                         {"required", OJ(std::move(required))},
                         {"properties", std::move(properties)}});
  return schemaMap({{"name", std::string(name)}, {"strict", true}, {"schema", std::move(schema)}});
}

// The object is closed over these three strings, so the generator, kept and risk fields that
// MappingFromReply can also read are not offered to the model.
base::OrderedJson mappingsSchema() {
  return Array(
      Object({{"type", StringType()}, {"original", StringType()}, {"replacement", StringType()}},
             {"type", "original", "replacement"}));
}

// Each entity holds the choices that apply to it as a whole and a list of parts, each with its own
// original text. Both levels use OrderedObject, so the fields stand in the schema as listed here,
// "id" first and "parts" last, and all of them are required.
base::OrderedJson entitiesSchema() {
  OJ part = OrderedObject({{"role", Enum(PartRoles())},
                           {"original", StringType()},
                           {"transform", Enum(collectTransforms(allTransformNames()))}});
  return Array(OrderedObject({{"id", StringType()},
                              {"type", Enum(EntityTypes())},
                              {"locale", Enum(ValueLocales())},
                              {"generator", Enum(EntityGenerators())},
                              {"keep", schemaMap({{"type", "boolean"}})},
                              {"parts", Array(std::move(part))}}));
}

base::OrderedJson imageRedactionsSchema(bool imageDetail) {
  // Region coordinates are plain numbers; the schema sets no range or unit for them.
  const OJ number = schemaMap({{"type", "number"}});
  std::vector<std::pair<std::string, OJ>> region = {
      {"x", number}, {"y", number}, {"w", number}, {"h", number}};
  std::vector<std::string> region_required = {"x", "y", "w", "h"};
  std::vector<std::pair<std::string, OJ>> item = {
      {"image_id", StringType()}, {"action", Enum({"blur", "cover"})}, {"reason", StringType()}};
  // "regions" is already named here although the property is added last, once the region object is
  // complete.
  std::vector<std::string> item_required = {"image_id", "action", "regions", "reason"};
  // With detail on, each region also needs its text and type, and each image item a description.
  // Names and required lists grow together, so the extra fields are never optional.
  if (imageDetail) {
    region.push_back({"text", StringType()});
    region.push_back({"type", StringType()});
    region_required.insert(region_required.end(), {"text", "type"});
    item.push_back({"description", StringType()});
    item_required.push_back("description");
  }
  // Must stay below the detail branch, because region and its required list are moved away here.
  // Adding it last does not affect the output, where the keys are sorted.
  item.push_back({"regions", Array(Object(std::move(region), std::move(region_required)))});
  return Array(Object(std::move(item), std::move(item_required)));
}

// Both variants ask for "image_redactions", whether or not the request carries images; the mode
// decides only between "entities" and "mappings" beside it.
base::OrderedJson SchemaFor(std::string_view mode, bool imageDetail) {
  if (UsesEntityProtocol(mode)) {
    return wrapSchema("pii_entities", {"entities", "image_redactions"},
                      schemaMap({{"entities", entitiesSchema()},
                                 {"image_redactions", imageRedactionsSchema(imageDetail)}}));
  }
  return wrapSchema("pii_mappings", {"mappings", "image_redactions"},
                    schemaMap({{"mappings", mappingsSchema()},
                               {"image_redactions", imageRedactionsSchema(imageDetail)}}));
}

// Shorthand for the form without the extra text, type and description fields.
base::OrderedJson Schema(std::string_view mode) { return SchemaFor(mode, false); }

// A reply in this form still goes through parseModelJSON, which takes the two absent lists as
// empty.
base::OrderedJson ImageOnlySchemaFor(bool imageDetail) {
  return wrapSchema("image_redactions", {"image_redactions"},
                    schemaMap({{"image_redactions", imageRedactionsSchema(imageDetail)}}));
}

// Drops repeats and keeps first occurrences in order, so "city", "ip", "city" becomes "city",
// "ip". This keeps the values of the "transform" enum distinct.
std::vector<std::string> collectTransforms(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& n : names) {
    if (seen.insert(n).second) out.push_back(n);
  }
  return out;
}

// Returns a copy, so a caller may change its list without touching the shared one.
std::vector<std::string> allTransformNames() { return TransformTableNames(); }

}  // namespace velisk::engine
