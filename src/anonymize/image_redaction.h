// ImageRedaction: the engine's decision for one image of a document, as the
// vision pass, the editor and OCR covers make it and the writers apply it.
//
//   ImageRedaction d{.ImageID = "word/media/image1.png", .Action = "cover",
//                    .Regions = {{.X = 0.1, .Y = 0.2, .W = 0.3, .H = 0.05}}};
//
// Actions: "none", "replace", "blur" or "cover", in any letter case. No
// regions means the whole image. Keep areas get their pixels back after a
// blur. Always applies the decision also to a placement kept by "none".
#pragma once

#include <string>
#include <vector>

#include "anonymize/image_region.h"

namespace velisk::anonymize {

struct ImageRedaction {
  std::string ImageID{};  // a PDF placement id, a DOCX picture part name, or "image"
  std::string Action{};
  std::vector<ImageRegion> Regions{};
  std::vector<ImageRegion> Keep{};
  std::string Reason{};
  bool Always = false;
  std::string Description{};
  std::string Data{};  // "replace": the bytes of the replacement picture
  bool operator==(const ImageRedaction&) const = default;
};

}  // namespace velisk::anonymize
