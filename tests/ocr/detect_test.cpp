/*
 * Feeds the detector hand-made probability maps and back ends scripted per test, and checks the
 * boxes, errors and intermediate values that come out. The tests built on Map go through
 * boxesFromMap, which thresholds, optionally dilates, scores, grows and scales regions; the
 * remaining tests call the single stages directly, such as dilateBitmap, connectedComponents,
 * orderQuad, minAreaRect, boxScore and unclipRect. Only the first test enters through detectWith,
 * where the back end's answer is checked before it is used. Expected numbers follow from small
 * shapes, so a changed rounding or boundary rule shows up as a different count or coordinate.
 */
#include "ocr/detect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>

#include "scripted_backend.h"

namespace velisk::ocr {
namespace {

// Sets an environment variable for the life of the object (unset: nullopt).
class Env {
 public:
  Env(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied into a string before the variable is changed, because the pointer
    // from getenv may no longer be valid after setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~Env() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// A row-major probability map that starts as background 0, with pixel (x, y) at index y * w + x.
struct Map {
  int w, h;
  std::vector<float> v;
  Map(int w_, int h_) : w(w_), h(h_), v(size_t(w_) * h_, 0) {}
  void Block(int x0, int y0, int x1, int y1, float p) {  // inclusive
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) v[size_t(y) * w + x] = p;
    }
  }
  // The map size is passed as the image size too, so the boxes come back in map pixels without
  // scaling.
  std::vector<Quad> Boxes(float thresh = 0.3f, int dilate = 0) const {
    return boxesFromMap(v, w, h, w, h, thresh, dilate, false);
  }
};

TEST(DetectTest, InputIsScaledToMultiplesOf32AndTheMapIsChecked) {
  ScriptedBackend b;
  int gotW = 0, gotH = 0;
  b.detect = [&](const std::vector<float>& input, int h, int w) {
    gotW = w, gotH = h;
    EXPECT_EQ(input.size(), size_t(3) * w * h);
    return base::Result<DetectOutput>(DetectOutput{std::vector<float>(size_t(w) * h), h, w});
  };
  struct Case {
    int W, H, w, h;
  };
  // Both sides go up to the next multiple of 32: 100 × 50 becomes 128 × 64. The 1920 × 1080
  // picture is first halved to 960 × 540, and 540 then rises to 544. 96 × 64 already fits and
  // stays as it is.
  for (const Case& c : {Case{100, 50, 128, 64}, Case{1920, 1080, 960, 544}, Case{96, 64, 96, 64}}) {
    ASSERT_TRUE(detectWith(b, Image::New(c.W, c.H)));
    EXPECT_EQ(gotW, c.w) << c.W;
    EXPECT_EQ(gotH, c.h) << c.H;
  }
  // Ten values stand against a claimed 64 × 128 map of 8192, so the size must be checked before
  // the map is indexed.
  b.detect = [](const std::vector<float>&, int h, int w) {
    return base::Result<DetectOutput>(DetectOutput{std::vector<float>(10), h, w});
  };
  auto short_map = detectWith(b, Image::New(100, 50));
  ASSERT_FALSE(short_map);
  EXPECT_EQ(short_map.error().message(), "detector map 10 short of 64x128");
  b.detect = [](const std::vector<float>&, int, int) {
    return base::Result<DetectOutput>(base::Fail("detect: boom"));
  };
  EXPECT_EQ(detectWith(b, Image::New(40, 40)).error().message(), "detect: boom");
}

TEST(DetectTest, ThresholdSizeAndScoreRules) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    float p;
    size_t boxes;
  };
  // Two limits act one after the other: a pixel must exceed 0.3 to be foreground, then the
  // region's mean must reach 0.6. Sides are measured between pixel coordinates, so rows 10 to 12
  // measure 2 and are dropped, while rows 10 to 13 measure 3 and are kept.
  const Case cases[] = {
      {"at the threshold is background", 10, 10, 40, 20, 0.3f, 0},
      {"just above the threshold, low score", 10, 10, 40, 20, 0.31f, 0},
      {"score exactly 0.6 survives", 10, 10, 40, 20, 0.6f, 1},
      {"score 0.59 is dropped", 10, 10, 40, 20, 0.59f, 0},
      {"one pixel", 10, 10, 10, 10, 0.9f, 0},
      {"a straight line", 10, 10, 40, 10, 0.9f, 0},
      {"three rows measure 2", 10, 10, 40, 12, 0.9f, 0},
      {"four rows measure 3", 10, 10, 40, 13, 0.9f, 1},
  };
  for (const Case& c : cases) {
    Map m(64, 32);
    m.Block(c.x0, c.y0, c.x1, c.y1, c.p);
    EXPECT_EQ(m.Boxes().size(), c.boxes) << c.name;
  }
}

