// Image XObjects of a PDF to pictures: JPEG streams through the JPEG
// decoder, raw samples (filters undone by the object library) in grey, RGB,
// CMYK and indexed spaces at 1, 2, 4, 8 and 16 bits, with Decode arrays.
//
//   auto d = decodeImageStream(stream);   // Result<decodedImage>
//   if (d) use(d->picture, d->kind);      // RGBA, every pixel opaque
//
// Refusals carry fixed texts: "nil image stream", "image mask (a stencil,
// not a picture)", "JPEG 2000 images are not decoded", "image stream missing
// dimensions", "unsupported image bit depth N", "short image stream: N bytes
// for WxH", "color space nested too deep", "unsupported image color space X",
// "empty color space", "short Indexed color space", "Indexed over Indexed",
// "ICCBased without its profile", "ICCBased profile: ...", "ICCBased with N
// components", "unsupported Indexed palette T". Every decode is held to the
// picture limits of image::Limits (pixel count, pixels per stored byte)
// before any pixel memory is taken, and raw samples are inflated only as far
// as the picture needs, so a small stream cannot expand without bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.h"
#include "image/codec.h"
#include "image/image.h"

namespace velisk::pdf {

// How the picture was stored; it chooses the encoding of a replacement.
enum class sourceKind : int {
  rawColour = 0,  // raw samples in a space other than grey (indexed too)
  jpegColour = 1,
  jpegGray = 2,
  rawGray = 3,
};

struct decodedImage {
  image::Image picture;  // RGBA, origin (0, 0), alpha 255 everywhere
  sourceKind kind = sourceKind::rawColour;
};

// A resolved colour space.
struct imageSpace {
  int comps = 0;     // 1 gray, 3 rgb, 4 cmyk, 1 indexed
  std::string kind;  // "gray", "rgb", "cmyk", "indexed"
  // indexed only: the palette's space (never indexed) and the palette,
  // base.comps bytes per entry.
  std::vector<imageSpace> base;  // empty, or exactly one
  std::string lookup;

  // Red, green, blue of one pixel's decoded component values.
  void rgb(const double* values, uint8_t out[3]) const;
};

base::Result<decodedImage> decodeImageStream(QPDFObjectHandle stream,
                                             const image::Limits& limits = {});

// The colour space object resolved; callers start at depth 0.
base::Result<imageSpace> resolveImageSpace(QPDFObjectHandle object, int depth);
// The palette of an Indexed space: a string's bytes or a stream's data.
base::Result<std::string> indexedLookup(QPDFObjectHandle object);

// The stream's filter names joined by "," in chain order ("FlateDecode,DCTDecode"),
// else the Filter entry's text without its leading "/", else "".
std::string filterName(QPDFObjectHandle stream);
// True when a filter of the chain is exactly name, or (for a Filter entry of
// another form) its text contains name.
bool hasFilter(QPDFObjectHandle stream, std::string_view name);

// The stream's stored (still encoded) bytes.
std::string storedBytes(QPDFObjectHandle stream);

}  // namespace velisk::pdf
