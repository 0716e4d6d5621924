/*
 * Decodes the text a detection model answers with into a modelResponse and weeds out values that
 * do not fit their type. parseModelJSON strips a code fence, cuts out the outermost braces, parses
 * them and reads three lists through ReadList, where the first bad item fails the whole reply.
 * Dates are re-filed before dropLabels runs, because the shape test goes by the type an item has
 * at that moment. The last two functions format details for progress reports.
 */
#include "engine/reply.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "anonymize/unicode.h"
#include "engine/dates.h"
#include "engine/json_fields.h"
#include "engine/value_notes.h"
#include "lite/ner/value_shape.h"

namespace velisk::engine {
namespace {

namespace f = json_fields;

// Only a fence at the very start, after trimming, is taken off; one that follows prose is left for
// the brace search in parseModelJSON.
std::string_view StripFence(std::string_view s) {
  s = anonymize::trimSpace(s);
  if (!s.starts_with("```")) return s;
  if (s.starts_with("```json")) {
    s.remove_prefix(7);
  } else {
    s.remove_prefix(3);
  }
  // Catches an empty block, where the closing fence directly follows the opening one and is now at
  // the front.
  if (s.starts_with("```")) s.remove_prefix(3);
  if (s.ends_with("```")) s.remove_suffix(3);
  return anonymize::trimSpace(s);
}

base::Result<anonymize::Mapping> MappingFromReply(const base::Json& j) {
  anonymize::Mapping m;
  if (auto st = f::Object(j, "mapping"); !st) return base::Fail(st.error());
  for (auto [key, out] :
       {std::pair{"type", &m.Type}, std::pair{"original", &m.Original},
        std::pair{"replacement", &m.Replacement}, std::pair{"generator", &m.Generator}}) {
    if (auto st = f::String(j, "mapping", key, *out); !st) return base::Fail(st.error());
  }
  if (auto st = f::Bool(j, "mapping", "kept", m.Kept); !st) return base::Fail(st.error());
  // Read as a double and clamped before the cast, because converting an out-of-range double to int
  // is undefined. 250.7 gives 100, -3 gives 0 and 41.9 is cut to 41; NaN passes through a clamp,
  // so it is tested first.
  double risk = 0;
  if (auto st = f::Number(j, "mapping", "risk", risk); !st) return base::Fail(st.error());
  // A score is 0..100; a reply's number can be anything a double holds.
  m.Risk = std::isnan(risk) ? 0 : static_cast<int>(std::clamp(risk, 0.0, 100.0));
  return m;
}

// Decodes every item of obj[key] with read into out.
template <class T, class Read>
base::Status ReadList(const base::Json& obj, std::string_view key, Read read, std::vector<T>& out) {
  auto list = f::Array(obj, "reply", key);
  if (!list) return base::Fail(list.error());
  // A null list counts as empty and leaves out untouched.
  if (*list == nullptr) return base::Ok();
  out.reserve((*list)->size());
  for (const base::Json& item : **list) {
    auto v = read(item);
    if (!v) return base::Fail(v.error());
    out.push_back(std::move(*v));
  }
  return base::Ok();
}

}  // namespace

base::Result<modelResponse> parseModelJSON(std::string_view reply) {
  std::string_view s = StripFence(reply);
  size_t open = s.find('{');
  size_t close = s.rfind('}');
  // The last test covers a "}" that stands before the only "{", where the length computed below
  // could wrap around.
  if (open == std::string_view::npos || close == std::string_view::npos || open >= close) {
    return base::Fail("no JSON object found");
  }
  auto doc = base::ParseJson(s.substr(open, close - open + 1));
  if (!doc) return base::Fail(doc.error());
  modelResponse out;
  if (auto st = ReadList(*doc, "mappings", MappingFromReply, out.Mappings); !st) {
    return base::Fail(st.error());
  }
  if (auto st = ReadList(*doc, "entities", EntityFromJson, out.Entities); !st) {
    return base::Fail(st.error());
  }
  if (auto st = ReadList(*doc, "image_redactions", ImageRedactionFromJson, out.ImageRedactions);
      !st) {
    return base::Fail(st.error());
  }
  return dropLabels(datesStayDates(std::move(out)));
}

modelResponse dropLabels(modelResponse reply) {
  ValueNotes notes;
  std::vector<Entity> entities;
  for (Entity& e : reply.Entities) {
    std::vector<Part> kept;
    for (Part& p : e.Parts) {
      if (lite::ValueShape(e.Type, p.Original)) {
        kept.push_back(std::move(p));
      } else {
        notes.Add(e.Type, p.Original);
      }
    }
    // An entity that arrived without parts is dropped here too, with no note added.
    if (kept.empty()) continue;
    e.Parts = std::move(kept);
    entities.push_back(std::move(e));
  }
  reply.Entities = std::move(entities);
  std::vector<anonymize::Mapping> mappings;
  for (anonymize::Mapping& m : reply.Mappings) {
    if (lite::ValueShape(m.Type, m.Original)) {
      mappings.push_back(std::move(m));
    } else {
      notes.Add(m.Type, m.Original);
    }
  }
  reply.Mappings = std::move(mappings);
  notes.Log("anonymize.labels_dropped");
  return reply;
}

std::string foundDetail(const modelResponse& reply) {
  if (reply.Entities.empty() && reply.Mappings.empty()) return "";
  base::OrderedJson j = base::OrderedJson::object();
  if (!reply.Entities.empty()) j["entities"] = EntitiesJson(reply.Entities);
  if (!reply.Mappings.empty()) j["mappings"] = anonymize::MappingsJson(reply.Mappings);
  return base::DumpJson(j);
}

// Rounds, so 0.9996 already reads "1.000".
std::string formatShare(double share) { return fmt::format("{:.3f}", share); }

}  // namespace velisk::engine
