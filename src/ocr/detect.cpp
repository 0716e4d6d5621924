/*
 * Turns an image into text quadrilaterals by running a model through the back end and tracing
 * regions in the probability map it returns. detectWith resizes the image, calls the model and
 * checks the map's size; boxesFromMap then takes thresholded pixels through components,
 * minimum-area rectangles, scoring and growth. Geometry stays in map pixels until the grown
 * corners are scaled to the image at the end. The helpers share no state, but most rely on corner
 * order, so orderQuad runs before scoring and growth and again after scaling.
 */
#include "ocr/detect.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include <fmt/format.h>

namespace velisk::ocr {
namespace {

constexpr int kMaxSide = 960;
// Counted before any filtering, in the order the scan finds the components, so regions first met
// low in a crowded image are the ones left out.
constexpr size_t kMaxComponents = 1000;
constexpr float kMinScore = 0.6f;
constexpr double kUnclipRatio = 1.5;

bool DebugOn() {
  const char* v = std::getenv("OCR_DEBUG");
  return v != nullptr && *v != '\0';
}

double Cross(const Point& o, const Point& a, const Point& b) {
  return (double(a.X) - o.X) * (double(b.Y) - o.Y) - (double(a.Y) - o.Y) * (double(b.X) - o.X);
}

double Dist(const Point& a, const Point& b) {
  return std::hypot(double(a.X) - b.X, double(a.Y) - b.Y);
}

std::string QuadText(const Quad& q) {
  return fmt::format("[{} {} {} {}]", pointText(q[0]), pointText(q[1]), pointText(q[2]),
                     pointText(q[3]));
}

}  // namespace

std::string pointText(const Point& p) { return fmt::format("{{{} {}}}", p.X, p.Y); }

int detTargetSide(int side, double scale) {
  // Adding 31 before the integer division rounds up: a 1280 × 720 image has scale 0.75, so 720
  // becomes 540 and then 544, while 1280 becomes exactly 960. A side that rounds to 0 stays 0,
  // which detectWith checks for.
  const auto rounded = static_cast<long>(std::round(side * scale));
  return static_cast<int>(32 * ((rounded + 31) / 32));
}

float detThreshold() {
  const char* v = std::getenv("OCR_DET_THRESH");
  if (v == nullptr || *v == '\0') return 0.3f;
  float t = 0;
  const char* end = v + std::strlen(v);
  // Parsing stops at the first character that does not fit, so "0.4x" reads as 0.4. The fixed
  // format takes no exponent, so "1e-1" reads as 1.
  auto [ptr, ec] = std::from_chars(v, end, t, std::chars_format::fixed);
  if (ec != std::errc() || ptr == v) return 0.3f;
  return t;
}

int intEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return 0;
  int n = 0;
  // from_chars skips no leading blanks and takes no plus sign, so " 3" and "+3" both give 0, as
  // does a number too large for int.
  auto [ptr, ec] = std::from_chars(v, v + std::strlen(v), n);
  if (ec != std::errc() || ptr == v) return 0;
  return n;
}

// Sets a k × k square around each set pixel. It writes to a second buffer, because growing in
// place would let new pixels spread again in the same pass.
std::vector<uint8_t> dilateBitmap(const std::vector<uint8_t>& bitmap, int w, int h, int k) {
  std::vector<uint8_t> out(bitmap.size(), 0);
  // An even k reaches one further left and up than right and down: k = 2 covers offsets -1 to 0, k
  // = 3 covers -1 to 1.
  const int lo = -(k / 2), hi = k - 1 - k / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (bitmap[size_t(y) * w + x] == 0) continue;
      for (int dy = lo; dy <= hi; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= h) continue;
        for (int dx = lo; dx <= hi; ++dx) {
          const int xx = x + dx;
          if (xx >= 0 && xx < w) out[size_t(yy) * w + xx] = 255;
        }
      }
    }
  }
  return out;
}

// Flood fill with an explicit stack, so a large region cannot exhaust the call stack. Components
// come out in the row-by-row order of their first pixel.
std::vector<Component> connectedComponents(const std::vector<uint8_t>& bitmap, int w, int h) {
  std::vector<Component> comps;
  std::vector<uint8_t> seen(bitmap.size(), 0);
  std::vector<pixPoint> stack;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t at = size_t(y) * w + x;
      if (bitmap[at] == 0 || seen[at] != 0) continue;
      Component comp;
      seen[at] = 1;
      stack.push_back({x, y});
      while (!stack.empty()) {
        const pixPoint p = stack.back();
        stack.pop_back();
        comp.push_back(p);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = p.X + dx, ny = p.Y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const size_t n = size_t(ny) * w + nx;
            if (bitmap[n] == 0 || seen[n] != 0) continue;
            // Marked when pushed, not when popped; otherwise several neighbours could push the
            // same pixel and the component would hold it more than once.
            seen[n] = 1;
            stack.push_back({nx, ny});
          }
        }
      }
      comps.push_back(std::move(comp));
    }
  }
  return comps;
}

