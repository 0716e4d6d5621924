/*
 * Cuts a quadrilateral out of an image as an upright rectangle: it solves for the 3 × 3 matrix
 * that takes the corners onto the rectangle's, inverts it and samples the source for each output
 * pixel. cropRotated drives this chain, from solveHomography and solveLinear8 through
 * warpPerspective down to sampleBilinear. trimCropOffset is a separate step on a finished crop,
 * which judges ink against the border colour from cropBackground. No state is kept between calls,
 * and input images are only read.
 */
#include "ocr/crop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velisk::ocr {

std::pair<double, double> applyProjective(const Mat3& a, double x, double y) {
  double X = a[0] * x + a[1] * y + a[2];
  double Y = a[3] * x + a[4] * y + a[5];
  const double d = a[6] * x + a[7] * y + a[8];
  if (d != 0) X /= d, Y /= d;
  return {X, Y};
}

std::pair<Image, warpInfo> cropRotated(const Image& src, const Quad& q) {
  auto len = [](const Point& a, const Point& b) {
    return static_cast<float>(std::hypot(float(a.X - b.X), float(a.Y - b.Y)));
  };
  // Opposite sides differ in length under perspective, and the longer one sets the size: sides of
  // 100.7 and 98 give 100. The floor of 1 keeps a collapsed quad from giving an empty crop and a
  // division by zero in the ratio below.
  const int w = std::max(1, static_cast<int>(std::max(len(q[0], q[1]), len(q[3], q[2]))));
  const int h = std::max(1, static_cast<int>(std::max(len(q[0], q[3]), len(q[1], q[2]))));
  // Corners are paired by index, so q must run top left, top right, bottom right, bottom left, as
  // orderQuad returns it. The far corners are at w - 1 and h - 1 because the last pixel has that
  // index.
  const Quad dst = {Point{0, 0}, Point{float(w - 1), 0}, Point{float(w - 1), float(h - 1)},
                    Point{0, float(h - 1)}};
  warpInfo info;
  Mat3 m;
  // A failed solve leaves m all zeros, so it is copied only on success; otherwise info.h keeps its
  // identity default.
  if (solveHomography(q, dst, m)) info.h = m;
  info.warpW = w;
  info.warpH = h;
  Image crop = warpPerspective(src, w, h, info.h);
  // A 20 × 30 crop has ratio 1.5 and is turned, a 20 × 29 one is not. warpW and warpH stay as they
  // were before the turn.
  if (static_cast<double>(crop.H) / crop.W >= 1.5) {
    crop = rotate90CCW(crop);
    info.rot90 = true;
  }
  return {std::move(crop), info};
}

bool solveHomography(const Quad& src, const Quad& dst, Mat3& h) {
  std::array<std::array<double, 9>, 8> a{};
  // Each corner pair gives two linear equations, from multiplying u = (h0·x + h1·y + h2) / (h6·x +
  // h7·y + 1) by its denominator, and likewise for v. The ninth coefficient is fixed at 1, which
  // leaves eight unknowns.
  for (int i = 0; i < 4; ++i) {
    const double x = src[i].X, y = src[i].Y, u = dst[i].X, v = dst[i].Y;
    a[2 * i] = {x, y, 1, 0, 0, 0, -x * u, -y * u, u};
    a[2 * i + 1] = {0, 0, 0, x, y, 1, -x * v, -y * v, v};
  }
  std::array<double, 8> sol;
  if (!solveLinear8(a, sol)) {
    h = Mat3{};
    return false;
  }
  h = {sol[0], sol[1], sol[2], sol[3], sol[4], sol[5], sol[6], sol[7], 1};
  return true;
}

// Gauss-Jordan elimination on eight rows whose ninth column is the right-hand side. The matrix is
// taken by value because it is reduced in place, and x is not written when the system is singular.
bool solveLinear8(std::array<std::array<double, 9>, 8> a, std::array<double, 8>& x) {
  for (int i = 0; i < 8; ++i) {
    int pivot = i;
    for (int r = i + 1; r < 8; ++r) {
      if (std::abs(a[r][i]) > std::abs(a[pivot][i])) pivot = r;
    }
    if (std::abs(a[pivot][i]) < 1e-12) return false;
    std::swap(a[i], a[pivot]);
    // The divisor is copied first, since the loop's first step overwrites a[i][i] with 1. The
    // factor f below is copied for the same reason.
    const double p = a[i][i];
    for (int c = i; c < 9; ++c) a[i][c] /= p;
    for (int j = 0; j < 8; ++j) {
      if (j == i || a[j][i] == 0) continue;
      const double f = a[j][i];
      for (int c = i; c < 9; ++c) a[j][c] -= f * a[i][c];
    }
  }
  for (int i = 0; i < 8; ++i) x[i] = a[i][8];
  return true;
}

Mat3 invert3x3(const Mat3& m) {
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (std::abs(det) < 1e-12) return {0, 0, 0, 0, 0, 0, 0, 0, 1};
  const double k = 1 / det;
  return {(m[4] * m[8] - m[5] * m[7]) * k, (m[2] * m[7] - m[1] * m[8]) * k,
          (m[1] * m[5] - m[2] * m[4]) * k, (m[5] * m[6] - m[3] * m[8]) * k,
          (m[0] * m[8] - m[2] * m[6]) * k, (m[2] * m[3] - m[0] * m[5]) * k,
          (m[3] * m[7] - m[4] * m[6]) * k, (m[1] * m[6] - m[0] * m[7]) * k,
          (m[0] * m[4] - m[1] * m[3]) * k};
}

