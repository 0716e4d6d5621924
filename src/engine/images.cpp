/*
 * Turns an image redaction into ordered JSON and back. Writing keeps a fixed key order and leaves
 * out empty optional fields. Reading checks each value through the json_fields helpers and stops
 * at the first error, so a caller gets either a complete record or that error.
 */
#include "engine/images.h"

#include "engine/json_fields.h"

namespace velisk::engine {
namespace {

namespace f = json_fields;

base::OrderedJson RegionsJson(const std::vector<ImageRegion>& list) {
  base::OrderedJson out = base::OrderedJson::array();
  for (const ImageRegion& r : list) out.push_back(anonymize::ImageRegionJson(r));
  return out;
}

// Regions are appended to out as they are read, so after a failure it may hold the earlier ones;
// the caller then discards the whole record.
base::Status ReadRegions(const base::Json& j, std::string_view key, std::vector<ImageRegion>& out) {
  auto list = f::Array(j, "image redaction", key);
  if (!list) return base::Fail(list.error());
  // A null pointer here is not an error: there is no list to read and out stays as it was.
  if (*list == nullptr) return base::Ok();
  for (const base::Json& rj : **list) {
    if (auto st = f::Object(rj, "image region"); !st) return st;
    ImageRegion r;
    // Pairing each key with the address of its member lets one loop read all four numbers with the
    // same check.
    for (auto [k, v] :
         {std::pair{"x", &r.X}, std::pair{"y", &r.Y}, std::pair{"w", &r.W}, std::pair{"h", &r.H}}) {
      if (auto st = f::Number(rj, "image region", k, *v); !st) return st;
    }
    if (auto st = f::String(rj, "image region", "text", r.Text); !st) return st;
    if (auto st = f::String(rj, "image region", "type", r.Type); !st) return st;
    out.push_back(std::move(r));
  }
  return base::Ok();
}

}  // namespace

base::OrderedJson ImageRedactionJson(const ImageRedaction& r) {
  base::OrderedJson j = base::OrderedJson::object();
  // The id and the action are written even when empty, unlike the fields below.
  j["image_id"] = r.ImageID;
  j["action"] = r.Action;
  if (!r.Regions.empty()) j["regions"] = RegionsJson(r.Regions);
  if (!r.Keep.empty()) j["keep"] = RegionsJson(r.Keep);
  if (!r.Reason.empty()) j["reason"] = r.Reason;
  if (!r.Description.empty()) j["description"] = r.Description;
  return j;
}

base::Result<ImageRedaction> ImageRedactionFromJson(const base::Json& j) {
  ImageRedaction r;
  if (auto st = f::Object(j, "image redaction"); !st) return base::Fail(st.error());
  for (auto [key, out] :
       {std::pair{"image_id", &r.ImageID}, std::pair{"action", &r.Action},
        std::pair{"reason", &r.Reason}, std::pair{"description", &r.Description}}) {
    if (auto st = f::String(j, "image redaction", key, *out); !st) return base::Fail(st.error());
  }
  if (auto st = ReadRegions(j, "regions", r.Regions); !st) return base::Fail(st.error());
  if (auto st = ReadRegions(j, "keep", r.Keep); !st) return base::Fail(st.error());
  return r;
}

}  // namespace velisk::engine