// Monotone chain: after sorting by X then Y, one pass builds one side of the hull and a backward
// pass the other. Dropping points whose cross product is 0 removes collinear points, so a straight
// run of pixels ends as its two end points and minAreaRect rejects it.
std::vector<pixPoint> convexHull(std::vector<pixPoint> pts) {
  if (pts.size() < 3) return pts;
  std::sort(pts.begin(), pts.end(), [](const pixPoint& a, const pixPoint& b) {
    return a.X != b.X ? a.X < b.X : a.Y < b.Y;
  });
  auto cross = [](const pixPoint& o, const pixPoint& a, const pixPoint& b) {
    return int64_t(a.X - o.X) * (b.Y - o.Y) - int64_t(a.Y - o.Y) * (b.X - o.X);
  };
  std::vector<pixPoint> hull;
  for (const pixPoint& p : pts) {
    while (hull.size() >= 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
    hull.push_back(p);
  }
  // The second pass must not pop anything the first one left, so its loop stops at this size.
  const size_t lower = hull.size();
  for (size_t i = pts.size() - 1; i-- > 0;) {
    const pixPoint& p = pts[i];
    while (hull.size() > lower && cross(hull[hull.size() - 2], hull.back(), p) <= 0) {
      hull.pop_back();
    }
    hull.push_back(p);
  }
  // The backward pass ends on the starting point, which is already first in the hull.
  hull.pop_back();
  return hull;
}

bool minAreaRect(const Component& pixels, Quad& corners) {
  const std::vector<pixPoint> hull = convexHull(pixels);
  if (hull.size() < 3) return false;
  struct bestRec {
    double area = 0;
    size_t idx = 0;
    double ex = 0, ey = 0, nx = 0, ny = 0;
    double umin = 0, umax = 0, vmin = 0, vmax = 0;
  } best;
  bool found = false;
  // A smallest enclosing rectangle has a side along some hull edge, so trying each edge as the
  // axis is enough. Each pass projects the hull onto the edge direction (u) and its normal (v),
  // measured from the edge's first point.
  for (size_t i = 0; i < hull.size(); ++i) {
    const pixPoint& a = hull[i];
    const pixPoint& b = hull[(i + 1) % hull.size()];
    const double len = std::hypot(double(b.X - a.X), double(b.Y - a.Y));
    if (len < 1e-9) continue;
    const double ex = (b.X - a.X) / len, ey = (b.Y - a.Y) / len;
    const double nx = -ey, ny = ex;
    double umin = 0, umax = 0, vmin = 0, vmax = 0;
    bool first = true;
    for (const pixPoint& p : hull) {
      const double dx = p.X - a.X, dy = p.Y - a.Y;
      const double u = dx * ex + dy * ey, v = dx * nx + dy * ny;
      if (first) {
        umin = umax = u, vmin = vmax = v, first = false;
        continue;
      }
      umin = std::min(umin, u), umax = std::max(umax, u);
      vmin = std::min(vmin, v), vmax = std::max(vmax, v);
    }
    const double area = (umax - umin) * (vmax - vmin);
    // The strict comparison keeps the earliest edge on a tie, which makes the result repeatable.
    if (!found || area < best.area) {
      best = {area, i, ex, ey, nx, ny, umin, umax, vmin, vmax};
      found = true;
    }
  }
  if (!found) return false;
  // The stored extents are relative to this hull point, so the corners must be rebuilt from the
  // same one.
  const pixPoint& p = hull[best.idx];
  auto at = [&](double u, double v) {
    return Point{static_cast<float>(p.X + u * best.ex + v * best.nx),
                 static_cast<float>(p.Y + u * best.ey + v * best.ny)};
  };
  corners = {at(best.umin, best.vmin), at(best.umax, best.vmin), at(best.umax, best.vmax),
             at(best.umin, best.vmax)};
  return true;
}

float rectW(const Quad& q) {
  return static_cast<float>(std::max(Dist(q[0], q[1]), Dist(q[3], q[2])));
}
float rectH(const Quad& q) {
  return static_cast<float>(std::max(Dist(q[0], q[3]), Dist(q[1], q[2])));
}

// Sorts the corners by angle around their centre, which runs clockwise on screen because Y grows
// downwards, then rotates the list to start at the smallest X + Y. An upright rectangle thus comes
// out top left, top right, bottom right, bottom left. On equal sums the corner earlier in angle
// order wins.
Quad orderQuad(const Quad& q) {
  double cx = 0, cy = 0;
  for (const Point& p : q) cx += p.X, cy += p.Y;
  cx /= 4, cy /= 4;
  std::array<int, 4> idx = {0, 1, 2, 3};
  std::array<double, 4> angle;
  for (int i = 0; i < 4; ++i) angle[i] = std::atan2(q[i].Y - cy, q[i].X - cx);
  std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return angle[a] < angle[b]; });
  Quad sorted;
  for (int i = 0; i < 4; ++i) sorted[i] = q[idx[i]];
  int first = 0;
  for (int i = 1; i < 4; ++i) {
    if (sorted[i].X + sorted[i].Y < sorted[first].X + sorted[first].Y) first = i;
  }
  Quad out;
  for (int i = 0; i < 4; ++i) out[i] = sorted[(first + i) % 4];
  if (Cross(out[0], out[1], out[2]) < 0) std::swap(out[1], out[3]);
  return out;
}

