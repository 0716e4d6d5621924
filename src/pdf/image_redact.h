// Image decisions: replace a picture, blur it, cover it with grey, or keep
// it, whole or inside rectangles given as fractions of the picture; applied
// to decoded pictures and to the image objects of an opened PDF so that each
// placement shows what was decided for it, also when one image object is
// drawn in several places and only some of them are to change.
//
//   std::vector<ImageRedaction> d = {{.ImageID = "p1_img1_Im0", .Action = "blur"},
//                                    {.ImageID = "p2_img1_Im0", .Action = "none"}};
//   auto applied = ApplyImageRedactionsToContext(doc, d);  // page 2 keeps a copy
//
// Actions: "replace", "blur" and "cover" act, "none" keeps a placement as it
// was, anything else is ignored. An image object that cannot be decoded (an
// image mask, JPEG 2000, an unsupported colour space, a picture over the size
// limits) is not left as it was under a decision that acts: it is covered
// whole with grey (or, for "replace", shows the replacement picture). On an
// error the document may be half changed: do not write it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.h"
#include "base/json.h"
#include "image/image.h"
#include "pdf/image_decode.h"

namespace velisk::pdf {

// A rectangle as fractions of a picture, from its top-left corner, y down.
struct ImageRegion {
  double X = 0, Y = 0, W = 0, H = 0;  // "x", "y", "w", "h"
  bool operator==(const ImageRegion&) const = default;
};

struct ImageRedaction {
  // The {} initializers let callers name only the fields they set.
  std::string ImageID{};               // "image_id": an ImageOccurrence id
  std::string Action{};                // "action"
  std::vector<ImageRegion> Regions{};  // "regions": none means the whole picture
  std::vector<ImageRegion> Keep{};     // "keep": given back their pixels after a blur
  std::string Reason{};                // "reason": free text, never acted on
  bool Always = false;                 // also for placements kept by "none" (not serialised)
  std::string Data{};  // "replace": the replacement picture's bytes (not serialised)
};

base::OrderedJson ToJson(const ImageRedaction& d);
// A list of decisions as JSON (an array of objects with the keys above).
base::Result<std::vector<ImageRedaction>> ParseImageRedactions(std::string_view json);

// Applies the decisions to the document's image objects; returns how many
// decisions acted (always-decisions on kept copies are not counted).
base::Result<int> ApplyImageRedactionsToContext(QPDF& doc,
                                                const std::vector<ImageRedaction>& decisions);

// Applies one decision to a picture in place; true when it acted. A
// replacement that does not decode, and regions that are all empty, blur the
// whole picture instead.
bool ApplyDecision(image::Image& picture, const ImageRedaction& decision);
// Fills the part of rect inside the picture with the cover grey.
void CoverRegion(image::Image& picture, image::Rect rect);
// Blurs the part of rect inside the picture (three box rounds; the radius is
// min(width, height) / 5 held to 12..80).
void BlurRegion(image::Image& picture, image::Rect rect);

// Fractions to a pixel rectangle: floor of the start, ceil of the end,
// limited to the picture.
image::Rect normalizedRegionToRect(image::Rect bounds, const ImageRegion& region);
// True when an element equals d with both ImageID and Reason left out.
bool containsDecision(const std::vector<ImageRedaction>& list, const ImageRedaction& d);

// A new image stream's dictionary and data: an RGB JPEG (quality 78), a grey
// JPEG for a grey JPEG source, Flate-compressed grey samples for a raw grey
// source.
struct imageStreamData {
  QPDFObjectHandle dict;  // without Length
  std::string data;
};
base::Result<imageStreamData> encodeReplacementImage(const image::Image& picture, sourceKind kind);
// The data as a new stream object of the document / in place of an image
// stream's dictionary and data (its object number stays).
QPDFObjectHandle newImageStream(QPDF& doc, const imageStreamData& s);
void replaceImageStream(QPDFObjectHandle stream, const imageStreamData& s);

// Gives page its own resources and XObject dictionaries in which name
// refers to image (other pages that shared them are not touched).
base::Status repointPageImage(QPDF& doc, int page, const std::string& name, QPDFObjectHandle image);

}  // namespace velisk::pdf
