/*
 * Takes a picture through the whole recognition: detected quadrilaterals are sorted, cropped and
 * trimmed, checked for direction, recognised, decoded and split into words. Run keeps lines, crops
 * and recognition results under the same index, so the stages after cropping must not drop or
 * reorder entries. What was done to each crop is recorded in a cropChain, whose toImage undoes it
 * to place word corners on the picture. Word edges come from the decoder's time steps, tightened
 * to visible ink, with an even split by character count when steps and characters do not match.
 */
#include "ocr/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include <fmt/format.h>

#include "base/utf8.h"
#include "ocr/dict.h"

namespace velisk::ocr {
namespace {

constexpr int kClsBatch = 16;
constexpr int kClsW = 192, kRecH = 48;
// A line is turned only when its score is strictly above this.
constexpr float kClsFlip = 0.9f;
constexpr float kMinLineScore = 0.5f;

struct CodePoints {
  std::vector<char32_t> cps;
  std::vector<std::string> text;  // the encoding of each
};

// Keeps the original bytes of each character beside its code point, so Join gives back the input
// exactly. Progress depends on Decode reporting at least one byte.
CodePoints Split(std::string_view s) {
  CodePoints out;
  for (size_t i = 0; i < s.size();) {
    const base::utf8::Rune r = base::utf8::Decode(s, i);
    out.cps.push_back(r.cp);
    out.text.emplace_back(s.substr(i, r.len));
    i += r.len;
  }
  return out;
}

// Fields of code points [s, e) between white space, in order.
std::vector<std::pair<size_t, size_t>> Fields(const std::vector<char32_t>& cps) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < cps.size();) {
    if (isSpace(cps[i])) {
      ++i;
      continue;
    }
    const size_t s = i;
    while (i < cps.size() && !isSpace(cps[i])) ++i;
    out.emplace_back(s, i);
  }
  return out;
}

std::string Join(const CodePoints& cp, size_t s, size_t e) {
  std::string out;
  for (size_t i = s; i < e; ++i) out += cp.text[i];
  return out;
}

// A character as a double-quoted string with escapes for what does not print.
std::string Quoted(const std::string& ch) {
  std::string out = "\"";
  for (size_t i = 0; i < ch.size();) {
    const base::utf8::Rune r = base::utf8::Decode(ch, i);
    const char32_t c = r.cp;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    } else if ((c >= 0x80 && c < 0xa0) || c == 0xfeff) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out.append(ch, i, r.len);
    }
    i += r.len;
  }
  return out + "\"";
}

Word MakeWord(std::string text, float score, const Quad& poly) {
  Word w;
  w.Text = std::move(text);
  w.Confidence = score;
  w.Polygon = poly;
  w.BBox = boxBBox(poly);
  return w;
}

}  // namespace

bool isSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+2000 to U+200A are the fixed-width spaces; the zero width space U+200B lies just outside
      // and does not split words.
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Undoes the crop steps in reverse order: half turn, trim, quarter turn, then the warp. With cropW
// 90, cropH 30, trim (5, 2), warpH 100 and both turns set, (0, 0) becomes (89, 29), then (94, 31),
// then (31, 5), which inv maps to the picture. Changing the order would apply the offsets in the
// wrong frame.
Point cropChain::toImage(double x, double y) const {
  if (rotated) x = cropW - 1 - x, y = cropH - 1 - y;
  x += trimX, y += trimY;
  if (rot90) {
    const double nx = y, ny = warpH - 1 - x;
    x = nx, y = ny;
  }
  const auto [X, Y] = applyProjective(inv, x, y);
  return {static_cast<float>(X), static_cast<float>(Y)};
}

bool readingOrderLess(const Quad& a, const Quad& b) {
  if (std::abs(a[0].Y - b[0].Y) < 10) return a[0].X < b[0].X;
  return a[0].Y < b[0].Y;
}