// Mean probability inside the quad, by scanline filling. For corners (10, 5), (30, 5), (30, 9),
// (10, 9) it averages columns 10 to 30 of rows 5 to 8, which is 84 values; row 9 is sampled at
// 9.5, below the quad.
float boxScore(const std::vector<float>& map, int mapW, int mapH, const Quad& q) {
  const float minX = min4(q[0].X, q[1].X, q[2].X, q[3].X),
              maxX = max4(q[0].X, q[1].X, q[2].X, q[3].X);
  const float minY = min4(q[0].Y, q[1].Y, q[2].Y, q[3].Y),
              maxY = max4(q[0].Y, q[1].Y, q[2].Y, q[3].Y);
  const int xmin = std::clamp(static_cast<int>(std::floor(minX)), 0, mapW - 1);
  const int xmax = std::clamp(static_cast<int>(std::ceil(maxX)), 0, mapW - 1);
  const int ymin = std::clamp(static_cast<int>(std::floor(minY)), 0, mapH - 1);
  const int ymax = std::clamp(static_cast<int>(std::ceil(maxY)), 0, mapH - 1);
  if (xmax <= xmin || ymax <= ymin) return 0;
  double sum = 0;
  long count = 0;
  std::vector<double> xs;
  for (int y = ymin; y <= ymax; ++y) {
    const double line = y + 0.5;
    xs.clear();
    for (int i = 0; i < 4; ++i) {
      const Point& a = q[i];
      const Point& b = q[(i + 1) % 4];
      // Half-open ranges count a vertex shared by two edges once, so crossings come in pairs.
      // Horizontal edges match neither test, which also keeps the division below from being by
      // zero.
      if ((line >= a.Y && line < b.Y) || (line >= b.Y && line < a.Y)) {
        xs.push_back(a.X + (line - a.Y) / (double(b.Y) - a.Y) * (double(b.X) - a.X));
      }
    }
    std::sort(xs.begin(), xs.end());
    for (size_t k = 0; k + 1 < xs.size(); k += 2) {
      const int from = std::max(static_cast<int>(std::ceil(xs[k])), xmin);
      const int to = std::min(static_cast<int>(std::floor(xs[k + 1])), xmax);
      for (int x = from; x <= to; ++x) {
        sum += map[size_t(y) * mapW + x];
        ++count;
      }
    }
  }
  return count == 0 ? 0.0f : static_cast<float>(sum / count);
}

Quad unclipRect(double ratio, const Quad& q) {
  double area = 0, perimeter = 0;
  for (int i = 0; i < 4; ++i) {
    const Point& a = q[i];
    const Point& b = q[(i + 1) % 4];
    area += double(a.X) * b.Y - double(b.X) * a.Y;
    perimeter += Dist(a, b);
  }
  area /= 2;
  if (perimeter <= 0) return q;
  // A 100 × 20 box has area 2000 and perimeter 240, so d is 12.5 at ratio 1.5. Each side moves out
  // by d, giving 125 × 45.
  const double d = std::abs(area) * ratio / perimeter;
  auto unit = [](const Point& from, const Point& to) {
    const double len = Dist(from, to);
    if (len < 1e-9) return std::pair<double, double>{0, 0};
    return std::pair<double, double>{(double(to.X) - from.X) / len, (double(to.Y) - from.Y) / len};
  };
  // The two sides leaving corner 0 serve as axes for all four corners, so q must be close to a
  // rectangle with its corners in ring order.
  const auto [ux, uy] = unit(q[0], q[1]);
  const auto [vx, vy] = unit(q[0], q[3]);
  auto moved = [&](const Point& p, double mx, double my) {
    return Point{static_cast<float>(p.X + mx * d), static_cast<float>(p.Y + my * d)};
  };
  return {moved(q[0], -(ux + vx), -(uy + vy)), moved(q[1], ux - vx, uy - vy),
          moved(q[2], ux + vx, uy + vy), moved(q[3], vx - ux, vy - uy)};
}

