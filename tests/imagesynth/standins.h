// Stand-ins for the two models of the end-to-end test, both doing real
// work: an image-edit server on loopback that repaints the text a prompt
// names with FreeType, and a vision model that answers leak checks and
// which-line questions by running the real OCR on the picture it is sent.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "anonymize/unicode.h"
#include "base/base64.h"
#include "base/json.h"
#include "image/codec.h"
#include "image/paint.h"
#include "imagesynth/glyphs.h"
#include "imagesynth/seams.h"
#include "ocr/engine.h"
#include "provider/image.h"
#include "test_http.h"

namespace velisk::imagesynth::testing {

inline int Brightness(const uint8_t* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000; }

// Lower case without white space, for comparing what OCR read.
inline std::string Squeeze(std::string_view s) {
  std::string out;
  for (char c : anonymize::lowerSimple(s)) {
    if (c != ' ' && c != '\t' && c != '\n') out += c;
  }
  return out;
}

// The double-quoted strings of text, unescaped, in order.
inline std::vector<std::string> QuotedStrings(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    std::string s;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      s += text[i];
    }
    out.push_back(s);
  }
  return out;
}

// Repaints, in the middle text line of the crop it gets, the text the
// prompt names with the replacement, in DejaVu Sans of the same ink height.
class PaintingEditServer {
 public:
  PaintingEditServer() {
    font_ = *Font::Open(FontPath("DejaVuSans.ttf"));
    server_.svr.Post(
        "/v1/images/edits", [this](const httplib::Request& req, httplib::Response& res) {
          ++requests;
          auto body = base::ParseJson(req.body);
          std::string out;
          if (!body || !Paint(*body, out)) {
            res.status = 400;
            res.set_content(R"({"error": {"message": "bad edit request"}})", "application/json");
            return;
          }
          res.set_content(
              base::DumpJson(base::Json{{"data", {{{"b64_json", base::EncodeBase64(out)}}}}}),
              "application/json");
        });
    server_.Start();
  }
  std::string URL() const { return server_.URL(); }
  std::atomic<int> requests = 0;

 private:
  bool Paint(const base::Json& body, std::string& out) {
    const auto quoted = QuotedStrings(body.value("prompt", ""));
    auto png = base::DecodeBase64(body.value("image", ""));
    if (quoted.size() < 2 || !png) return false;
    auto d = image::Decode(*png);
    if (!d) return false;
    image::Image img = image::Convert(d->image, image::Kind::kRGB);
    const int w = img.width, h = img.height;
    auto rowInk = [&](int y) {
      int n = 0;
      for (int x = 0; x < w; ++x) n += Brightness(img.Pixel(x, y)) < 140;
      return n >= 2;
    };
    // The text line through the middle row, gaps of up to 2 rows inside.
    int top = h / 2, bottom = h / 2;
    while (!rowInk(top) && top > h / 3) --top;
    for (int gap = 0; top > 0 && gap <= 2;) gap = rowInk(top - 1) ? 0 : gap + 1, --top;
    top += 3;
    for (int gap = 0; bottom < h - 1 && gap <= 2;) gap = rowInk(bottom + 1) ? 0 : gap + 1, ++bottom;
    bottom -= 3;
    if (bottom <= top) return false;
    // The ink of the line around the crop's middle column, joined over
    // gaps narrower than the line's height (word spaces, not the wide
    // gap after a label).
    std::vector<bool> ink(w, false);
    for (int x = 0; x < w; ++x) {
      for (int y = top; y <= bottom && !ink[x]; ++y) ink[x] = Brightness(img.Pixel(x, y)) < 140;
    }
    const int join = bottom - top;
    int left = w / 2;
    while (left < w && !ink[left]) ++left;
    if (left == w) return false;
    for (int x = left - 1, gap = 0; x >= 0 && gap <= join; --x) {
      gap = ink[x] ? 0 : gap + 1;
      if (ink[x]) left = x;
    }
    image::Fill(img, {left - 2, top - 2, w, bottom + 3}, {255, 255, 255, 255});
    // The same ink height as the original text, on the same baseline.
    const auto [inkTop, inkBottom] = InkRows(quoted[0], 100);
    const int em = static_cast<int>((bottom - top + 1) * 100.0 / (inkBottom - inkTop) + 0.5);
    const int baseline = top + static_cast<int>(-inkTop * em / 100.0 + 0.5);
    font_->Draw(img, quoted[1], left, baseline, em, {0, 0, 0, 255});
    auto enc = image::Encode(img, image::Format::kPNG);
    if (!enc) return false;
    out = std::move(*enc);
    return true;
  }

