/*
 * Turns decoded pictures into blue-green-red pixel records, resamples or turns them, and writes
 * them out as planar floats for the models. FromImage fixes the byte order, which the two tensor
 * writers reverse by reading p[2], p[1], p[0] into the red, green and blue planes. The JSON
 * helpers pass their coordinates through JsonFloat.
 */
#include "ocr/image.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velisk::ocr {

double JsonFloat(float f) {
  char buf[32];
  // Formatting the float itself, not a double, yields the fewest digits that identify it; reading
  // them back gives the double nearest to that short decimal. If to_chars fails, d keeps the
  // plainly widened value.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  double d = f;
  if (ec == std::errc()) std::from_chars(buf, end, d);
  return d;
}

base::OrderedJson ToJson(const Point& p) {
  base::OrderedJson j;
  j["x"] = JsonFloat(p.X);
  j["y"] = JsonFloat(p.Y);
  return j;
}

base::OrderedJson ToJson(const BBox& b) {
  base::OrderedJson j;
  j["x1"] = JsonFloat(b.X1);
  j["y1"] = JsonFloat(b.Y1);
  j["x2"] = JsonFloat(b.X2);
  j["y2"] = JsonFloat(b.Y2);
  return j;
}

Image FromImage(const image::Image& img) {
  Image out = Image::New(img.width, img.height);
  const int c = img.channels();
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* s = img.Row(y);
    uint8_t* d = out.bgr(0, y);
    for (int x = 0; x < img.width; ++x, s += c, d += 3) {
      if (c == 1) {
        d[0] = d[1] = d[2] = s[0];
      } else {
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
      }
    }
  }
  return out;
}

namespace {

// Source index and weight for one target position; a source of one pixel
// repeats it.
struct Tap {
  int i0, i1;
  double f;
};

Tap TapAt(int target, double scale, int size) {
  double v = (target + 0.5) * scale - 0.5;
  if (v < 0) v = 0;
  int i0 = static_cast<int>(v);
  if (size < 2) return {0, 0, 0};
  // The pair i0, i0 + 1 must stay inside the source, so i0 stops at size - 2 while the weight is
  // still measured from it. Stretching 4 pixels to 8, target 7 gives v = 7.5 * 0.5 - 0.5 = 3.25,
  // i0 = 2 and f = 1.25.
  if (i0 >= size - 1) i0 = size - 2;
  return {i0, i0 + 1, v - i0};
}

}  // namespace

Image resizeBilinear(const Image& img, int w, int h) {
  if (w < 1 || h < 1) return Image{};
  Image out = Image::New(w, h);
  if (img.W < 1 || img.H < 1) return out;
  const double sx = static_cast<double>(img.W) / w, sy = static_cast<double>(img.H) / h;
  std::vector<Tap> xs(w);
  for (int j = 0; j < w; ++j) xs[j] = TapAt(j, sx, img.W);
  for (int i = 0; i < h; ++i) {
    const Tap ty = TapAt(i, sy, img.H);
    uint8_t* d = out.bgr(0, i);
    for (int j = 0; j < w; ++j, d += 3) {
      const Tap& tx = xs[j];
      const uint8_t* p00 = img.bgr(tx.i0, ty.i0);
      const uint8_t* p10 = img.bgr(tx.i1, ty.i0);
      const uint8_t* p01 = img.bgr(tx.i0, ty.i1);
      const uint8_t* p11 = img.bgr(tx.i1, ty.i1);
      for (int k = 0; k < 3; ++k) {
        const double v = (p00[k] * (1 - tx.f) + p10[k] * tx.f) * (1 - ty.f) +
                         (p01[k] * (1 - tx.f) + p11[k] * tx.f) * ty.f;
        // A tap at the far edge can weigh more than 1 and push v outside 0 to 255, so it is
        // clamped before the cast, which drops the fraction.
        d[k] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    }
  }
  return out;
}

Image rotate180(const Image& img) {
  Image out = Image::New(img.W, img.H);
  for (int y = 0; y < img.H; ++y) {
    for (int x = 0; x < img.W; ++x) {
      std::copy_n(img.bgr(img.W - 1 - x, img.H - 1 - y), 3, out.bgr(x, y));
    }
  }
  return out;
}

void matToCHWImageNet(float* dst, const Image& img) {
  // Rows have no padding, so one running index k covers the whole picture, and the same k
  // addresses each of the three planes.
  const size_t plane = static_cast<size_t>(img.W) * img.H;
  for (size_t k = 0; k < plane; ++k) {
    const uint8_t* p = &img.Px[k * 3];
    dst[k] = (p[2] / 255.0f - 0.485f) / 0.229f;
    dst[plane + k] = (p[1] / 255.0f - 0.456f) / 0.224f;
    dst[2 * plane + k] = (p[0] / 255.0f - 0.406f) / 0.225f;
  }
}

void matToCHWMeanStdPadded(float* dst, const Image& img, int w, int padW, int h) {
  const size_t plane = static_cast<size_t>(h) * padW;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < padW; ++c) {
      const size_t k = static_cast<size_t>(r) * padW + c;
      if (c >= w) {
        dst[k] = dst[plane + k] = dst[2 * plane + k] = 0;
        continue;
      }
      const uint8_t* p = img.bgr(c, r);
      dst[k] = (p[2] / 255.0f - 0.5f) * 2;
      dst[plane + k] = (p[1] / 255.0f - 0.5f) * 2;
      dst[2 * plane + k] = (p[0] / 255.0f - 0.5f) * 2;
    }
  }
}

}  // namespace velisk::ocr