TEST(DetectTest, GrownBoxesAreClampedToTheImageEdgeItself) {
  Map m(64, 32);
  // The block touches the right, top and bottom edges, so growth can only show on the left. The
  // clamp is at 64 and 32, the outer edge, not at the last pixel index 63 or 31.
  m.Block(50, 0, 63, 31, 0.9f);
  const auto boxes = m.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  const BBox b = boxBBox(boxes[0]);
  EXPECT_EQ(b.X2, 64.0f);
  EXPECT_EQ(b.Y2, 32.0f);
  EXPECT_EQ(b.Y1, 0.0f);
  EXPECT_LT(b.X1, 50.0f);  // grown outwards
  // Scaled back to an image twice the size of the map.
  const auto scaled = boxesFromMap(m.v, 64, 32, 128, 64, 0.3f, 0, false);
  ASSERT_EQ(scaled.size(), 1u);
  EXPECT_EQ(boxBBox(scaled[0]).X2, 128.0f);
}

TEST(DetectTest, EnvironmentSettingsParseTheirLeadingNumber) {
  struct Case {
    std::optional<std::string> value;
    float thresh;
    int dilate;
  };
  // The same text is read once as a float and once as an integer, so "0.5xyz" gives 0.5 and 0. A
  // parsed 0 is a real value and does not fall back to 0.3; only text without a leading number
  // does.
  const Case cases[] = {
      {std::nullopt, 0.3f, 0}, {"", 0.3f, 0},  {"0.5xyz", 0.5f, 0}, {"letters", 0.3f, 0},
      {"3", 3.0f, 3},          {"0", 0.0f, 0}, {"-2", -2.0f, -2},   {"7px", 7.0f, 7},
  };
  for (const Case& c : cases) {
    Env t("OCR_DET_THRESH", c.value), d("OCR_DET_DILATE", c.value);
    EXPECT_FLOAT_EQ(detThreshold(), c.thresh) << c.value.value_or("(unset)");
    EXPECT_EQ(intEnv("OCR_DET_DILATE"), c.dilate) << c.value.value_or("(unset)");
  }
}

TEST(DetectTest, DilationWindows) {
  std::vector<uint8_t> bm(25, 0);
  bm[2 * 5 + 2] = 255;
  EXPECT_EQ(dilateBitmap(bm, 5, 5, 1), bm);
  auto count = [](const std::vector<uint8_t>& b) { return std::count(b.begin(), b.end(), 255); };
  const auto k3 = dilateBitmap(bm, 5, 5, 3);
  EXPECT_EQ(count(k3), 9);
  EXPECT_EQ(k3[1 * 5 + 1], 255);
  // An even window is lopsided: the mark at row 2, column 2 spreads to rows and columns 1 and 2,
  // giving 4 pixels and nothing at row 3.
  const auto k2 = dilateBitmap(bm, 5, 5, 2);  // offsets -1..0
  EXPECT_EQ(count(k2), 4);
  EXPECT_EQ(k2[1 * 5 + 1], 255);
  EXPECT_EQ(k2[3 * 5 + 3], 0);
  // Through the map: two blocks one pixel apart merge with a 3 × 3 window.
  Map m(64, 32);
  m.Block(5, 5, 20, 15, 0.9f);
  m.Block(22, 5, 40, 15, 0.9f);
  EXPECT_EQ(m.Boxes().size(), 2u);
  EXPECT_EQ(m.Boxes(0.3f, 3).size(), 1u);
}