Image warpPerspective(const Image& src, int w, int h, const Mat3& m) {
  // Mapping backwards from each output pixel leaves no holes. A singular m sends every pixel to
  // source point (0, 0), so the crop takes that one colour.
  const Mat3 inv = invert3x3(m);
  Image out = Image::New(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto [sx, sy] = applyProjective(inv, x, y);
      const auto px = sampleBilinear(src, sx, sy);
      std::copy(px.begin(), px.end(), out.bgr(x, y));
    }
  }
  return out;
}

std::array<uint8_t, 3> sampleBilinear(const Image& img, double x, double y) {
  // NaN fails every comparison below, so it is caught by the first test.
  if (!(x >= 0 && y >= 0 && x <= img.W - 1 && y <= img.H - 1)) return {0, 0, 0};
  int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  // A source one pixel wide or high has no second column or row to blend.
  int x1 = x0 + 1, y1 = y0 + 1;
  // On the last column the pair moves back by one so that x1 stays inside: with W = 10 and x = 9,
  // x0 is 8, x1 is 9 and fx is 1, which yields column 9 exactly.
  if (img.W < 2)
    x0 = x1 = 0;
  else if (x0 >= img.W - 1)
    x0 = img.W - 2, x1 = x0 + 1;
  if (img.H < 2)
    y0 = y1 = 0;
  else if (y0 >= img.H - 1)
    y0 = img.H - 2, y1 = y0 + 1;
  const double fx = img.W < 2 ? 0 : x - x0, fy = img.H < 2 ? 0 : y - y0;
  std::array<uint8_t, 3> out;
  for (int k = 0; k < 3; ++k) {
    const double v = (img.bgr(x0, y0)[k] * (1 - fx) + img.bgr(x1, y0)[k] * fx) * (1 - fy) +
                     (img.bgr(x0, y1)[k] * (1 - fx) + img.bgr(x1, y1)[k] * fx) * fy;
    out[k] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
  }
  return out;
}

Image rotate90CCW(const Image& img) {
  Image out = Image::New(img.H, img.W);
  for (int y = 0; y < out.H; ++y) {
    // Width and height swap, and the source's bottom row supplies column 0. For a 2 × 3 source,
    // output (0, 0) comes from (0, 2) and output (2, 0) from (0, 0).
    for (int x = 0; x < out.W; ++x) std::copy_n(img.bgr(y, img.H - 1 - x), 3, out.bgr(x, y));
  }
  return out;
}

std::array<uint8_t, 3> cropBackground(const Image& img) {
  long sum[3] = {0, 0, 0};
  long n = 0;
  auto add = [&](int x, int y) {
    const uint8_t* p = img.bgr(x, y);
    for (int k = 0; k < 3; ++k) sum[k] += p[k];
    ++n;
  };
  if (img.W > 0 && img.H > 0) {
    // Samples about 16 points along each border: a width of 160 gives a step of 10. Narrow images
    // step by 1, as a step of 0 would never end the loop.
    const int s = std::max(1, img.W / 16), t = std::max(1, img.H / 16);
    for (int x = 0; x < img.W; x += s) add(x, 0), add(x, img.H - 1);
    for (int y = 0; y < img.H; y += t) add(0, y), add(img.W - 1, y);
  }
  if (n == 0) return {255, 255, 255};
  return {uint8_t(sum[0] / n), uint8_t(sum[1] / n), uint8_t(sum[2] / n)};
}

std::tuple<Image, int, int> trimCropOffset(const Image& crop) {
  const int W = crop.W, H = crop.H;
  if (W < 8 || H < 8) return {crop, 0, 0};
  const auto bg = cropBackground(crop);
  long ink = 0;
  int minX = W, maxX = -1, minY = H, maxY = -1;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = crop.bgr(x, y);
      bool isInk = false;
      for (int k = 0; k < 3; ++k) isInk |= std::abs(int(p[k]) - int(bg[k])) >= 30;
      if (!isInk) continue;
      ++ink;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  }
  // Extents that are empty, cover nearly everything or are too small are not believed, and the
  // crop comes back whole with offset 0, 0.
  if (ink == 0 || ink > 0.97 * W * H || maxX - minX < W / 3 || maxY - minY < H / 4) {
    return {crop, 0, 0};
  }
  // With W = 200, H = 48 and ink at x 10 to 150 and y 12 to 40, the margin is 2, so the result
  // starts at (8, 10) and measures 145 × 33.
  const int m = std::max(2, H / 24);
  const int x0 = std::max(0, minX - m), y0 = std::max(0, minY - m);
  const int x1 = std::min(W - 1, maxX + m), y1 = std::min(H - 1, maxY + m);
  return {subImage(crop, x0, y0, x1 - x0 + 1, y1 - y0 + 1), x0, y0};
}

Image subImage(const Image& img, int x, int y, int w, int h) {
  Image out = Image::New(w, h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const int sx = x + c, sy = y + r;
      // Positions outside the source are skipped and stay as Image::New made them.
      if (sx >= 0 && sy >= 0 && sx < img.W && sy < img.H)
        std::copy_n(img.bgr(sx, sy), 3, out.bgr(c, r));
    }
  }
  return out;
}

}  // namespace velisk::ocr
