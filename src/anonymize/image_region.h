// ImageRegion: a rectangle inside an image in fractions of its width and
// height, origin top-left, as image decisions and OCR covers carry it.
//
//   ImageRegion r{.X = 0.5, .Y = 0, .W = 0.5, .H = 0.1};   // reaches the right edge
//   base::OrderedJson j = ImageRegionJson(r);              // {"x","y","w","h"}
#pragma once

#include <string>

#include "base/json.h"

namespace velisk::anonymize {

struct ImageRegion {
  double X = 0, Y = 0, W = 0, H = 0;
  std::string Text{};  // with image detail: the personal data in the region, as written
  std::string Type{};  // with image detail: NAME, ADDRESS, ID, DATE, PHONE, EMAIL, PLATE, FACE, …
  bool operator==(const ImageRegion&) const = default;
};

// {"x","y","w","h"[,"text"][,"type"]}: the texts left out when empty.
base::OrderedJson ImageRegionJson(const ImageRegion& r);

}  // namespace velisk::anonymize
