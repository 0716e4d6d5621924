#include "extract/ink.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace velisk::extract {
namespace {

int lum(int r, int g, int b) { return (299 * r + 587 * g + 114 * b) / 1000; }

// Clears every run of at least minRun set cells along one line of the mask,
// the line's cells being at start + k × step for k < count.
void clearRuns(std::vector<bool>& mask, size_t start, size_t step, int count, int minRun) {
  int run = 0;
  for (int k = 0; k <= count; ++k) {
    if (k < count && mask[start + static_cast<size_t>(k) * step]) {
      ++run;
      continue;
    }
    if (run >= minRun) {
      for (int q = k - run; q < k; ++q) mask[start + static_cast<size_t>(q) * step] = false;
    }
    run = 0;
  }
}

// One dilation pass along lines of count cells (see clearRuns for layout).
void dilateLine(const std::vector<bool>& in, std::vector<bool>& out, size_t start, size_t step,
                int count, int radius) {
  auto at = [&](int k) { return start + static_cast<size_t>(k) * step; };
  int last = -1;  // last set cell at or before k
  for (int k = 0; k < count; ++k) {
    if (in[at(k)]) last = k;
    if (last >= 0 && k - last <= radius) out[at(k)] = true;
  }
  int next = -1;  // next set cell at or after k
  for (int k = count - 1; k >= 0; --k) {
    if (in[at(k)]) next = k;
    if (next >= 0 && next - k <= radius) out[at(k)] = true;
  }
}

bool near(const ocr::BBox& a, const ocr::BBox& b, float gap) {
  return !(b.X2 < a.X1 - gap || a.X2 < b.X1 - gap || b.Y2 < a.Y1 - gap || a.Y2 < b.Y1 - gap);
}

}  // namespace

std::vector<bool> dilate(const std::vector<bool>& mask, int columns, int rows, int radius) {
  std::vector<bool> mid(mask.size()), out(mask.size());
  const size_t n = static_cast<size_t>(columns);
  for (int i = 0; i < rows; ++i)
    dilateLine(mask, mid, static_cast<size_t>(i) * n, 1, columns, radius);
  for (int j = 0; j < columns; ++j) dilateLine(mid, out, static_cast<size_t>(j), n, rows, radius);
  return out;
}

std::vector<ocr::BBox> joinBoxes(std::vector<ocr::BBox> boxes, float gap) {
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < boxes.size(); ++i) {
      for (size_t j = i + 1; j < boxes.size();) {
        if (!near(boxes[i], boxes[j], gap)) {
          ++j;
          continue;
        }
        ocr::BBox& a = boxes[i];
        const ocr::BBox& b = boxes[j];
        a = {std::min(a.X1, b.X1), std::min(a.Y1, b.Y1), std::max(a.X2, b.X2),
             std::max(a.Y2, b.Y2)};
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
      }
    }
  }
  return boxes;
}