base::Result<std::vector<bool>> classify(Backend& b, const std::vector<Image>& crops) {
  std::vector<bool> flipped(crops.size(), false);
  const size_t block = size_t(3) * kRecH * kClsW;
  for (size_t start = 0; start < crops.size(); start += kClsBatch) {
    // 40 crops make batches of 16, 16 and 8; with no crops the model is not called.
    const int n = static_cast<int>(std::min<size_t>(kClsBatch, crops.size() - start));
    std::vector<float> input(block * n);
    for (int i = 0; i < n; ++i) {
      const Image line =
          resizeBilinear(crops[start + i], recWidth(crops[start + i].W, crops[start + i].H), kRecH);
      // Lines are scaled to height 48 with their proportions kept, then cut or padded to 192
      // columns. A 60 × 30 crop becomes 96 wide with 96 columns of zeros; a 300 × 30 crop becomes
      // 480 wide and only its left 192 columns are used.
      matToCHWMeanStdPadded(&input[block * i], line, std::min(line.W, kClsW), kClsW, kRecH);
    }
    auto scores = b.Classify(input, n);
    if (!scores) return base::Fail(scores.error());
    if (scores->size() < static_cast<size_t>(n)) {
      return base::Failf("orientation model gave {} scores for {} lines", scores->size(), n);
    }
    for (int i = 0; i < n; ++i) flipped[start + i] = (*scores)[i] > kClsFlip;
  }
  return flipped;
}

int recWidth(int w, int h) {
  if (h < 1) return 8;
  // Rounds up, in long so that the product has more room: 101 × 30 gives (4848 + 29) / 30 = 162.
  // The result stays within 8 and 1600, so callers may divide by it.
  const long v = (48L * w + h - 1) / h;
  return static_cast<int>(std::clamp<long>(v, 8, 1600));
}

base::Result<std::vector<recOut>> recognize(Backend& b, const std::vector<Image>& crops,
                                            const std::vector<std::string>& dict) {
  std::vector<size_t> order(crops.size());
  std::iota(order.begin(), order.end(), 0);
  auto ratio = [&](size_t i) { return double(crops[i].W) / std::max(1, crops[i].H); };
  // Narrow crops run first. The sort moves only indices, and out[i] below puts each result back at
  // the place of its crop, which Run relies on.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t c) { return ratio(a) < ratio(c); });
  std::vector<recOut> out(crops.size());
  for (size_t i : order) {
    const int w = recWidth(crops[i].W, crops[i].H);
    const Image line = resizeBilinear(crops[i], w, kRecH);
    std::vector<float> input(size_t(3) * kRecH * w);
    matToCHWMeanStdPadded(input.data(), line, w, w, kRecH);
    // Each line is a batch of its own at its own width, so no padding columns are needed. The
    // first error ends the whole call.
    auto r = b.Recognize(input, 1, w);
    if (!r) return base::Fail(r.error());
    const size_t T = static_cast<size_t>(std::max(r->steps, 0));
    if (r->labels.size() < T || r->probs.size() < T) {
      return base::Failf("recognizer gave {} steps for {} lines of {}", r->labels.size(), 1, T);
    }
    // Entries beyond the reported steps are cut off so that decodeCTC does not read them as
    // characters.
    r->labels.resize(T);
    r->probs.resize(T);
    recOut o = decodeCTC(r->labels, r->probs, dict);
    o.Width = w;
    o.Time = static_cast<int>(T);
    out[i] = std::move(o);
  }
  return out;
}

// Collapses the label per time step into text: 1 to n pick dict[label - 1], n + 1 is a space, and
// anything else counts as blank. Steps 5 5 0 5 give two characters with spans [0, 1] and [3, 3],
// because the blank resets prev. One span is pushed per character label, which splitWordsAligned
// depends on.
recOut decodeCTC(const std::vector<int32_t>& labels, const std::vector<float>& probs,
                 const std::vector<std::string>& dict) {
  recOut out;
  const int n = static_cast<int>(dict.size());
  int prev = -1;
  bool open = false;
  double sum = 0;
  int count = 0;
  for (size_t t = 0; t < labels.size(); ++t) {
    const int label = labels[t];
    if (label < 1 || label > n + 1) {
      open = false;
      prev = 0;
      continue;
    }
    if (label == prev) {
      if (open) out.Spans.back().End = static_cast<int>(t);
      continue;
    }
    out.Text += label == n + 1 ? std::string(" ") : dict[label - 1];
    out.Spans.push_back({label, static_cast<int>(t), static_cast<int>(t)});
    open = true;
    // Only the first step of a run counts towards the score; repeats merely lengthen the span.
    sum += probs[t];
    ++count;
    prev = label;
  }
  // Text without characters scores 0 and so falls below the limit in Run.
  out.Score = count == 0 ? 0.0f : static_cast<float>(sum / count);
  return out;
}

