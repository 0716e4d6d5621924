// Shared pieces of the format codecs; not part of the package's interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "image/codec.h"

namespace velisk::image::internal {

// Fails with ErrTooLarge (prefixed by the format's name) when a picture of
// width × height declared by a file of `encoded` bytes breaks the limits, and
// with "<name>: bad size WxH" when a side is not positive.
base::Status CheckSize(std::string_view name, int64_t width, int64_t height, size_t encoded,
                       const Limits& limits);

// "<name>: <cause>".
base::Error Fail(std::string_view name, std::string_view cause);

// The orientation (1..8) in an EXIF block: the TIFF structure, optionally
// preceded by "Exif\0\0". 1 when there is none or the block is malformed.
int ExifOrientation(std::string_view exif);

// A buffer read from front to back, for the libraries' read callbacks.
struct ByteSource {
  std::string_view data;
  size_t pos = 0;
  // Copies up to n bytes to out and moves on; returns how many were copied.
  size_t Read(void* out, size_t n);
};

// One codec per format; decode checks the limits itself from the header.
struct Codec {
  base::Result<Size> (*probe)(std::string_view bytes);
  base::Result<Decoded> (*decode)(std::string_view bytes, const Limits& limits);
  base::Result<std::string> (*encode)(const Image& img, const EncodeOptions& options);
};

extern const Codec kPNG, kJPEG, kGIF, kBMP, kTIFF, kWebP;

}  // namespace velisk::image::internal
