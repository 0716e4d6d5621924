#include "ocr/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ocr/dict.h"
#include "scripted_backend.h"

namespace velisk::ocr {
namespace {

int LabelOf(const std::string& ch) {
  const auto& d = Dict();
  return static_cast<int>(std::find(d.begin(), d.end(), ch) - d.begin()) + 1;
}

TEST(PipelineTest, DecodeCTCMergesRunsAndScoresFirstSteps) {
  const std::vector<std::string> dict = {"A", "B", "C"};
  struct Case {
    std::vector<int32_t> labels;
    std::string text;
    std::vector<std::pair<int, int>> spans;
    float score;
  };
  const std::vector<float> probs = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  const Case cases[] = {
      {{0, 1, 1, 0, 1, 2, 2, 0}, "AAB", {{1, 2}, {4, 4}, {5, 6}}, (0.2f + 0.5f + 0.6f) / 3},
      {{3, 4, 4, 3, 0, 0, 0, 0}, "C C", {{0, 0}, {1, 2}, {3, 3}}, (0.1f + 0.2f + 0.4f) / 3},
      {{1, 5, 1, 5, 2, 9, -1, 2},
       "AABB",
       {{0, 0}, {2, 2}, {4, 4}, {7, 7}},
       (0.1f + 0.3f + 0.5f + 0.8f) / 4},
      {{0, 0, 5, 0, 0, 0, 0, 0}, "", {}, 0},
  };
  for (const Case& c : cases) {
    const recOut r = decodeCTC(c.labels, probs, dict);
    EXPECT_EQ(r.Text, c.text);
    ASSERT_EQ(r.Spans.size(), c.spans.size()) << c.text;
    for (size_t i = 0; i < c.spans.size(); ++i) {
      EXPECT_EQ(r.Spans[i].Start, c.spans[i].first) << c.text << " " << i;
      EXPECT_EQ(r.Spans[i].End, c.spans[i].second) << c.text << " " << i;
    }
    EXPECT_FLOAT_EQ(r.Score, c.score) << c.text;
  }
}

TEST(PipelineTest, RecWidthAndReadingOrder) {
  for (auto [w, h, want] : {std::tuple{10, 48, 10}, {1, 48, 8}, {5000, 48, 1600}, {100, 30, 160}}) {
    EXPECT_EQ(recWidth(w, h), want) << w << "x" << h;
  }
  auto at = [](float x, float y) {
    return Quad{Point{x, y}, Point{x + 50, y}, Point{x + 50, y + 20}, Point{x, y + 20}};
  };
  EXPECT_TRUE(readingOrderLess(at(50, 109), at(200, 100)));
  EXPECT_FALSE(readingOrderLess(at(200, 100), at(50, 109)));
  EXPECT_TRUE(readingOrderLess(at(200, 100), at(50, 110)));
  EXPECT_FALSE(readingOrderLess(at(50, 110), at(200, 100)));
}

// A white picture with dark blocks, and a scripted detector that marks the
// line around them.
struct Page {
  Image img;
  std::vector<std::array<int, 4>> words;  // x0, y0, x1, y1 inclusive
};

Page TwoWords() {
  Page p{Image::New(320, 96), {{40, 36, 100, 60}, {160, 36, 260, 60}}};
  std::fill(p.img.Px.begin(), p.img.Px.end(), 255);
  for (const auto& w : p.words) {
    for (int y = w[1]; y <= w[3]; ++y) {
      for (int x = w[0]; x <= w[2]; ++x) std::fill_n(p.img.bgr(x, y), 3, 0);
    }
  }
  return p;
}

// Marks the line x 36..264, y 34..62 of a 320 × 96 detection input.
void MarkLine(ScriptedBackend& b) {
  b.detect = [](const std::vector<float>&, int h, int w) {
    DetectOutput out{std::vector<float>(size_t(w) * h, 0), h, w};
    for (int y = 34; y <= 62; ++y) {
      for (int x = 36; x <= 264; ++x) out.map[size_t(y) * w + x] = 0.9f;
    }
    return base::Result<DetectOutput>(out);
  };
}

// A recogniser that "reads" the dark runs of its input: every run of ink
// columns becomes one letter (A, B, C, ...) over the time steps it covers,
// and each gap between runs one space at its middle step.
void ReadInkRuns(ScriptedBackend& b, float prob = 0.95f) {
  b.recognize = [prob](const std::vector<float>& input, int n, int w) {
    const int steps = std::max(1, w / 8);
    std::vector<bool> ink(w, false);
    for (int r = 12; r < 36; ++r) {  // the middle rows: crops may have dark edges
      for (int c = 0; c < w; ++c) ink[c] = ink[c] || input[size_t(r) * w + c] < 0;
    }
    std::vector<int> run(steps, -1);
    int runs = -1;
    bool in = false;
    for (int t = 0; t < steps; ++t) {
      bool any = false;
      for (int c = 8 * t; c < std::min(w, 8 * t + 8); ++c) any = any || ink[c];
      if (any && !in) ++runs;
      in = any;
      if (any) run[t] = runs;
    }
    RecognizeOutput out;
    out.steps = steps;
    out.labels.assign(size_t(n) * steps, 0);
    out.probs.assign(size_t(n) * steps, prob);
    for (int t = 0; t < steps; ++t) {
      if (run[t] >= 0) out.labels[t] = LabelOf(std::string(1, char('A' + run[t])));
    }
    for (int t = 1; t + 1 < steps; ++t) {  // a space in the middle of each gap
      if (run[t] >= 0) continue;
      int a = t;
      while (a + 1 < steps && run[a + 1] < 0) ++a;
      if (run[t - 1] >= 0 && a + 1 < steps) out.labels[(t + a) / 2] = RecClasses() - 1;
      t = a;
    }
    return base::Result<RecognizeOutput>(out);
  };
}

TEST(PipelineTest, WordBoxesLandOnTheWordsUprightAndTurned) {
  const Page page = TwoWords();
  for (float score : {0.9f, 0.91f}) {
    auto backend = std::make_unique<ScriptedBackend>();
    ScriptedBackend& b = *backend;
    MarkLine(b);
    ReadInkRuns(b);
    b.classify = [score](const std::vector<float>&, int n) {
      return base::Result<std::vector<float>>(std::vector<float>(n, score));
    };
    auto ocr = OCR::New(std::move(backend));
    // With the classifier turning the crop, the picture must be upside down
    // for the text to read "A B".
    const Image img = score > 0.9f ? rotate180(page.img) : page.img;
    auto lines = ocr->Run(img);
    ASSERT_TRUE(lines) << lines.error().message();
    ASSERT_EQ(lines->size(), 1u) << score;
    const Result& r = (*lines)[0];
    EXPECT_EQ(r.Text, "A B") << score;
    EXPECT_EQ(r.Line(), "A B");
    ASSERT_EQ(r.Words.size(), 2u) << score;
    for (int i = 0; i < 2; ++i) {
      auto w = page.words[i];
      // In the turned picture the first word of the text is on the right.
      if (score > 0.9f) w = {319 - w[2], 95 - w[3], 319 - w[0], 95 - w[1]};
      const BBox& box = r.Words[i].BBox;
      EXPECT_NEAR(box.X1, w[0], 2.5) << score << " word " << i;
      EXPECT_NEAR(box.X2, w[2] + 1, 2.5) << score << " word " << i;
      EXPECT_LE(box.Y1, w[1]) << score;
      EXPECT_GE(box.Y2, w[3]) << score;
    }
    EXPECT_EQ(r.Polygon, (*ocr->detect(img))[0]);
  }
}

TEST(PipelineTest, WeakAndBlankLinesAreDropped) {
  const Page page = TwoWords();
  struct Case {
    float prob;
    bool blank;
    size_t lines;
  };
  for (const Case& c : {Case{0.5f, false, 1}, Case{0.49f, false, 0}, Case{0.99f, true, 0}}) {
    auto backend = std::make_unique<ScriptedBackend>();
    MarkLine(*backend);
    if (c.blank) {
      backend->recognize = [](const std::vector<float>&, int n, int w) {
        const int steps = w / 8;
        RecognizeOutput out{std::vector<int32_t>(size_t(n) * steps, 0),
                            std::vector<float>(size_t(n) * steps, 0.99f), steps};
        out.labels[1] = RecClasses() - 1;  // " "
        out.labels[3] = LabelOf("\u3000") > 0 ? LabelOf("\u3000") : 0;
        return base::Result<RecognizeOutput>(out);
      };
    } else {
      ReadInkRuns(*backend, c.prob);
    }
    auto lines = OCR::New(std::move(backend))->Run(page.img);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), c.lines) << c.prob;
  }
  auto empty = OCR::New(std::make_unique<ScriptedBackend>())->Run(page.img);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(PipelineTest, ModelsThatAnswerTooLittleFail) {
  const Page page = TwoWords();
  auto backend = std::make_unique<ScriptedBackend>();
  ScriptedBackend& b = *backend;
  MarkLine(b);
  auto ocr = OCR::New(std::move(backend));
  b.classify = [](const std::vector<float>&, int) {
    return base::Result<std::vector<float>>(std::vector<float>{});
  };
  EXPECT_EQ(ocr->Run(page.img).error().message(), "orientation model gave 0 scores for 1 lines");
  b.classify = [](const std::vector<float>& input, int) {
    return base::Result<std::vector<float>>(base::Fail("classify: output shape [4 1]"));
    (void)input;
  };
  EXPECT_EQ(ocr->Run(page.img).error().message(), "classify: output shape [4 1]");
  b.classify = [](const std::vector<float>&, int n) {
    return base::Result<std::vector<float>>(std::vector<float>(n, 0));
  };
  b.recognize = [](const std::vector<float>&, int, int) {
    return base::Result<RecognizeOutput>(RecognizeOutput{{1, 2}, {1, 1}, 5});
  };
  EXPECT_EQ(ocr->Run(page.img).error().message(), "recognizer gave 2 steps for 1 lines of 5");
}

TEST(PipelineTest, OnePixelCropsAreResizedFromTheirOnlyPixel) {
  ScriptedBackend b;
  std::vector<float> seen;
  b.classify = [&](const std::vector<float>& input, int n) {
    seen = input;
    return base::Result<std::vector<float>>(std::vector<float>(n, 0));
  };
  Image one = Image::New(1, 1);
  one.Px = {0, 0, 255};  // red
  Image column = Image::New(1, 5), row = Image::New(7, 1);
  std::fill(column.Px.begin(), column.Px.end(), 255);
  ASSERT_TRUE(classify(b, {one, column, row}));
  const size_t block = size_t(3) * 48 * 192;
  ASSERT_EQ(seen.size(), 3 * block);
  // Crops keep their proportions at height 48 and are padded with 0: the
  // red pixel fills 48 columns of the red plane, the 1 × 5 white column 10,
  // the 7 × 1 row all 192. Every value comes from the crops' own pixels
  // (white give or take the resampler's extrapolation in the last rows).
  auto white = [](float v) { return v >= 0.99f && v <= 1; };
  auto plane = [&](size_t line, int ch, int r) {
    return seen.begin() + line * block + ch * 48 * 192 + r * 192;
  };
  for (int r = 0; r < 48; ++r) {
    EXPECT_TRUE(std::all_of(plane(0, 0, r), plane(0, 0, r) + 48, white)) << r;
    EXPECT_TRUE(
        std::all_of(plane(0, 0, r) + 48, plane(0, 0, r) + 192, [](float v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(plane(0, 1, r), plane(0, 1, r) + 48, [](float v) { return v == -1; }));
    EXPECT_TRUE(std::all_of(plane(1, 2, r), plane(1, 2, r) + 10, white)) << r;
    EXPECT_EQ(*(plane(1, 2, r) + 10), 0);
    EXPECT_TRUE(std::all_of(plane(2, 0, r), plane(2, 0, r) + 192, [](float v) { return v == -1; }));
  }
  ReadInkRuns(b);
  auto recs = recognize(b, {one, column, row}, Dict());
  ASSERT_TRUE(recs);
  EXPECT_EQ((*recs)[0].Width, 48);
  EXPECT_EQ((*recs)[2].Width, 336);
}

TEST(PipelineTest, WordSplittingFallsBackAndDropsSlivers) {
  const Quad q = {Point{0, 0}, Point{100, 0}, Point{100, 10}, Point{0, 10}};
  // Spans that do not match the code points (a two-code-point entry such as
  // a flag) place the words by their share of the text.
  const auto words =
      splitWordsAligned("ab cd", {{1, 0, 0}}, Image::New(10, 10), cropChain{}, 0.8f, q);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].BBox, (BBox{0, 0, 40, 10}));
  EXPECT_NEAR(words[1].BBox.X1, 60, 1e-4);
  EXPECT_EQ(words[1].BBox.X2, 100);
  EXPECT_EQ(words[1].Confidence, 0.8f);
  const auto flag = splitWordsProportional("x \U0001F1E9\U0001F1EA", 0.7f, q);
  ASSERT_EQ(flag.size(), 2u);
  EXPECT_EQ(flag[1].Text, "\U0001F1E9\U0001F1EA");
  EXPECT_EQ(flag[1].BBox.X1, 50);

  // "a bc": the one-letter word's ink is a single column, so it gets no box.
  Image crop = Image::New(80, 20);
  std::fill(crop.Px.begin(), crop.Px.end(), 255);
  for (int y = 4; y < 16; ++y) {
    std::fill_n(crop.bgr(10, y), 3, 0);
    for (int x = 40; x < 70; ++x) std::fill_n(crop.bgr(x, y), 3, 0);
  }
  cropChain chain;
  chain.inv = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  chain.cropW = 80, chain.cropH = 20, chain.cellW = 8, chain.time = 10;
  const std::vector<charSpan> spans = {{1, 1, 1}, {0, 2, 2}, {2, 5, 6}, {3, 7, 8}};
  const auto aligned = splitWordsAligned("a bc", spans, crop, chain, 0.9f, q);
  ASSERT_EQ(aligned.size(), 1u);
  EXPECT_EQ(aligned[0].Text, "bc");
  EXPECT_EQ(aligned[0].BBox, (BBox{40, 0, 70, 19}));

  Result r;
  r.Text = "  x \u3000 y\t";
  EXPECT_EQ(r.Line(), "x y");
  r.Words = {Word{"a", 1, {}, {}}, Word{"b", 1, {}, {}}};
  EXPECT_EQ(r.Line(), "a b");
}

}  // namespace
}  // namespace velisk::ocr