// Finds the outermost columns in [x0, x1], both ends included, that hold a pixel differing from bg
// by 30 or more in some channel. Returns false for a range of fewer than two columns or one
// without ink; first and last are meaningful only on true.
bool inkExtent(const Image& crop, int x0, int x1, const std::array<uint8_t, 3>& bg, int& first,
               int& last) {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, crop.W - 1);
  if (x1 <= x0) return false;
  auto column = [&](int x) {
    for (int y = 0; y < crop.H; ++y) {
      const uint8_t* p = crop.bgr(x, y);
      for (int k = 0; k < 3; ++k) {
        if (std::abs(int(p[k]) - int(bg[k])) >= 30) return true;
      }
    }
    return false;
  };
  first = -1;
  for (int x = x0; x <= x1; ++x) {
    if (column(x)) {
      first = x;
      break;
    }
  }
  if (first < 0) return false;
  last = first;
  // Ends at first at the latest, since that column is known to hold ink.
  for (int x = x1; x >= first; --x) {
    if (column(x)) {
      last = x;
      break;
    }
  }
  return true;
}

std::vector<Word> splitWordsProportional(const std::string& text, float score, const Quad& q) {
  const CodePoints cp = Split(text);
  const float L = static_cast<float>(cp.cps.size());
  std::vector<Word> words;
  auto lerp = [](const Point& a, const Point& b, float t) {
    return Point{a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t};
  };
  for (const auto& [s, e] : Fields(cp.cps)) {
    // Positions are shares of the character count, spaces included: "ab cde" has 6, so the words
    // cover 0 to 2/6 and 3/6 to 1 of the line's top and bottom edges. Blank text has no fields, so
    // L = 0 is not divided by.
    const float t0 = s / L, t1 = e / L;
    words.push_back(MakeWord(
        Join(cp, s, e), score,
        {lerp(q[0], q[1], t0), lerp(q[0], q[1], t1), lerp(q[3], q[2], t1), lerp(q[3], q[2], t0)}));
  }
  return words;
}

std::vector<Word> splitWordsAligned(const std::string& text, const std::vector<charSpan>& spans,
                                    const Image& crop, const cropChain& chain, float score,
                                    const Quad& quad) {
  const CodePoints cp = Split(text);
  // Indices into spans double as indices into the characters. A dictionary entry of several code
  // points breaks that match, and the words are then spaced evenly.
  if (cp.cps.size() != spans.size()) return splitWordsProportional(text, score, quad);
  const float m = std::max(2.0f, 0.1f * static_cast<float>(crop.H));
  const auto bg = cropBackground(crop);
  const char* debug = std::getenv("OCR_DEBUG");
  if (debug != nullptr && *debug != '\0') {
    std::fprintf(stderr, "[spans] time=%d cellW=%.1f\n", chain.time, chain.cellW);
    for (size_t i = 0; i < spans.size(); ++i) {
      std::fprintf(stderr, "  [%d] %s t=[%d,%d] x=[%.0f,%.0f]\n", static_cast<int>(i),
                   Quoted(cp.text[i]).c_str(), spans[i].Start, spans[i].End,
                   spans[i].Start * chain.cellW, (spans[i].End + 1) * chain.cellW);
    }
  }
  std::vector<Word> words;
  for (const auto& [s, e] : Fields(cp.cps)) {
    double x0 = spans[s].Start * chain.cellW - m;
    // End is the last step itself, hence the + 1. With cellW 5 and a crop 40 high the margin is 4,
    // so a word on steps 10 to 19 is searched from x = 46 to 104.
    double x1 = (spans[e - 1].End + 1) * chain.cellW + m;
    int first = 0, last = 0;
    if (inkExtent(crop, std::max(static_cast<int>(x0), 0),
                  std::min(static_cast<int>(x1), crop.W - 1), bg, first, last)) {
      x0 = first;
      // last is a column that holds ink, so the right edge lies one past it. Without ink the
      // estimate from the steps stays.
      x1 = last + 1;
    }
    x0 = std::max(0.0, x0);
    x1 = std::min(static_cast<double>(crop.W), x1);
    // A word narrower than 2 pixels after clamping is left out, so Words can hold fewer words than
    // Text; if none remain, Line falls back to Text.
    if (x1 - x0 < 2) continue;
    const double bottom = crop.H - 1;
    words.push_back(MakeWord(Join(cp, s, e), score,
                             {chain.toImage(x0, 0), chain.toImage(x1, 0), chain.toImage(x1, bottom),
                              chain.toImage(x0, bottom)}));
  }
  return words;
}

std::string Result::Line() const {
  std::vector<std::string> parts;
  if (Words.empty()) {
    const CodePoints cp = Split(Text);
    for (const auto& [s, e] : Fields(cp.cps)) parts.push_back(Join(cp, s, e));
  } else {
    for (const Word& w : Words) parts.push_back(w.Text);
  }
  return fmt::format("{}", fmt::join(parts, " "));
}

