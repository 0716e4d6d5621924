/*
 * Implements the raster operations on 8-bit images: allocation, comparison, conversion between
 * kinds, cropping and pasting. Rows are addressed through Row and Pixel, so inputs may have padded
 * strides, while New makes packed ones. Crop and Paste clip with Rect::Intersect before they copy,
 * which keeps their memcpy calls inside both images.
 */
#include "image/image.h"

#include <algorithm>
#include <cstring>

namespace velisk::image {

int Channels(Kind kind) {
  switch (kind) {
    case Kind::kGray:
      return 1;
    case Kind::kRGB:
      return 3;
    case Kind::kRGBA:
      return 4;
  }
  return 3;
}

Rect Rect::Intersect(const Rect& o) const {
  Rect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  // Disjoint ranges cross over: [0, 10) and [20, 30) give x0 = 20, x1 = 10. Returning a zero
  // rectangle spares callers negative widths.
  if (r.Empty()) return {};
  return r;
}

Image Image::New(int width, int height, Kind kind) {
  Image img;
  img.kind = kind;
  if (width <= 0 || height <= 0) return img;
  img.width = width;
  img.height = height;
  img.stride = width * Channels(kind);
  img.pix.assign(static_cast<size_t>(img.stride) * height, 0);
  return img;
}

bool Image::SamePixels(const Image& o) const {
  if (width != o.width || height != o.height || kind != o.kind) return false;
  const size_t row = static_cast<size_t>(width) * channels();
  for (int y = 0; y < height; ++y) {
    if (std::memcmp(Row(y), o.Row(y), row) != 0) return false;
  }
  return true;
}

uint8_t Luma(uint8_t r, uint8_t g, uint8_t b) {
  // Adding 500 rounds to nearest: pure red gives (76245 + 500) / 1000 = 76.
  return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

Image Convert(const Image& img, Kind kind) {
  // The same kind returns a plain copy, which keeps the source's stride.
  if (img.kind == kind) return img;
  Image out = Image::New(img.width, img.height, kind);
  const int sc = img.channels();
  const int dc = out.channels();
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* s = img.Row(y);
    uint8_t* d = out.Row(y);
    for (int x = 0; x < img.width; ++x, s += sc, d += dc) {
      uint8_t r, g, b, a = 255;
      if (sc == 1) {
        r = g = b = s[0];
      } else {
        r = s[0], g = s[1], b = s[2];
        if (sc == 4) a = s[3];
      }
      if (dc == 1) {
        d[0] = Luma(r, g, b);
      } else {
        d[0] = r, d[1] = g, d[2] = b;
        if (dc == 4) d[3] = a;
      }
    }
  }
  return out;
}

Image Crop(const Image& img, Rect rect) {
  rect = rect.Intersect(img.bounds());
  Image out = Image::New(rect.Width(), rect.Height(), img.kind);
  const size_t row = static_cast<size_t>(rect.Width()) * img.channels();
  for (int y = 0; y < out.height; ++y) {
    std::memcpy(out.Row(y), img.Pixel(rect.x0, rect.y0 + y), row);
  }
  return out;
}

void Paste(Image& dst, const Image& src, int x, int y) {
  if (src.kind != dst.kind) {
    // Recurses once at most, since the converted copy has dst's kind.
    Paste(dst, Convert(src, dst.kind), x, y);
    return;
  }
  const Rect area = Rect{x, y, x + src.width, y + src.height}.Intersect(dst.bounds());
  const size_t row = static_cast<size_t>(area.Width()) * dst.channels();
  for (int yy = area.y0; yy < area.y1; ++yy) {
    // Subtracting the offset maps back to src: pasted at x = -3, column 0 of dst takes column 3 of
    // src.
    std::memcpy(dst.Pixel(area.x0, yy), src.Pixel(area.x0 - x, yy - y), row);
  }
}

}  // namespace velisk::image
