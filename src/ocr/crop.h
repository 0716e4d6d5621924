// Perspective crops: each detected quadrilateral warped onto an upright
// rectangle, turned a quarter when much taller than wide, trimmed to its
// ink, with what is needed to map crop points back onto the source image.
//
//   auto [crop, warp] = ocr::cropRotated(img, quad);
//   auto [trimmed, tx, ty] = ocr::trimCropOffset(crop);
//   Mat3 back = ocr::invert3x3(warp.h);   // crop → source, after undoing
//                                         // the trim and the quarter turn
//
// Nothing here fails: an unsolvable homography falls back to the identity,
// a singular matrix inverts to one that sends every point to the origin, and
// samples outside the source are black.
#pragma once

#include <array>
#include <tuple>

#include "ocr/detect.h"
#include "ocr/image.h"

namespace velisk::ocr {

using Mat3 = std::array<double, 9>;  // row after row

struct warpInfo {
  Mat3 h{1, 0, 0, 0, 1, 0, 0, 0, 1};  // source image → warped crop
  int warpW = 0, warpH = 0;           // warped size before any quarter turn
  bool rot90 = false;
};

std::pair<Image, warpInfo> cropRotated(const Image& src, const Quad& quad);
// False when the points leave the system singular.
bool solveHomography(const Quad& src, const Quad& dst, Mat3& h);
bool solveLinear8(std::array<std::array<double, 9>, 8> a, std::array<double, 8>& x);
Mat3 invert3x3(const Mat3& m);
Image warpPerspective(const Image& src, int w, int h, const Mat3& m);
std::array<uint8_t, 3> sampleBilinear(const Image& img, double x, double y);
Image rotate90CCW(const Image& img);
// The crop trimmed to its ink with a margin, and the trimmed part's offset.
std::tuple<Image, int, int> trimCropOffset(const Image& crop);
std::array<uint8_t, 3> cropBackground(const Image& img);
Image subImage(const Image& img, int x, int y, int w, int h);

// (x, y) mapped through m as a projective transform (no division when the
// denominator is exactly 0).
std::pair<double, double> applyProjective(const Mat3& m, double x, double y);

}  // namespace velisk::ocr
