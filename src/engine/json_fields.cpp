/*
 * Reads typed members out of a JSON object, with one lookup and one error format shared by the
 * readers. Each reader checks the member's kind before it writes, so a failed read also leaves the
 * target as it was.
 */
#include "engine/json_fields.h"

#include <fmt/format.h>

namespace velisk::engine::json_fields {
namespace {

// Folds a missing key and an explicit null into nullptr, which the readers take as nothing to
// read. The pointer refers into obj and must not outlive it.
const base::Json* Member(const base::Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

// For example, what "entity", key "parts" and kind "an array" give: entity: "parts" is not an
// array.
base::Error WrongKind(std::string_view what, std::string_view key, std::string_view kind) {
  return base::Error(fmt::format("{}: \"{}\" is not {}", what, key, kind));
}

}  // namespace

base::Status String(const base::Json& obj, std::string_view what, std::string_view key,
                    std::string& out) {
  const base::Json* v = Member(obj, key);
  if (v == nullptr) return base::Ok();
  if (!v->is_string()) return base::Fail(WrongKind(what, key, "a string"));
  out = v->get<std::string>();
  return base::Ok();
}

base::Status Bool(const base::Json& obj, std::string_view what, std::string_view key, bool& out) {
  const base::Json* v = Member(obj, key);
  if (v == nullptr) return base::Ok();
  if (!v->is_boolean()) return base::Fail(WrongKind(what, key, "a boolean"));
  out = v->get<bool>();
  return base::Ok();
}

base::Status Number(const base::Json& obj, std::string_view what, std::string_view key,
                    double& out) {
  const base::Json* v = Member(obj, key);
  if (v == nullptr) return base::Ok();
  if (!v->is_number()) return base::Fail(WrongKind(what, key, "a number"));
  out = v->get<double>();
  return base::Ok();
}

base::Result<const base::Json*> Array(const base::Json& obj, std::string_view what,
                                      std::string_view key) {
  const base::Json* v = Member(obj, key);
  // A null pointer here is a success, so callers test the result for failure first and then the
  // pointer for null.
  if (v == nullptr) return nullptr;
  if (!v->is_array()) return base::Fail(WrongKind(what, key, "an array"));
  return v;
}

base::Status Object(const base::Json& j, std::string_view what) {
  if (!j.is_object()) return base::Fail(fmt::format("{}: not an object", what));
  return base::Ok();
}

}  // namespace velisk::engine::json_fields
