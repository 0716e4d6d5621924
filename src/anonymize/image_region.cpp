/*
 * Serialises one region; the four numbers are written even at zero, while an empty text drops its
 * key.
 */
#include "anonymize/image_region.h"

namespace velisk::anonymize {

base::OrderedJson ImageRegionJson(const ImageRegion& r) {
  base::OrderedJson j;
  j["x"] = r.X;
  j["y"] = r.Y;
  j["w"] = r.W;
  j["h"] = r.H;
  if (!r.Text.empty()) j["text"] = r.Text;
  if (!r.Type.empty()) j["type"] = r.Type;
  return j;
}

}  // namespace velisk::anonymize
