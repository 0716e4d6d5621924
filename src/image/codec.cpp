/*
 * Routes decoding, size probing and encoding to the codec of a format. Decode and DecodeSize tell
 * the format from the bytes, whereas Encode takes the one the caller names; CodecFor then supplies
 * the functions to call. The internal namespace holds what codecs can share: the size limits,
 * errors that start with the codec's name, a byte reader and the EXIF orientation parser. Upright
 * applies such an orientation to the pixels.
 */
#include "image/codec.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "image/codec_internal.h"

namespace velisk::image {

const base::Error ErrTooLarge = base::Error::Fixed("image too large");
const base::Error ErrUnknownFormat = base::Error::Fixed("unknown image format");

namespace internal {

base::Error Fail(std::string_view name, std::string_view cause) {
  return base::Error(fmt::format("{}: {}", name, cause));
}

// Applies two limits: one on the pixel count, and one on pixels per encoded byte, which stops a
// tiny file from claiming a huge picture. The second is waived up to ratio_floor. Sizes of zero or
// less go first, since height is a divisor below.
base::Status CheckSize(std::string_view name, int64_t width, int64_t height, size_t encoded,
                       const Limits& limits) {
  if (width <= 0 || height <= 0)
    return base::Fail(Fail(name, fmt::format("bad size {}x{}", width, height)));
  // By division: a claimed size can be large enough for the product to wrap.
  if (width > limits.max_pixels / height) {
    return base::Fail(
        base::WithCause(fmt::format("{}: {}x{} pixels: {} (limit {} pixels)", name, width, height,
                                    ErrTooLarge.message(), limits.max_pixels),
                        ErrTooLarge));
  }
  // Cannot overflow: the test above has bounded the product by max_pixels.
  const int64_t pixels = width * height;
  if (pixels > limits.ratio_floor &&
      pixels / static_cast<int64_t>(std::max<size_t>(encoded, 1)) > limits.max_pixels_per_byte) {
    return base::Fail(base::WithCause(
        fmt::format("{}: {}x{} pixels in {} bytes: {} (limit {} pixels per byte)", name, width,
                    height, encoded, ErrTooLarge.message(), limits.max_pixels_per_byte),
        ErrTooLarge));
  }
  return base::Ok();
}

size_t ByteSource::Read(void* out, size_t n) {
  // Gives a short count near the end and 0 once the data is used up. pos must not pass
  // data.size(), or the subtraction would wrap.
  const size_t take = std::min(n, data.size() - pos);
  std::memcpy(out, data.data() + pos, take);
  pos += take;
  return take;
}

// Returns 1, meaning upright, whenever the tag is missing or the block is malformed, so bad
// metadata does not fail a picture.
int ExifOrientation(std::string_view exif) {
  // The length is given because the literal contains zero bytes, at the first of which it would
  // otherwise end.
  if (exif.starts_with(std::string_view("Exif\0\0", 6))) exif.remove_prefix(6);
  if (exif.size() < 8) return 1;
  const bool le = exif.starts_with("II");
  if (!le && !exif.starts_with("MM")) return 1;
  auto u16 = [&](size_t at) -> uint32_t {
    const auto* p = reinterpret_cast<const uint8_t*>(exif.data()) + at;
    return le ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return le ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  if (u16(2) != 42) return 1;
  // Bounds are checked as sums: the block may be shorter than one entry.
  const size_t ifd = u32(4);
  if (ifd + 2 > exif.size()) return 1;
  const size_t count = u16(ifd);
  for (size_t i = 0; i < count; ++i) {
    // Entries of 12 bytes follow a 2-byte count: with the directory at 8, they start at 10, 22 and
    // so on.
    const size_t entry = ifd + 2 + i * 12;
    if (entry + 12 > exif.size()) return 1;
    if (u16(entry) != 0x0112) continue;
    if (u16(entry + 2) != 3) return 1;  // SHORT
    // A single SHORT is stored in the entry itself, in the first two of its four value bytes in
    // either byte order.
    const uint32_t v = u16(entry + 8);
    return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
  }
  return 1;
}

}  // namespace internal

namespace {

// Null for kUnknown, which the callers turn into ErrUnknownFormat.
const internal::Codec* CodecFor(Format format) {
  switch (format) {
    case Format::kPNG:
      return &internal::kPNG;
    case Format::kJPEG:
      return &internal::kJPEG;
    case Format::kGIF:
      return &internal::kGIF;
    case Format::kBMP:
      return &internal::kBMP;
    case Format::kTIFF:
      return &internal::kTIFF;
    case Format::kWebP:
      return &internal::kWebP;
    case Format::kUnknown:
      break;
  }
  return nullptr;
}

}  // namespace

base::Status CheckPixels(std::string_view name, int64_t width, int64_t height, size_t encoded,
                         const Limits& limits) {
  return internal::CheckSize(name, width, height, encoded, limits);
}

base::Result<Decoded> Decode(std::string_view bytes, const Limits& limits) {
  const Format format = FormatOf(bytes);
  const internal::Codec* codec = CodecFor(format);
  if (codec == nullptr) return base::Fail(ErrUnknownFormat);
  auto d = codec->decode(bytes, limits);
  if (d) d->format = format;
  return d;
}

base::Result<Size> DecodeSize(std::string_view bytes, const Limits& limits) {
  const Format format = FormatOf(bytes);
  const internal::Codec* codec = CodecFor(format);
  if (codec == nullptr) return base::Fail(ErrUnknownFormat);
  auto size = codec->probe(bytes);
  if (!size) return size;
  // probe is given no limits, so they are applied here, against the full encoded length.
  auto ok =
      internal::CheckSize(FormatName(format), size->width, size->height, bytes.size(), limits);
  if (!ok) return base::Fail(ok.error());
  return size;
}

base::Result<std::string> Encode(const Image& img, Format format, const EncodeOptions& options) {
  const internal::Codec* codec = CodecFor(format);
  if (codec == nullptr) return base::Fail(ErrUnknownFormat);
  if (img.empty()) {
    return base::Fail(internal::Fail(FormatName(format), "empty image"));
  }
  return codec->encode(img, options);
}

Image Upright(const Image& img, int orientation) {
  // Orientation 1 and values out of range give an unchanged copy.
  if (orientation < 2 || orientation > 8) return img;
  // Orientations 5 to 8 exchange rows and columns, so the sides swap.
  const bool swap = orientation >= 5;
  Image out = Image::New(swap ? img.height : img.width, swap ? img.width : img.height, img.kind);
  const int c = img.channels();
  const int w = img.width, h = img.height;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = img.Row(y);
    for (int x = 0; x < w; ++x, s += c) {
      int dx = x, dy = y;
      switch (orientation) {
        case 2:
          dx = w - 1 - x;
          break;
        case 3:
          dx = w - 1 - x, dy = h - 1 - y;
          break;
        case 4:
          dy = h - 1 - y;
          break;
        case 5:
          dx = y, dy = x;
          break;
        case 6:
          // A quarter turn clockwise: in a 3 × 2 picture, (0, 0) goes to (1, 0), the top right of
          // the 2 × 3 result, and (2, 1) goes to (0, 2).
          dx = h - 1 - y, dy = x;
          break;
        case 7:
          dx = h - 1 - y, dy = w - 1 - x;
          break;
        case 8:
          dx = y, dy = w - 1 - x;
          break;
      }
      std::copy(s, s + c, out.Pixel(dx, dy));
    }
  }
  return out;
}

}  // namespace velisk::image