TEST(DetectTest, ComponentsAreEightConnectedInScanOrder) {
  // A diagonal pair is one component; the far pixel starts the second.
  std::vector<uint8_t> bm(16, 0);
  // Index 5 is row 1, column 1, which touches index 0 only by a corner; index 15 is row 3, column
  // 3, two steps away from it.
  bm[0] = bm[5] = bm[15] = 255;
  const auto comps = connectedComponents(bm, 4, 4);
  ASSERT_EQ(comps.size(), 2u);
  EXPECT_EQ(comps[0].size(), 2u);
  EXPECT_EQ(comps[0][0], (pixPoint{0, 0}));
  EXPECT_EQ(comps[1][0], (pixPoint{3, 3}));
}

TEST(DetectTest, OrderQuadStartsTopLeftClockwiseFromAnyOrder) {
  const Quad want = {Point{10, 20}, Point{110, 20}, Point{110, 50}, Point{10, 50}};
  for (int start = 0; start < 4; ++start) {
    for (int dir : {1, -1}) {
      Quad q;
      // The second modulo keeps the index in 0..3 when walking backwards: start 0, dir -1, i 3
      // gives -3, then 1.
      for (int i = 0; i < 4; ++i) q[i] = want[((start + dir * i) % 4 + 4) % 4];
      EXPECT_EQ(orderQuad(q), want) << start << " " << dir;
    }
  }
}

TEST(DetectTest, MinAreaRectFindsARotatedRectangle) {
  // Pixels of a 60 × 12 rectangle turned by 30 degrees.
  const double a = 30 * M_PI / 180;
  Component pix;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      // u runs along the rectangle's long side and v across it, both measured from the centre (50,
      // 50), so the limits 30 and 6 are half the sides.
      const double u = (x - 50) * std::cos(a) + (y - 50) * std::sin(a);
      const double v = -(x - 50) * std::sin(a) + (y - 50) * std::cos(a);
      if (std::abs(u) <= 30 && std::abs(v) <= 6) pix.push_back({x, y});
    }
  }
  Quad r;
  ASSERT_TRUE(minAreaRect(pix, r));
  const Quad q = orderQuad(r);
  EXPECT_NEAR(rectW(q), 60, 2);
  EXPECT_NEAR(rectH(q), 12, 2);
  EXPECT_NEAR(std::atan2(q[1].Y - q[0].Y, q[1].X - q[0].X) * 180 / M_PI, 30, 2);
  Quad none;
  // Points on one line span no area, so there is no rectangle to return.
  EXPECT_FALSE(minAreaRect({{1, 1}, {2, 2}, {3, 3}}, none));
}

TEST(DetectTest, BoxScoreAveragesInsideTheQuadrilateral) {
  Map m(20, 20);
  m.Block(0, 0, 9, 19, 1.0f);  // left half 1, right half 0
  EXPECT_FLOAT_EQ(boxScore(m.v, 20, 20, {Point{2, 2}, Point{7, 2}, Point{7, 7}, Point{2, 7}}), 1);
  // Columns 5 to 9 hold 1 and 10 to 14 hold 0, so the mean is about one half; the tolerance leaves
  // room for how edge pixels are counted.
  const float half = boxScore(m.v, 20, 20, {Point{5, 2}, Point{14, 2}, Point{14, 7}, Point{5, 7}});
  EXPECT_NEAR(half, 0.5, 0.1);
  // A quadrilateral shrunk to one point scores 0 even though the map holds 1 there.
  EXPECT_EQ(boxScore(m.v, 20, 20, {Point{3, 3}, Point{3, 3}, Point{3, 3}, Point{3, 3}}), 0);
}

TEST(DetectTest, UnclipMovesEverySideOutByAreaOverPerimeter) {
  const Quad q = {Point{0, 0}, Point{40, 0}, Point{40, 10}, Point{0, 10}};
  const Quad g = unclipRect(1.5, q);  // d = 400 × 1.5 / 100 = 6
  EXPECT_EQ(g, (Quad{Point{-6, -6}, Point{46, -6}, Point{46, 16}, Point{-6, 16}}));
}

}  // namespace
}  // namespace velisk::ocr
