// Decoding and encoding of picture files: PNG, JPEG, GIF, BMP, TIFF, WebP.
//
//   auto d = image::Decode(bytes);            // limits: image::Limits{}
//   if (!d) return base::FailWrap("decode image", d.error());
//   image::Image upright = image::Upright(d->image, d->orientation);
//   auto jpeg = image::Encode(upright, image::Format::kJPEG, {.quality = 90});
//
// Decode checks the size that the file's header declares against the limits
// before it allocates any pixel memory, so a small file that claims 60,000 ×
// 60,000 pixels is refused at once with an error that Is(ErrTooLarge):
//   "png: 60000x60000 pixels: image too large (limit 100000000 pixels)".
// What it gives:
//   - PNG: grey, RGB or RGBA; 16-bit samples reduced to 8, palettes expanded,
//     a transparency chunk turned into alpha; EXIF orientation from "eXIf".
//   - JPEG: grey or RGB; CMYK and YCCK (Adobe-inverted or not) turned into RGB;
//     the EXIF orientation of its APP1 segment.
//   - GIF: the first frame only, on the logical screen; RGBA when the frame
//     has a transparent colour or does not cover the screen, else RGB.
//   - BMP: uncompressed 1/4/8-bit palettes, 16/24/32-bit and bit-field masks,
//     bottom-up or top-down; RLE compression is refused.
//   - TIFF: the first page through libtiff's RGBA reader (any photometric and
//     compression libtiff reads), grey when it has one grey sample.
//   - WebP: still and the first frame of animations; RGB or RGBA.
// Errors name the format and the cause ("jpeg: Not a JPEG file: starts with
// 0x89 0x50"); bytes that match no format give ErrUnknownFormat.
//
// Encode writes PNG (default compression), JPEG (quality; alpha dropped), GIF
// (exact palette up to 256 colours, else median cut; alpha below 128 becomes
// the transparent colour), BMP (8-bit grey palette, 24-bit, or 32-bit with
// an alpha mask), TIFF (deflate, no predictor) and WebP (lossy at quality,
// lossless at 100). Only pixels are written: no metadata, no orientation tag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "image/format.h"
#include "image/image.h"

namespace velisk::image {

extern const base::Error ErrTooLarge;       // "image too large"
extern const base::Error ErrUnknownFormat;  // "unknown image format"

struct Limits {
  // At most this many pixels (width × height).
  int64_t max_pixels = 100'000'000;
  // Above ratio_floor pixels, at most max_pixels_per_byte pixels per byte of
  // the encoded file: a file much smaller than its picture can hold is a bomb.
  int64_t ratio_floor = 16'000'000;
  int64_t max_pixels_per_byte = 4096;
};

struct Decoded {
  Image image;
  Format format = Format::kUnknown;
  int orientation = 1;  // EXIF orientation 1..8; 1 when absent or unreadable
};

base::Result<Decoded> Decode(std::string_view bytes, const Limits& limits = {});

// The check Decode makes before it allocates, for callers that read pixels
// of their own (raw samples of a PDF image): fails with ErrTooLarge,
// prefixed by name, when width × height pixels declared by `encoded` bytes
// break the limits, and with "<name>: bad size WxH" when a side is not
// positive.
base::Status CheckPixels(std::string_view name, int64_t width, int64_t height, size_t encoded,
                         const Limits& limits = {});

// Width and height from the header alone, with the limits checked; for
// callers that must size a placeholder for a picture they will not decode.
struct Size {
  int width = 0, height = 0;
};
base::Result<Size> DecodeSize(std::string_view bytes, const Limits& limits = {});

struct EncodeOptions {
  int quality = 90;  // JPEG and WebP, 1..100
};

base::Result<std::string> Encode(const Image& img, Format format,
                                 const EncodeOptions& options = {});

// The image turned upright for an EXIF orientation (2 mirrored, 3 half turn,
// 4 flipped, 5 transposed, 6 turned a quarter clockwise, 7 transversed, 8 a
// quarter anticlockwise); 1 and unknown values give a copy.
Image Upright(const Image& img, int orientation);

}  // namespace velisk::image
