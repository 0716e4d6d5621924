// Pictures placed on PDF pages: every "Do" of an image XObject is a
// placement with an id, its page rectangle and its image object; the bytes
// for a vision model; and one visit per distinct image object.
//
//   auto occ = ExtractImageOccurrencesFromContext(doc);  // p1_img1_Im0, ...
//   auto imgs = ExtractImagesMaxEdge("in.pdf", 896);     // JPEG per placement
//   EachImage("in.pdf", [](auto& placements, const image::Image& pic, int total) {
//     return base::Ok();
//   });
//
// Ids are "p<page>_img<n>_<resource name>", n counting the page's image
// placements from 1 in content order. Placements are found in the page's own
// content only: images drawn inside form XObjects and inline images give
// none, and UnseenImages counts them so that a caller can warn or act.
// ExternalizeInlineImages turns a page's inline images into image objects
// drawn in their place; EachImage and the PDF writer call it right after
// reading, so that inline images have placements, with the same ids in both.
// Errors: "open pdf: ...", "read pdf: ...", "page N images: ...".
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.h"
#include "base/json.h"
#include "image/image.h"
#include "pdf/text_state.h"

namespace velisk::pdf {

// A rectangle on a page in default user space: lower-left corner, size.
struct PageRect {
  double X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const PageRect&) const = default;
};

struct ImageOccurrence {
  std::string ID;             // "id"
  int Page = 0;               // "page", from 1
  std::string ResourceName;   // "resource_name", without "/"
  int ObjectNumber = 0;       // "object_number"; 0 when the entry is not a reference
  int Width = 0, Height = 0;  // "width", "height"; 0 when not integers
  PageRect Rect;              // "page_rect"
  std::string Filter;         // "filter", left out when empty
};

struct ExtractedImage {
  ImageOccurrence Occurrence;  // its fields at the top level of the JSON
  std::string Data;            // never serialised
  std::string MIMEType;        // "mime_type", left out when empty
};

base::OrderedJson ToJson(const PageRect& r);
base::OrderedJson ToJson(const ImageOccurrence& o);
base::OrderedJson ToJson(const ExtractedImage& e);

// One image XObject of a resource dictionary.
struct imageResource {
  std::string name;
  std::optional<QPDFObjGen> ref;  // when the entry is an indirect reference
  QPDFObjectHandle sd;            // the image stream
};

// Every placement of every page, pages in order, content order within one.
base::Result<std::vector<ImageOccurrence>> ExtractImageOccurrencesFromContext(QPDF& doc);
base::Result<std::vector<ImageOccurrence>> extractPageImageOccurrences(QPDF& doc, int page);

// Each placement with its JPEG (reduced to maxEdge when re-encoded; a stored
// JPEG is kept when not longer); placements whose bytes cannot be made are
// left out. ExtractImages uses maxEdge 896.
base::Result<std::vector<ExtractedImage>> ExtractImagesMaxEdge(const std::string& path,
                                                               int maxEdge);
base::Result<std::vector<ExtractedImage>> ExtractImages(const std::string& path);
base::Result<std::vector<ExtractedImage>> extractImagesFromContext(QPDF& doc, int maxEdge);

// visit(placements of one image object, its picture, number of distinct
// image objects) once per object, in the order of first placement; objects
// that do not decode (JBIG2, CCITT, JPEG 2000, a broken stream, a picture
// over the size limits) are counted and handed to undecoded instead, when
// given. visit's error stops the walk.
// Every inline image of every page's own content becomes an image XObject
// named by the library (/IIm1, ...) and drawn where it was. A page whose
// content cannot be parsed is left as it was.
void ExternalizeInlineImages(QPDF& doc);

using imageVisitor =
    std::function<base::Status(const std::vector<ImageOccurrence>&, const image::Image&, int)>;
using undecodedVisitor = std::function<void(const std::vector<ImageOccurrence>&)>;
base::Status EachImage(const std::string& path, const imageVisitor& visit,
                       const undecodedVisitor& undecoded = nullptr);

// The image XObjects of a resource dictionary by name (never fails: an empty
// map stands for every problem).
std::map<std::string, imageResource> imageXObjects(QPDFObjectHandle resources);
// The image the occurrence names among its page's resources; nullopt when
// none; an error only when the page cannot be had.
base::Result<std::optional<imageResource>> imageResourceForOccurrence(QPDF& doc,
                                                                      const ImageOccurrence& occ);
ImageOccurrence occurrenceForImage(int page, int index, const imageResource& res, const mat3& ctm);
// The bounding box of the unit square mapped by m.
PageRect unitSquareBBox(const mat3& m);
// JPEG bytes of an image stream for a vision model, and "image/jpeg".
struct encodedImage {
  std::string bytes;
  std::string mime;
};
base::Result<encodedImage> encodedImageBytes(QPDFObjectHandle sd, int maxEdge);

// Images that the placements above do not see, counted over all pages:
// image XObjects drawn inside form XObjects (forms followed to the same depth
// and work bounds as text) and inline images ("BI" ... "EI").
struct unseenImages {
  int inForms = 0;
  int inlineImages = 0;
  int total() const { return inForms + inlineImages; }
};
base::Result<unseenImages> UnseenImages(QPDF& doc);

}  // namespace velisk::pdf
