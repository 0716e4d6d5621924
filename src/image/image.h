// Image: an 8-bit raster in grey, RGB or RGBA (straight, not premultiplied
// alpha), rows top to bottom with a stride that may exceed the row's bytes.
//
//   image::Image img = image::Image::New(640, 480, image::Kind::kRGB);
//   uint8_t* p = img.Pixel(10, 20);          // p[0..2] = red, green, blue
//   image::Image part = image::Crop(img, {10, 20, 110, 70});
//   image::Image rgba = image::Convert(img, image::Kind::kRGBA);
//
// Images own their pixels and are values: copying one copies its pixels.
// Rectangles are half-open ([x0, x1) × [y0, y1)) in pixel units. Nothing here
// fails: sizes come from the decoders, which check them against their limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velisk::image {

enum class Kind { kGray, kRGB, kRGBA };

// Bytes per pixel of a kind: 1, 3 or 4.
int Channels(Kind kind);

struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  int Width() const { return x1 - x0; }
  int Height() const { return y1 - y0; }
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  // The part of this rectangle that lies inside other (empty when none).
  Rect Intersect(const Rect& other) const;
  bool operator==(const Rect&) const = default;
};

struct Image {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes from one row to the next, >= width × channels
  Kind kind = Kind::kRGB;
  std::vector<uint8_t> pix;

  // A zero-filled image (black; transparent for RGBA) with a packed stride.
  // A width or height below 1 gives an empty image.
  static Image New(int width, int height, Kind kind);

  int channels() const { return Channels(kind); }
  bool empty() const { return width <= 0 || height <= 0; }
  Rect bounds() const { return {0, 0, width, height}; }
  uint8_t* Row(int y) { return pix.data() + static_cast<size_t>(y) * stride; }
  const uint8_t* Row(int y) const { return pix.data() + static_cast<size_t>(y) * stride; }
  uint8_t* Pixel(int x, int y) { return Row(y) + static_cast<size_t>(x) * channels(); }
  const uint8_t* Pixel(int x, int y) const { return Row(y) + static_cast<size_t>(x) * channels(); }
  // True when the two images have the same size, kind and visible pixels
  // (stride padding is not compared).
  bool SamePixels(const Image& other) const;
};

// An opaque colour; grey images take its luma (299 R + 587 G + 114 B) / 1000,
// rounded.
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The grey value of an RGB triple as above.
uint8_t Luma(uint8_t r, uint8_t g, uint8_t b);

// The image in another kind. Grey to colour repeats the grey value; colour to
// grey takes the luma; dropping alpha keeps the stored colour (no blending);
// adding alpha makes every pixel opaque.
Image Convert(const Image& img, Kind kind);

// A copy of the pixels inside rect (clipped to the image), same kind.
Image Crop(const Image& img, Rect rect);

// Copies src onto dst with src's top-left at (x, y), replacing the pixels
// (no blending); the part outside dst is left out. The kinds must match;
// otherwise src is converted first.
void Paste(Image& dst, const Image& src, int x, int y);

}  // namespace velisk::image
