// The image records of the vision road: an image as sent to a model
// (ImageInput) and the decision that comes back for it (ImageRedaction),
// with regions in fractions of the image (anonymize::ImageRegion).
//
//   ImageInput in{.ID = "p1-0-Im0", .Page = 1, .Width = 640, .Height = 480,
//                 .DataURL = "data:image/jpeg;base64,..."};
//   ImageRedaction r{.ImageID = in.ID, .Action = "blur"};   // no regions: the whole image
//
// Image ids: a PDF placement id, a DOCX part name, or "image" for a picture file.
#pragma once

#include <string>
#include <vector>

#include "anonymize/image_redaction.h"
#include "anonymize/image_region.h"
#include "base/error.h"
#include "base/json.h"

namespace velisk::engine {

using anonymize::ImageRegion;

// Where an image sits on its page (points for PDF and DOCX, zeros otherwise).
struct ImagePageRect {
  double X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const ImagePageRect&) const = default;
};

struct ImageInput {
  std::string ID{};
  int Page = 0;               // the PDF page, 0 for other formats
  int Width = 0, Height = 0;  // source pixels, 0 when unknown
  ImagePageRect PageRect{};
  std::string DataURL{};  // "data:<mime>;base64,<bytes>"
};

using anonymize::ImageRedaction;

// {"image_id","action"[,"regions"][,"keep"][,"reason"][,"description"]}.
base::OrderedJson ImageRedactionJson(const ImageRedaction& r);
// Reads one decision as a model writes it (missing keys are empty).
base::Result<ImageRedaction> ImageRedactionFromJson(const base::Json& j);

}  // namespace velisk::engine