BBox boxBBox(const Quad& q) {
  return {min4(q[0].X, q[1].X, q[2].X, q[3].X), min4(q[0].Y, q[1].Y, q[2].Y, q[3].Y),
          max4(q[0].X, q[1].X, q[2].X, q[3].X), max4(q[0].Y, q[1].Y, q[2].Y, q[3].Y)};
}

float min4(float a, float b, float c, float d) { return std::min(std::min(a, b), std::min(c, d)); }
float max4(float a, float b, float c, float d) { return std::max(std::max(a, b), std::max(c, d)); }

std::vector<Quad> boxesFromMap(const std::vector<float>& map, int mapW, int mapH, int W, int H,
                               float thresh, int dilate, bool trace) {
  const size_t n = size_t(mapW) * mapH;
  std::vector<uint8_t> bitmap(n);
  for (size_t i = 0; i < n; ++i) bitmap[i] = map[i] > thresh ? 255 : 0;
  if (dilate > 0) bitmap = dilateBitmap(bitmap, mapW, mapH, dilate);
  const std::vector<Component> comps = connectedComponents(bitmap, mapW, mapH);
  if (trace) {
    float lo = 1, hi = 0;
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
      lo = std::min(lo, map[i]), hi = std::max(hi, map[i]), sum += map[i];
    std::fprintf(stderr, "[det] prob min=%f max=%f mean=%f comps=%d\n", lo, hi,
                 n > 0 ? sum / n : 0.0, static_cast<int>(comps.size()));
  }
  std::vector<Quad> out;
  for (size_t i = 0; i < comps.size() && i < kMaxComponents; ++i) {
    Quad rect;
    if (!minAreaRect(comps[i], rect)) continue;
    const float rw = rectW(rect), rh = rectH(rect);
    // Sides are distances between pixel positions, so a block four pixels wide measures 3 and just
    // passes.
    if (rw < 3 || rh < 3) continue;
    const Quad ordered = orderQuad(rect);
    const float score = boxScore(map, mapW, mapH, ordered);
    if (score < kMinScore) {
      if (trace) {
        std::fprintf(stderr, "[det] comp=%d dropped score=%f rect=%.1fx%.1f\n", static_cast<int>(i),
                     score, rw, rh);
      }
      continue;
    }
    Quad grown = unclipRect(kUnclipRatio, ordered);
    for (Point& p : grown) {
      // Each axis has its own factor, since rounding to multiples of 32 can change the aspect
      // ratio. With a 960 × 544 map of a 1280 × 720 image, (480, 272) becomes (640, 360).
      p.X = std::clamp(p.X * static_cast<float>(W) / static_cast<float>(mapW), 0.0f, float(W));
      p.Y = std::clamp(p.Y * static_cast<float>(H) / static_cast<float>(mapH), 0.0f, float(H));
    }
    if (trace) {
      std::fprintf(stderr, "[det] comp=%d pre-unclip=%s post=%s\n",
                   static_cast<int>(comps[i].size()), QuadText(ordered).c_str(),
                   QuadText(grown).c_str());
    }
    // Uneven scaling and clamping can change which corner has the smallest X + Y, so the order is
    // worked out again.
    out.push_back(orderQuad(grown));
  }
  return out;
}

base::Result<std::vector<Quad>> detectWith(Backend& backend, const Image& img) {
  // Never above 1, so small images are not enlarged beyond the rounding to 32.
  const double s = std::min(1.0, double(kMaxSide) / std::max(img.W, img.H));
  const int tw = detTargetSide(img.W, s), th = detTargetSide(img.H, s);
  // A very thin image can lose a side here: 10000 × 1 scales by 0.096 and its height rounds to 0.
  if (tw < 1 || th < 1) return std::vector<Quad>{};
  const Image resized = resizeBilinear(img, tw, th);
  std::vector<float> input(size_t(3) * tw * th);
  matToCHWImageNet(input.data(), resized);
  // The back end takes height before width, unlike the image helpers above.
  auto out = backend.Detect(input, th, tw);
  if (!out) return base::Fail(out.error());
  const int mapH = std::max(out->mapH, 0), mapW = std::max(out->mapW, 0);
  // boxesFromMap indexes the map without bounds checks, so a short one must be stopped here. A
  // longer one is accepted and its tail ignored.
  if (out->map.size() < size_t(mapH) * mapW) {
    return base::Failf("detector map {} short of {}x{}", out->map.size(), mapH, mapW);
  }
  const bool trace = DebugOn();
  if (trace) {
    std::fprintf(stderr, "[det] src=%dx%d resize=%dx%d map=%dx%d\n", img.W, img.H, tw, th, mapW,
                 mapH);
  }
  if (mapH == 0 || mapW == 0) return std::vector<Quad>{};
  return boxesFromMap(out->map, mapW, mapH, img.W, img.H, detThreshold(), intEnv("OCR_DET_DILATE"),
                      trace);
}

}  // namespace velisk::ocr
