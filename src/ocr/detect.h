// Text detection: one quadrilateral per text line of an image, from the
// detection model's probability map (OCR::detect in ocr.h runs it).
//
//   auto quads = ocr::detectWith(backend, img);  // corners in image pixels
//
// Post-processing, each step its own function below: threshold the map
// (0.3, or "OCR_DET_THRESH"), optionally dilate ("OCR_DET_DILATE" = k for a
// k × k square), 8-connected components, minimum-area rectangles, a mean-
// probability score of at least 0.6, growth by 1.5 × area / perimeter and
// scaling back to the image. "OCR_DEBUG" writes a trace to standard error.
// The variables are read on every call. Errors: the back end's unchanged, or
// "detector map N short of HxW".
#pragma once

#include <array>
#include <string>
#include <vector>

#include "base/error.h"
#include "ocr/backend.h"
#include "ocr/image.h"

namespace velisk::ocr {

using Quad = std::array<Point, 4>;

struct pixPoint {
  int X = 0, Y = 0;
  bool operator==(const pixPoint&) const = default;
};
using Component = std::vector<pixPoint>;

// Detection of one image: the kept quadrilaterals in component order, each
// ordered by orderQuad.
base::Result<std::vector<Quad>> detectWith(Backend& backend, const Image& img);

// The side lengths the model input gets for an image side: scaled so that
// the longer side is at most 960, rounded, raised to a multiple of 32.
int detTargetSide(int side, double scale);

// The post-processing of a map of mapW × mapH probabilities for an image of
// W × H pixels (the part of detectWith after the model call).
std::vector<Quad> boxesFromMap(const std::vector<float>& map, int mapW, int mapH, int W, int H,
                               float thresh, int dilate, bool trace);

// The threshold from "OCR_DET_THRESH": the decimal number its value starts
// with, else 0.3.
float detThreshold();

// The decimal integer an environment variable's value starts with; 0 when
// unset or unreadable.
int intEnv(const char* name);

std::vector<uint8_t> dilateBitmap(const std::vector<uint8_t>& bitmap, int w, int h, int k);
std::vector<Component> connectedComponents(const std::vector<uint8_t>& bitmap, int w, int h);
std::vector<pixPoint> convexHull(std::vector<pixPoint> points);
// False for a hull of fewer than 3 points.
bool minAreaRect(const Component& pixels, Quad& corners);
float rectW(const Quad& q);
float rectH(const Quad& q);
Quad orderQuad(const Quad& q);
float boxScore(const std::vector<float>& map, int mapW, int mapH, const Quad& q);
Quad unclipRect(double ratio, const Quad& q);
BBox boxBBox(const Quad& q);
float min4(float a, float b, float c, float d);
float max4(float a, float b, float c, float d);

// "{12.5 40}": a corner as the trace prints it.
std::string pointText(const Point& p);

}  // namespace velisk::ocr
