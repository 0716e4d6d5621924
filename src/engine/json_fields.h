// Readers of one member of a JSON object as a model reply holds it: a
// missing member or null leaves the target as it was, a member of another
// kind fails with "<what>: \"<key>\" is not a <kind>". Internal to the
// engine's decoders.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace velisk::engine::json_fields {

base::Status String(const base::Json& obj, std::string_view what, std::string_view key,
                    std::string& out);
base::Status Bool(const base::Json& obj, std::string_view what, std::string_view key, bool& out);
base::Status Number(const base::Json& obj, std::string_view what, std::string_view key,
                    double& out);
// The member when it is an array; nullptr when missing or null; fails otherwise.
base::Result<const base::Json*> Array(const base::Json& obj, std::string_view what,
                                      std::string_view key);
// Fails unless j is an object ("<what>: not an object").
base::Status Object(const base::Json& j, std::string_view what);

}  // namespace velisk::engine::json_fields
