// The pixel record the OCR models work on, its geometry records, and the
// conversions into model input tensors.
//
//   ocr::Image img = ocr::FromImage(decoded);          // any image::Image
//   ocr::Image small = ocr::resizeBilinear(img, 128, 64);
//   std::vector<float> t(3 * small.W * small.H);
//   ocr::matToCHWImageNet(t.data(), small);            // detection input
//
// Tensors are planar float32: all of channel 0 (red), then green, then blue,
// each row after row. Nothing here fails; results are new values.
#pragma once

#include <cstdint>
#include <vector>

#include "base/json.h"
#include "image/image.h"

namespace velisk::ocr {

// W × H pixels, 3 bytes each in the order blue, green, red, rows top to
// bottom without padding: pixel (x, y) starts at (y × W + x) × 3.
struct Image {
  int W = 0;
  int H = 0;
  std::vector<uint8_t> Px;

  static Image New(int w, int h) { return Image{w, h, std::vector<uint8_t>(size_t(w) * h * 3)}; }
  uint8_t* bgr(int x, int y) { return &Px[(size_t(y) * W + x) * 3]; }
  const uint8_t* bgr(int x, int y) const { return &Px[(size_t(y) * W + x) * 3]; }
  bool operator==(const Image&) const = default;
};

struct Point {
  float X = 0, Y = 0;
  bool operator==(const Point&) const = default;
};

// Axis-aligned box in source pixels: X1, Y1 the smallest x and y; X2, Y2 the
// largest.
struct BBox {
  float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  bool operator==(const BBox&) const = default;
};

// A float32 as the shortest decimal that reads back as it (64.78723, not
// 64.7872314453125).
double JsonFloat(float f);

base::OrderedJson ToJson(const Point& p);  // {"x","y"}
base::OrderedJson ToJson(const BBox& b);   // {"x1","y1","x2","y2"}

// The picture as an OCR image. Grey repeats its value in the three channels;
// RGB and RGBA copy the stored colour bytes (alpha is ignored, no blending).
Image FromImage(const image::Image& img);

// Bilinear resampling to w × h: source position (i + 0.5) × scale − 0.5,
// truncated results. A source one pixel wide or high repeats that column or
// row (the formula needs two).
Image resizeBilinear(const Image& img, int w, int h);

// The image turned by half a turn.
Image rotate180(const Image& img);

// Detection input: (v / 255 − mean) / deviation with the ImageNet means
// 0.485, 0.456, 0.406 and deviations 0.229, 0.224, 0.225 for R, G, B. dst
// holds at least 3 × W × H values.
void matToCHWImageNet(float* dst, const Image& img);

// Classifier and recogniser input for one line: planes of h rows of padW
// values; columns below w hold (v / 255 − 0.5) × 2 from pixel (c, r) of img,
// the rest are 0. dst holds at least 3 × h × padW values.
void matToCHWMeanStdPadded(float* dst, const Image& img, int w, int padW, int h);

}  // namespace velisk::ocr
