/*
 * Resolves generator keys, entity types and ids against fixed tables, and builds the default
 * placeholder of a single value. The rows behind GeneratorRows are the source of modules,
 * placeholder types and transforms; AllTransforms is copied from them on first use, and
 * transformsOf then doubles as the test for a known key. effectiveGenerator and isPersonEntity
 * apply that test to an entity's own generator before they fall back on its type.
 * DefaultGeneratorTemplate takes a separate path, with its own type table and a hash of the
 * original as the id.
 */
#include "synthetic/generators.h"

#include <vector>

#include <fmt/format.h>

#include "lite/text/runes.h"

namespace velisk::synthetic {

namespace {

// The views point at string literals, so copies of them, such as the results of generatorModule
// and generatorType, stay valid for the whole run. A row built from temporary strings would break
// that.
struct GeneratorRow {
  std::string_view key;
  std::string_view module;
  std::string_view type;
  std::vector<std::pair<std::string_view, std::string_view>> transforms;
};

const std::vector<GeneratorRow>& GeneratorRows() {
  // The first text of a transform is the name a plan asks for, the braced one the script method
  // that renders it, and the two may differ: "postalCode" renders "{zipCode}". Placeholder types
  // repeat across rows (ACCOUNT, OTHER), so a type alone does not identify a row.
  static const std::vector<GeneratorRow> rows = {
      {"person.name",
       "person",
       "NAME",
       {{"firstName", "{firstName}"},
        {"lastName", "{lastName}"},
        {"fullName", "{fullName}"},
        {"prefixLastName", "{prefix} {lastName}"},
        {"possessiveLastName", "{lastName}'s"},
        {"possessiveFullName", "{fullName}'s"},
        {"commaName", "{lastName}, {firstName}"},
        {"initialLast", "{firstInitial}. {lastName}"},
        {"initials", "{firstName}"}}},
      {"location.address",
       "location",
       "ADDRESS",
       {{"streetAddress", "{streetAddress}"},
        {"postalCode", "{zipCode}"},
        {"city", "{city}"},
        {"state", "{state}"},
        {"country", "{country}"},
        {"postalCodeCity", "{zipCode} {city}"},
        {"cityPostalCode", "{city} {zipCode}"},
        {"cityStatePostalCode", "{city}, {state} {zipCode}"},
        {"fullAddress", "{fullAddress}"},
        {"localAddress", "{localAddress}"}}},
      {"internet.email", "internet", "EMAIL", {{"email", "{email}"}}},
      {"internet.url", "internet", "URL", {{"url", "{url}"}}},
      {"internet.ip", "internet", "IP", {{"ip", "{ip}"}}},
      {"phone.number", "phone", "PHONE", {{"phoneNumber", "{number}"}}},
      {"company.name", "company", "ORG", {{"name", "{name}"}}},
      {"id.value",
       "id",
       "ID",
       {{"samePattern", "{value}"}, {"uuid", "{uuid}"}, {"value", "{value}"}}},
      {"finance.account",
       "finance",
       "ACCOUNT",
       {{"accountNumber", "{accountNumber}"},
        {"iban", "{iban}"},
        {"samePattern", "{accountNumber}"}}},
      {"finance.iban", "finance", "ACCOUNT", {{"iban", "{iban}"}, {"samePattern", "{iban}"}}},
      {"finance.creditCard",
       "finance",
       "CARD",
       {{"creditCardNumber", "{creditCardNumber}"}, {"samePattern", "{creditCardNumber}"}}},
      {"date.birthdate", "date", "DOB", {{"birthdate", "{birthdate}"}}},
      {"date.event", "date", "OTHER", {{"eventDate", "{eventDate}"}}},
      {"string.uuid", "string", "OTHER", {{"uuid", "{uuid}"}}},
      {"string.alphanumeric",
       "string",
       "OTHER",
       {{"alphanumeric", "{alphanumeric}"}, {"samePattern", "{alphanumeric}"}}},
      {"string.words", "string", "OTHER", {{"words", "{words}"}}},
  };
  return rows;
}

// Keys are compared byte for byte, without trimming or case folding, so callers clean the key
// first. The pointer stays valid because the rows never change after they are built.
const GeneratorRow* RowOf(std::string_view key) {
  for (const GeneratorRow& r : GeneratorRows()) {
    if (r.key == key) return &r;
  }
  return nullptr;
}

using TextMap = std::map<std::string, std::string, std::less<>>;

const TextMap& TypeGenerators() {
  // Not the inverse of the rows' type column: IBAN has an entry of its own although the
  // finance.iban row has the type ACCOUNT, and ACCOUNT leads to finance.account.
  static const TextMap m = {
      {"NAME", "person.name"},
      {"ADDRESS", "location.address"},
      {"EMAIL", "internet.email"},
      {"URL", "internet.url"},
      {"IP", "internet.ip"},
      {"PHONE", "phone.number"},
      {"ORG", "company.name"},
      {"ID", "id.value"},
      {"CARD", "finance.creditCard"},
      {"ACCOUNT", "finance.account"},
      {"IBAN", "finance.iban"},
      {"DOB", "date.birthdate"},
      {"OTHER", "string.alphanumeric"},
  };
  return m;
}

// Upper-cased type -> module and method of its default template.
const std::map<std::string, std::pair<std::string, std::string>, std::less<>>& DefaultTemplates() {
  // These methods go straight into the placeholder and need not match those in the rows'
  // templates: PHONE uses phoneNumber here, while the phone.number row renders "{number}". A type
  // missing here, such as OTHER or CARD, gets the generic module even though TypeGenerators knows
  // it.
  static const std::map<std::string, std::pair<std::string, std::string>, std::less<>> m = {
      {"NAME", {"person", "fullName"}},
      {"GIVEN_NAME", {"person", "firstName"}},
      {"FAMILY_NAME", {"person", "lastName"}},
      {"DOB", {"date", "birthdate"}},
      {"LOCATION", {"location", "city"}},
      {"ADDRESS", {"location", "fullAddress"}},
      {"ZIP_CODE", {"location", "postalCode"}},
      {"CITY", {"location", "city"}},
      {"COUNTRY", {"location", "country"}},
      {"ORG", {"company", "name"}},
      {"EMAIL", {"internet", "email"}},
      {"PHONE", {"phone", "phoneNumber"}},
      {"FAX", {"phone", "phoneNumber"}},
      {"URL", {"internet", "url"}},
      {"IP", {"internet", "ip"}},
      {"IBAN", {"finance", "iban"}},
      {"BANK_ACCOUNT", {"finance", "accountNumber"}},
      {"CREDIT_CARD", {"finance", "creditCardNumber"}},
      {"SSN_US", {"id", "value"}},
      {"DNI_ES", {"id", "value"}},
      {"NIE_ES", {"id", "value"}},
      {"NIF_ES", {"id", "value"}},
      {"PASSPORT", {"id", "value"}},
      {"DRIVER_LICENSE", {"id", "value"}},
      {"TAX_ID", {"id", "value"}},
      {"NATIONAL_ID", {"id", "value"}},
      {"EMPLOYEE_ID", {"string", "alphanumeric"}},
      {"CUSTOMER_ID", {"string", "alphanumeric"}},
      {"CASE_ID", {"string", "alphanumeric"}},
      {"INVOICE_ID", {"string", "alphanumeric"}},
      {"HEALTH_ID", {"string", "alphanumeric"}},
      {"MEDICAL_RECORD", {"string", "alphanumeric"}},
      {"LICENSE_PLATE", {"id", "value"}},
      {"USERNAME", {"internet", "username"}},
      {"OTHER_ID", {"id", "value"}},
  };
  return m;
}

std::string Upper(std::string_view s) { return lite::runes::Upper(s); }

}  // namespace

const std::map<std::string, TransformTable, std::less<>>& AllTransforms() {
  static const auto* all = [] {
    // Allocated once and never freed, so pointers from transformsOf stay valid even while other
    // static objects are being destroyed.
    auto* m = new std::map<std::string, TransformTable, std::less<>>();
    for (const GeneratorRow& r : GeneratorRows()) {
      TransformTable& t = (*m)[std::string(r.key)];
      for (const auto& [name, tmpl] : r.transforms)
        t.emplace(std::string(name), Transform{std::string(tmpl)});
    }
    return m;
  }();
  return *all;
}

const TransformTable* transformsOf(std::string_view generator) {
  auto it = AllTransforms().find(generator);
  return it == AllTransforms().end() ? nullptr : &it->second;
}

std::string_view generatorModule(std::string_view generator) {
  const GeneratorRow* r = RowOf(generator);
  return r == nullptr ? std::string_view() : r->module;
}

std::string_view generatorType(std::string_view generator) {
  const GeneratorRow* r = RowOf(generator);
  return r == nullptr ? std::string_view() : r->type;
}

std::string_view generatorForType(std::string_view upperType) {
  auto it = TypeGenerators().find(upperType);
  return it == TypeGenerators().end() ? std::string_view() : std::string_view(it->second);
}

bool isLengthFitted(std::string_view generator) {
  return generator == "location.address" || generator == "company.name" ||
         generator == "internet.url";
}

uint32_t stableID(std::string_view original) {
  uint32_t h = 2166136261u;
  // The unsigned type matters: a signed char would sign-extend bytes from 0x80 up and change the
  // id of accented text.
  for (unsigned char c : original) {
    h ^= c;
    h *= 16777619u;
  }
  // Gives 0 to 65534, so at most four hex digits. "a" hashes to 0xe40c292c, which leaves 0xd39; as
  // the id is not zero-padded, a NAME becomes "NAME_d39".
  return h % 65535u;
}

std::string DefaultGeneratorTemplate(std::string_view type, std::string_view original,
                                     std::string_view locale) {
  // The cleaned type serves both as the id's prefix and as the table key, so " name" and "NAME"
  // give the same placeholder for the same original.
  std::string t = Upper(lite::runes::TrimSpace(type));
  if (t.empty()) t = "OTHER";
  std::string id = fmt::format("{}_{:x}", t, stableID(original));
  std::string_view loc = lite::runes::TrimSpace(locale);
  auto it = DefaultTemplates().find(t);
  std::string module = it == DefaultTemplates().end() ? "generic" : it->second.first;
  std::string method = it == DefaultTemplates().end() ? "value" : it->second.second;
  // In the format string "{{{{" yields two literal braces and the remaining "{}" is the first
  // argument. An unknown type "foo" without a locale gives "{{generic.FOO_<hash>.value}}".
  if (loc.empty()) return fmt::format("{{{{{}.{}.{}}}}}", module, id, method);
  return fmt::format("{{{{{}.{}.{}.{}}}}}", module, id, method, loc);
}

std::string inferGeneratorFromID(std::string_view id) {
  // Without a "_" the find returns npos and the whole id is the prefix. The cut is at the first
  // "_", so "credit_card_1" is looked up as "CREDIT" and implies nothing.
  std::string_view head = id.substr(0, id.find('_'));
  return std::string(generatorForType(Upper(head)));
}

bool isPersonEntity(const Entity& e) {
  std::string_view g = lite::runes::TrimSpace(e.Generator);
  if (g == "person.name") return true;
  // A known generator outranks the type: an entity of type NAME with "internet.email" is not a
  // person. An unknown or empty generator lets the type decide.
  if (transformsOf(g) != nullptr) return false;
  return Upper(e.Type) == "NAME";
}

std::string effectiveGenerator(const Entity& e) {
  std::string_view g = lite::runes::TrimSpace(e.Generator);
  if (transformsOf(g) != nullptr) return std::string(g);
  // The type outranks the id: type "phone" with id "name_3" gives "phone.number". If the id
  // implies nothing either, the result is empty, which callers must handle as no generator.
  if (auto t = generatorForType(Upper(lite::runes::TrimSpace(e.Type))); !t.empty())
    return std::string(t);
  return inferGeneratorFromID(e.ID);
}

}  // namespace velisk::synthetic