std::pair<bool, std::vector<ocr::BBox>> UnreadInk(const image::Image& picture,
                                                  const std::vector<ocr::Result>& lines) {
  const int W = picture.width, H = picture.height;
  if (W <= 0 || H <= 0) return {false, {}};
  const double g = std::max(1.0, std::max(W, H) / 1000.0);
  const int n = std::max(1, static_cast<int>(W / g));
  const int m = std::max(1, static_cast<int>(H / g));
  const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(m);
  const image::Image rgb = picture.kind == image::Kind::kGray
                               ? image::Convert(picture, image::Kind::kRGB)
                               : image::Image{};
  const image::Image& src = picture.kind == image::Kind::kGray ? rgb : picture;
  const int ch = src.channels();

  auto span = [&](int k, int limit) {
    const int a = static_cast<int>(std::floor(k * g));
    const int b = std::min(static_cast<int>(std::floor((k + 1) * g)), limit);
    return std::pair{a, std::max(b, a + 1)};
  };
  std::vector<uint16_t> quant(cells);
  std::vector<int16_t> luma(cells);
  std::array<int, 4096> hist{};
  for (int i = 0; i < m; ++i) {
    const auto [y0, y1] = span(i, H);
    for (int j = 0; j < n; ++j) {
      const auto [x0, x1] = span(j, W);
      uint64_t sum[3] = {0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        const uint8_t* p = src.Pixel(x0, y);
        for (int x = x0; x < x1; ++x, p += ch) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      const uint64_t count = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
      const int r = static_cast<int>(sum[0] / count), gg = static_cast<int>(sum[1] / count),
                b = static_cast<int>(sum[2] / count);
      const size_t c = static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(j);
      quant[c] = static_cast<uint16_t>((r >> 4) << 8 | (gg >> 4) << 4 | (b >> 4));
      luma[c] = static_cast<int16_t>(lum(r, gg, b));
      ++hist[quant[c]];
    }
  }
  const int paper = static_cast<int>(std::max_element(hist.begin(), hist.end()) - hist.begin());
  const int pr = paper >> 8, pg = (paper >> 4) & 15, pb = paper & 15;
  const int paperLum = lum(16 * pr + 8, 16 * pg + 8, 16 * pb + 8);
  size_t matching = 0;
  for (uint16_t q : quant) {
    if (std::abs((q >> 8) - pr) <= 1 && std::abs(((q >> 4) & 15) - pg) <= 1 &&
        std::abs((q & 15) - pb) <= 1) {
      ++matching;
    }
  }
  if (2 * matching < cells || paperLum < 140) return {false, {}};

  std::vector<bool> ink(cells);
  for (size_t c = 0; c < cells; ++c) ink[c] = std::abs(luma[c] - paperLum) > 40;
  const int minRun = std::max(40, n / 12);
  for (int i = 0; i < m; ++i) clearRuns(ink, static_cast<size_t>(i) * n, 1, n, minRun);
  for (int j = 0; j < n; ++j) clearRuns(ink, static_cast<size_t>(j), n, m, minRun);
  for (const ocr::Result& line : lines) {
    const ocr::BBox& b = line.BBox;
    const double p = (b.Y2 - b.Y1) / 5.0;
    auto first = [&](double v) { return std::max(0, static_cast<int>(std::floor(v / g))); };
    auto last = [&](double v, int limit) {
      return std::min(limit - 1, std::max(0, static_cast<int>(std::floor(v / g))));
    };
    const int r0 = first(b.Y1 - p), r1 = last(b.Y2 + p, m);
    const int c0 = first(b.X1 - p), c1 = last(b.X2 + p, n);
    for (int i = r0; i <= r1; ++i) {
      for (int j = c0; j <= c1; ++j) ink[static_cast<size_t>(i) * n + j] = false;
    }
  }

  const std::vector<bool> grown = dilate(ink, n, m, 4);
  std::vector<bool> seen(cells);
  std::vector<ocr::BBox> boxes;
  std::vector<size_t> stack;
  for (size_t start = 0; start < cells; ++start) {
    if (!grown[start] || seen[start]) continue;
    int minR = m, maxR = -1, minC = n, maxC = -1, inked = 0;
    seen[start] = true;
    stack.push_back(start);
    while (!stack.empty()) {
      const size_t c = stack.back();
      stack.pop_back();
      const int i = static_cast<int>(c / n), j = static_cast<int>(c % n);
      minR = std::min(minR, i), maxR = std::max(maxR, i);
      minC = std::min(minC, j), maxC = std::max(maxC, j);
      if (ink[c]) ++inked;
      auto visit = [&](bool ok, size_t d) {
        if (ok && grown[d] && !seen[d]) {
          seen[d] = true;
          stack.push_back(d);
        }
      };
      visit(j > 0, c - 1);
      visit(j + 1 < n, c + 1);
      visit(i > 0, c - n);
      visit(i + 1 < m, c + n);
    }
    if (maxC - minC < 12 || maxR - minR < 12 || inked < 60) continue;
    boxes.push_back({static_cast<float>(minC * g), static_cast<float>(minR * g),
                     static_cast<float>(std::min<double>(W, (maxC + 1) * g)),
                     static_cast<float>(std::min<double>(H, (maxR + 1) * g))});
  }
  return {true, joinBoxes(std::move(boxes), static_cast<float>(24 * g))};
}

}  // namespace velisk::extract
