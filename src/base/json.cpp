/*
 * Wraps nlohmann parsing, dumping and member lookup so that malformed text gives an error result
 * and unsuitable members give a fallback. Two templates serve both the sorted and the
 * insertion-ordered JSON type, and the Get readers share one lookup.
 */
#include "base/json.h"

namespace velisk::base {

namespace {
template <class J>
Result<J> Parse(std::string_view text) {
  // With exceptions off, a syntax error yields a discarded value, so valid text is parsed once and
  // only a failure costs a second pass.
  J j = J::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    // Parse again with exceptions for the position and reason.
    try {
      J again = J::parse(text.begin(), text.end());
      (void)again;
    } catch (const std::exception& e) {
      return Failf("parse json: {}", e.what());
    }
    return Fail("parse json: invalid document");
  }
  return j;
}

template <class J>
std::string Dump(const J& j, int indent) {
  return j.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// The result points into j, so it is usable only while j lives unchanged. Null covers both a
// non-object and an absent key.
const Json* Member(const Json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}
}  // namespace

Result<Json> ParseJson(std::string_view text) { return Parse<Json>(text); }
Result<OrderedJson> ParseOrderedJson(std::string_view text) { return Parse<OrderedJson>(text); }

std::string DumpJson(const Json& j, int indent) { return Dump(j, indent); }
std::string DumpJson(const OrderedJson& j, int indent) { return Dump(j, indent); }

// '<', '>' and '&' can only occur inside strings, so a plain replacement is
// exact.
std::string DumpHTMLSafe(const OrderedJson& j, int indent) {
  std::string text = Dump(j, indent);
  std::string out;
  // A lower bound only: each escaped character grows from one byte to six.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string GetString(const Json& j, std::string_view key, std::string_view fallback) {
  const Json* v = Member(j, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::string(fallback);
}

int64_t GetInt(const Json& j, std::string_view key, int64_t fallback) {
  const Json* v = Member(j, key);
  if (v && v->is_number_integer()) return v->get<int64_t>();
  // The cast drops the fraction, so 3.9 gives 3 and -3.9 gives -3.
  if (v && v->is_number_float()) return static_cast<int64_t>(v->get<double>());
  return fallback;
}

double GetDouble(const Json& j, std::string_view key, double fallback) {
  const Json* v = Member(j, key);
  if (v && v->is_number()) return v->get<double>();
  return fallback;
}

bool GetBool(const Json& j, std::string_view key, bool fallback) {
  const Json* v = Member(j, key);
  if (!v) return fallback;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) {
    // The match is exact and case-sensitive: "True" or "yes" gives the fallback.
    const auto& s = v->get_ref<const std::string&>();
    if (s == "1" || s == "true") return true;
    if (s == "0" || s == "false") return false;
  }
  return fallback;
}

}  // namespace velisk::base