namespace {

base::OrderedJson PolygonJson(const Quad& q) {
  base::OrderedJson list = base::OrderedJson::array();
  for (const Point& p : q) list.push_back({JsonFloat(p.X), JsonFloat(p.Y)});
  return list;
}

}  // namespace

base::OrderedJson ToJson(const Word& w) {
  base::OrderedJson j;
  j["text"] = w.Text;
  j["confidence"] = JsonFloat(w.Confidence);
  j["bbox"] = ToJson(w.BBox);
  j["polygon"] = PolygonJson(w.Polygon);
  return j;
}

base::OrderedJson ToJson(const Result& r) {
  base::OrderedJson j;
  j["text"] = r.Text;
  j["confidence"] = JsonFloat(r.Confidence);
  j["bbox"] = ToJson(r.BBox);
  j["polygon"] = PolygonJson(r.Polygon);
  // Starting from array() keeps "words" a list even when there are none.
  base::OrderedJson words = base::OrderedJson::array();
  for (const Word& w : r.Words) words.push_back(ToJson(w));
  j["words"] = std::move(words);
  return j;
}

// dict_ is a reference, so the vector behind Dict() must outlive the engine.
OCR::OCR(std::unique_ptr<Backend> b) : b_(std::move(b)), dict_(Dict()) {}
OCR::~OCR() = default;

std::unique_ptr<OCR> OCR::New(std::unique_ptr<Backend> b) {
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<OCR>(new OCR(std::move(b)));
}

// b_ stays in place, so a later call still reaches the back end; OrtBackend then answers "model is
// closed".
void OCR::Close() { b_->Close(); }

base::Result<std::vector<Result>> OCR::Run(const Image& img) {
  auto quads = detect(img);
  if (!quads) return base::Fail(quads.error());
  std::stable_sort(quads->begin(), quads->end(), readingOrderLess);
  struct line {
    Quad box;
    Image crop;
    warpInfo warp;
    int trimX = 0, trimY = 0;
    bool rotated = false;
  };
  std::vector<line> lines;
  for (const Quad& q : *quads) {
    auto [crop, warp] = cropRotated(img, q);
    // Empty crops are dropped before the indices are shared, so lines and crops stay aligned from
    // here on.
    if (crop.W == 0 || crop.H == 0) continue;
    auto [trimmed, tx, ty] = trimCropOffset(crop);
    lines.push_back({q, std::move(trimmed), warp, tx, ty, false});
  }
  std::vector<Image> crops;
  crops.reserve(lines.size());
  for (const line& l : lines) crops.push_back(l.crop);
  auto flipped = classify(*b_, crops);
  if (!flipped) return base::Fail(flipped.error());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!(*flipped)[i]) continue;
    lines[i].rotated = true;
    lines[i].crop = rotate180(lines[i].crop);
    // Both copies must be turned: the recogniser reads crops, while the word split later measures
    // ink in lines[i].crop.
    crops[i] = lines[i].crop;
  }
  auto recs = recognize(*b_, crops, dict_);
  if (!recs) return base::Fail(recs.error());
  std::vector<Result> results;
  for (size_t i = 0; i < lines.size(); ++i) {
    const line& l = lines[i];
    const recOut& rec = (*recs)[i];
    if (rec.Score < kMinLineScore) continue;
    const CodePoints cp = Split(rec.Text);
    if (Fields(cp.cps).empty()) continue;
    cropChain chain;
    chain.warpH = l.warp.warpH;
    chain.rot90 = l.warp.rot90;
    // h leads from the picture to the crop, so its inverse is what toImage needs.
    chain.inv = invert3x3(l.warp.h);
    chain.trimX = l.trimX;
    chain.trimY = l.trimY;
    chain.cropW = l.crop.W;
    chain.cropH = l.crop.H;
    chain.rotated = l.rotated;
    chain.time = rec.Time;
    // One time step covers 8 columns of the model input, scaled back here to crop pixels: a crop
    // 300 wide fed at width 480 gives 8 * 300 / 480 = 5.
    chain.cellW = 8.0 * l.crop.W / rec.Width;
    Result r;
    r.Text = rec.Text;
    r.Confidence = rec.Score;
    r.BBox = boxBBox(l.box);
    r.Polygon = l.box;
    r.Words = splitWordsAligned(rec.Text, rec.Spans, l.crop, chain, rec.Score, l.box);
    results.push_back(std::move(r));
  }
  return results;
}

}  // namespace velisk::ocr
