// JSON on nlohmann::json without exceptions at the edges.
//
// Parse returns an error instead of throwing; Dump never throws (invalid
// UTF-8 in strings is replaced by U+FFFD). The Get* readers are lenient:
// a missing key or a value of the wrong kind gives the fallback.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace velisk::base {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

Result<Json> ParseJson(std::string_view text);
Result<OrderedJson> ParseOrderedJson(std::string_view text);

// Compact (indent < 0) or indented text; never throws.
std::string DumpJson(const Json& j, int indent = -1);
std::string DumpJson(const OrderedJson& j, int indent = -1);
// DumpJson with "<", ">" and "&" written as \u escapes, so the text can sit
// inside HTML or a script.
std::string DumpHTMLSafe(const OrderedJson& j, int indent = -1);

std::string GetString(const Json& j, std::string_view key, std::string_view fallback = {});
int64_t GetInt(const Json& j, std::string_view key, int64_t fallback = 0);
double GetDouble(const Json& j, std::string_view key, double fallback = 0);
// Accepts true/false, numbers (non-zero is true) and "1"/"0"/"true"/"false".
bool GetBool(const Json& j, std::string_view key, bool fallback = false);

}  // namespace velisk::base
