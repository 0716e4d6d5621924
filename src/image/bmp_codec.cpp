// BMP, read and written by hand: uncompressed palettes of 1, 4 and 8 bits,
// 16, 24 and 32-bit pixels with or without bit-field masks.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "image/codec_internal.h"

namespace velisk::image::internal {
namespace {

constexpr std::string_view kName = "bmp";
constexpr uint32_t kRGB = 0, kBitFields = 3, kAlphaBitFields = 6;

// Both header layouts in one form. The height is kept positive, with its sign moved to top_down,
// and compression, colors and masks keep their defaults for the 12-byte header, which has none of
// them.
struct Header {
  uint32_t data_offset = 0;
  uint32_t header_size = 0;
  int64_t width = 0, height = 0;
  bool top_down = false;
  int bits = 0;
  uint32_t compression = kRGB;
  uint32_t colors = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};

// Reads n bytes, at most 4, lowest byte first: 36 04 00 00 gives 0x436, or 1078. The caller makes
// sure that at + n lies within b.
uint32_t LE(std::string_view b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

base::Result<Header> ReadHeader(std::string_view b) {
  Header h;
  // 26 bytes are the 14-byte file header plus the smallest information header, 12 bytes.
  if (b.size() < 26) return base::Fail(Fail(kName, "truncated header"));
  h.data_offset = LE(b, 10, 4);
  h.header_size = LE(b, 14, 4);
  if (h.header_size == 12) {  // OS/2 core header
    h.width = LE(b, 18, 2);
    h.height = LE(b, 20, 2);
    h.bits = static_cast<int>(LE(b, 24, 2));
  } else if (h.header_size >= 40 && b.size() >= 14 + 40) {
    h.width = static_cast<int32_t>(LE(b, 18, 4));
    const auto height = static_cast<int32_t>(LE(b, 22, 4));
    h.top_down = height < 0;
    // Negated in 64 bits, because the lowest 32-bit value has no positive counterpart in 32.
    h.height = height < 0 ? -int64_t(height) : height;
    h.bits = static_cast<int>(LE(b, 28, 2));
    h.compression = LE(b, 30, 4);
    h.colors = LE(b, 46, 4);
    if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
      // The masks start at byte 54, right after the first 40 bytes of the information header,
      // whether they belong to a longer header or follow a short one. Three masks need a file of
      // 66 bytes, four need 70.
      const int n = h.compression == kAlphaBitFields || h.header_size >= 56 ? 4 : 3;
      if (b.size() < 54 + 4 * static_cast<size_t>(n)) {
        return base::Fail(Fail(kName, "truncated bit-field masks"));
      }
      for (int i = 0; i < n; ++i) h.masks[i] = LE(b, 54 + 4 * i, 4);
    }
  } else {
    return base::Fail(Fail(kName, fmt::format("unsupported header of {} bytes", h.header_size)));
  }
  // Turns away the run-length and embedded forms, so the decoder can count on rows of fixed
  // length.
  if (h.compression != kRGB && h.compression != kBitFields && h.compression != kAlphaBitFields) {
    return base::Fail(Fail(kName, fmt::format("compression {} not supported", h.compression)));
  }
  switch (h.bits) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return base::Fail(Fail(kName, fmt::format("{} bits per pixel not supported", h.bits)));
  }
  // Default layouts: five bits per channel at 16 bits, one byte per channel at 32. The alpha mask
  // stays 0, so the spare bits are ignored and the picture decodes as RGB.
  if (h.compression == kRGB) {
    if (h.bits == 16) h.masks[0] = 0x7c00, h.masks[1] = 0x03e0, h.masks[2] = 0x001f;
    if (h.bits == 32) h.masks[0] = 0xff0000, h.masks[1] = 0xff00, h.masks[2] = 0xff;
  }
  return h;
}

base::Result<Size> Probe(std::string_view bytes) {
  auto h = ReadHeader(bytes);
  if (!h) return base::Fail(h.error());
  // Also refuses the height 2147483648 that a negated lowest value gives, so both casts below fit.
  if (h->width <= 0 || h->height <= 0 || h->width > INT32_MAX || h->height > INT32_MAX) {
    return base::Fail(Fail(kName, fmt::format("bad size {}x{}", h->width, h->height)));
  }
  return Size{static_cast<int>(h->width), static_cast<int>(h->height)};
}

// The value of one masked channel scaled to 0..255.
uint8_t Channel(uint32_t pixel, uint32_t mask) {
  // An absent channel has to leave here: countr_zero would give a shift of 32, which is undefined,
  // and max would be 0 in the division.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int width = std::popcount(mask);
  const uint32_t v = (pixel & mask) >> shift;
  const uint32_t max = width >= 32 ? 0xffffffffu : (1u << width) - 1;
  // Adding max / 2 rounds to nearest. A 5-bit 16 gives (16 * 255 + 15) / 31 = 132, and 31 gives
  // 255. The product needs 64 bits for wide masks.
  return static_cast<uint8_t>((uint64_t(v) * 255 + max / 2) / max);
}

base::Result<Decoded> DecodeBMP(std::string_view b, const Limits& limits) {
  auto hr = ReadHeader(b);
  if (!hr) return base::Fail(hr.error());
  const Header& h = *hr;
  // Runs before any pixel memory is requested, and refuses sizes of zero or less, so row_bytes
  // below cannot be 0 as a divisor.
  if (auto ok = CheckSize(kName, h.width, h.height, b.size(), limits); !ok) {
    return base::Fail(ok.error());
  }
  const int w = static_cast<int>(h.width), ht = static_cast<int>(h.height);
  // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 15 bytes, stored as 16.
  const size_t row_bytes = ((static_cast<size_t>(w) * h.bits + 31) / 32) * 4;
  // The offset is tested first, or the subtraction would wrap. Dividing avoids a product that
  // might. Once this passes, the row loops need no bounds checks of their own.
  if (h.data_offset > b.size() ||
      (b.size() - h.data_offset) / row_bytes < static_cast<size_t>(ht)) {
    return base::Fail(Fail(kName, fmt::format("pixel data short of {}x{}", w, ht)));
  }
  std::vector<uint8_t> palette;  // 3 bytes per entry: red, green, blue
  if (h.bits <= 8) {
    const size_t entry = h.header_size == 12 ? 3 : 4;
    size_t count = h.colors != 0 ? h.colors : size_t(1) << h.bits;
    const size_t start = 14 + h.header_size;
    if (start > h.data_offset) return base::Fail(Fail(kName, "bad palette offset"));
    // Limited to what fits between the header and the pixel data, so a false color count cannot
    // lead the loop past the buffer. The check above keeps this subtraction from wrapping.
    count = std::min<size_t>({count, 256, (h.data_offset - start) / entry});
    for (size_t i = 0; i < count; ++i) {
      const size_t at = start + i * entry;
      palette.insert(palette.end(), {uint8_t(b[at + 2]), uint8_t(b[at + 1]), uint8_t(b[at])});
    }
  }
  const bool alpha = h.bits >= 16 && h.masks[3] != 0;
  Decoded out;
  out.image = Image::New(w, ht, alpha ? Kind::kRGBA : Kind::kRGB);
  const int c = out.image.channels();
  for (int y = 0; y < ht; ++y) {
    // Unless top_down is set, the file starts with the bottom row: at a height of 3, y = 0 reads
    // the stored row 2.
    const auto* src = reinterpret_cast<const uint8_t*>(b.data()) + h.data_offset +
                      row_bytes * static_cast<size_t>(h.top_down ? y : ht - 1 - y);
    uint8_t* d = out.image.Row(y);
    for (int x = 0; x < w; ++x, d += c) {
      if (h.bits <= 8) {
        const int per = 8 / h.bits;
        const int byte = src[x / per];
        // The leftmost pixel sits in the highest bits: with 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0.
        const int shift = 8 - h.bits * (x % per + 1);
        const size_t index = (byte >> shift) & ((1 << h.bits) - 1);
        // An index past the palette leaves the pixel as Image::New made it.
        if (index * 3 < palette.size()) std::memcpy(d, &palette[index * 3], 3);
        continue;
      }
      if (h.bits == 24) {
        d[0] = src[x * 3 + 2], d[1] = src[x * 3 + 1], d[2] = src[x * 3];
        continue;
      }
      const uint32_t px = h.bits == 16
                              ? LE({reinterpret_cast<const char*>(src), row_bytes}, x * 2, 2)
                              : LE({reinterpret_cast<const char*>(src), row_bytes}, x * 4, 4);
      // The masks are in the order of the channels, so RGB takes the first three and RGBA all
      // four.
      for (int i = 0; i < c; ++i) d[i] = Channel(px, h.masks[i]);
    }
  }
  return out;
}

void Put(std::string& out, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// Grey as an 8-bit palette, RGB as 24 bits, RGBA as 32 bits with masks in a
// version-4 header; rows bottom-up.
base::Result<std::string> EncodeBMP(const Image& img, const EncodeOptions&) {
  const bool gray = img.kind == Kind::kGray, rgba = img.kind == Kind::kRGBA;
  const int bits = gray ? 8 : rgba ? 32 : 24;
  const uint32_t header = rgba ? 108 : 40;
  const uint32_t palette = gray ? 256 * 4 : 0;
  const size_t row_bytes = ((static_cast<size_t>(img.width) * bits + 31) / 32) * 4;
  const size_t data = row_bytes * img.height;
  const uint32_t offset = 14 + header + palette;
  // The file size and the pixel offset are 32-bit fields. For grey, the offset is 14 + 40 + 1024 =
  // 1078.
  if (offset + data > UINT32_MAX) return base::Fail(Fail(kName, "image too large for BMP"));
  std::string out;
  out.reserve(offset + data);
  out += "BM";
  Put(out, static_cast<uint32_t>(offset + data), 4);
  Put(out, 0, 4);
  Put(out, offset, 4);
  Put(out, header, 4);
  Put(out, static_cast<uint32_t>(img.width), 4);
  // A positive height announces bottom-up rows, which the loop at the end must match.
  Put(out, static_cast<uint32_t>(img.height), 4);
  Put(out, 1, 2);
  Put(out, bits, 2);
  Put(out, rgba ? kBitFields : kRGB, 4);
  Put(out, static_cast<uint32_t>(data), 4);
  Put(out, 2835, 4);  // 72 dpi
  Put(out, 2835, 4);
  Put(out, gray ? 256 : 0, 4);
  Put(out, 0, 4);
  // The 16 bytes of masks, 4 of tag and 48 of zeros bring the 40 already written to the 108 that
  // the header declares.
  if (rgba) {
    for (uint32_t m : {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u}) Put(out, m, 4);
    out += "BGRs";         // the sRGB colour space tag, stored little-endian
    out.append(48, '\0');  // end points and gamma, unused for this colour space
  }
  // Entry v is the grey v, so a pixel's byte serves as its own palette index.
  for (int v = 0; gray && v < 256; ++v) Put(out, uint32_t(v) << 16 | v << 8 | v, 4);
  const int c = img.channels();
  for (int y = img.height - 1; y >= 0; --y) {
    const uint8_t* p = img.Row(y);
    const size_t start = out.size();
    for (int x = 0; x < img.width; ++x, p += c) {
      if (gray) {
        out.push_back(static_cast<char>(p[0]));
      } else {
        out.push_back(static_cast<char>(p[2]));
        out.push_back(static_cast<char>(p[1]));
        out.push_back(static_cast<char>(p[0]));
        if (rgba) out.push_back(static_cast<char>(p[3]));
      }
    }
    // Fills the row up to row_bytes; the sizes written in the header count this padding.
    out.append(row_bytes - (out.size() - start), '\0');
  }
  return out;
}

}  // namespace

const Codec kBMP{Probe, DecodeBMP, EncodeBMP};

}  // namespace velisk::image::internal