  // The first and last ink rows of text at em px, relative to the baseline.
  std::pair<int, int> InkRows(const std::string& text, int em) {
    image::Image scratch =
        image::Image::New(em * static_cast<int>(text.size()) + 20, 3 * em, image::Kind::kRGB);
    image::Fill(scratch, scratch.bounds(), {255, 255, 255, 255});
    font_->Draw(scratch, text, 10, 2 * em, em, {0, 0, 0, 255});
    int first = -1, last = -1;
    for (int y = 0; y < scratch.height; ++y) {
      for (int x = 0; x < scratch.width; ++x) {
        if (Brightness(scratch.Pixel(x, y)) < 140) {
          if (first < 0) first = y;
          last = y;
          break;
        }
      }
    }
    return {first - 2 * em, last + 1 - 2 * em};
  }

  std::shared_ptr<Font> font_;
  velisk::testing::TestHTTPServer server_;
};

// Answers "leak_check" and "which_line" from what the OCR reads.
class OCRVision : public VisionModel {
 public:
  std::atomic<int> checks = 0, questions = 0;

  base::Result<std::string> Chat(const base::Context&, chat::ChatRequest req,
                                 const chat::DeltaFunc& on_token) override {
    const std::string schema = req.response_format->json_schema.value("name", "");
    const base::Json& parts = req.messages.at(1).content;
    const std::string text = parts.at(0).at("text");
    const std::string url = parts.at(1).at("image_url").at("url");
    auto jpeg = base::DecodeBase64(url.substr(url.find(',') + 1));
    if (!jpeg) return base::Fail(jpeg.error());
    auto pic = image::Decode(*jpeg);
    if (!pic) return base::Fail(pic.error());
    auto lines = ocr::Read(pic->image);
    if (!lines) return base::Fail(lines.error());
    std::string answer;
    if (schema == "leak_check") {
      ++checks;
      answer = LeakCheck(text, **lines);
    } else {
      ++questions;
      answer = WhichLine(text, pic->image, **lines);
    }
    if (on_token) on_token(answer);
    return answer;
  }

 private:
  static std::string LeakCheck(const std::string& text, const std::vector<ocr::Result>& lines) {
    std::string read;
    for (const ocr::Result& r : lines) read += Squeeze(r.Text);
    base::Json visible = base::Json::array(), misspelled = base::Json::array();
    bool newTexts = false;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      if (line.starts_with("New texts")) newTexts = true;
      if (!line.starts_with("- ")) continue;
      const bool found = read.find(Squeeze(line.substr(2))) != std::string::npos;
      if (!newTexts && found) visible.push_back(line.substr(2));
      if (newTexts && !found) misspelled.push_back(line.substr(2));
    }
    return base::DumpJson(base::Json{{"visible", visible}, {"misspelled", misspelled}});
  }

  // Boxes are numbered top to bottom. The OCR lines are grouped into rows;
  // a row is boxed when red shows just above its top; the answer is the
  // number of the boxed row that holds the text.
  static std::string WhichLine(const std::string& text, const image::Image& pic,
                               const std::vector<ocr::Result>& lines) {
    const std::string wanted = Squeeze(QuotedStrings(text).at(0));
    std::vector<const ocr::Result*> sorted;
    for (const ocr::Result& r : lines) sorted.push_back(&r);
    std::sort(sorted.begin(), sorted.end(),
              [](auto* a, auto* b) { return a->BBox.Y1 + a->BBox.Y2 < b->BBox.Y1 + b->BBox.Y2; });
    struct Row {
      double x1, y1, x2, y2;
      bool holds;
    };
    std::vector<Row> rows;
    for (const ocr::Result* r : sorted) {
      const double mid = (r->BBox.Y1 + r->BBox.Y2) / 2;
      const bool holds = Squeeze(r->Text).find(wanted) != std::string::npos;
      if (!rows.empty() && mid < rows.back().y2) {
        Row& row = rows.back();
        row.x1 = std::min(row.x1, double(r->BBox.X1)),
        row.x2 = std::max(row.x2, double(r->BBox.X2));
        row.y1 = std::min(row.y1, double(r->BBox.Y1)), row.holds |= holds;
        continue;
      }
      rows.push_back({r->BBox.X1, r->BBox.Y1, r->BBox.X2, r->BBox.Y2, holds});
    }
    auto redAbove = [&](const Row& row) {
      for (int y = std::max(0, int(row.y1) - 10); y < std::min(pic.height, int(row.y1) + 6); ++y) {
        for (int x = std::max(0, int(row.x1)); x < std::min(pic.width, int(row.x2)); ++x) {
          const uint8_t* p = pic.Pixel(x, y);
          if (p[0] > 150 && p[1] < 100 && p[2] < 100) return true;
        }
      }
      return false;
    };
    int box = 0, n = 0;
    for (const Row& row : rows) {
      if (!redAbove(row)) continue;
      ++n;
      if (row.holds) box = n;
    }
    return base::DumpJson(base::Json{{"box", box}});
  }
};

}  // namespace velisk::imagesynth::testing
