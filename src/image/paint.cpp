#include "image/paint.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velisk::image {
namespace {

// Blurs one line of n pixels of C channels, read from src every src_step
// bytes and written to dst every dst_step bytes (src must not alias dst).
template <int C>
void BlurLineOf(const uint8_t* src, size_t src_step, int n, int r, uint8_t* dst, size_t dst_step) {
  uint32_t sum[C] = {};
  auto at = [&](int i) { return src + static_cast<size_t>(std::clamp(i, 0, n - 1)) * src_step; };
  for (int i = -r; i <= r; ++i) {
    const uint8_t* p = at(i);
    for (int k = 0; k < C; ++k) sum[k] += p[k];
  }
  // sum / (2r + 1) as a multiplication: exact for sums below 2^16, and a
  // window of at most 257 bytes of 255 stays below that.
  const uint64_t inv = ((uint64_t(1) << 32) + 2 * r) / (2 * static_cast<uint64_t>(r) + 1);
  auto step = [&](const uint8_t* add, const uint8_t* sub) {
    for (int k = 0; k < C; ++k) dst[k] = static_cast<uint8_t>((sum[k] * inv) >> 32);
    for (int k = 0; k < C; ++k) sum[k] += add[k] - sub[k];
    dst += dst_step;
  };
  // Positions whose window lies inside the line need no clamping.
  const int lo = std::min(n, r), hi = std::max(lo, n - r - 1);
  int i = 0;
  for (; i < lo; ++i) step(at(i + r + 1), at(i - r));
  for (const uint8_t *add = src + (i + r + 1) * src_step, *sub = src + (i - r) * src_step; i < hi;
       ++i, add += src_step, sub += src_step) {
    step(add, sub);
  }
  for (; i < n; ++i) step(at(i + r + 1), at(i - r));
}

void BlurLine(const uint8_t* src, size_t src_step, int n, int c, int r, uint8_t* dst,
              size_t dst_step) {
  switch (c) {
    case 1:
      return BlurLineOf<1>(src, src_step, n, r, dst, dst_step);
    case 3:
      return BlurLineOf<3>(src, src_step, n, r, dst, dst_step);
    default:
      return BlurLineOf<4>(src, src_step, n, r, dst, dst_step);
  }
}

// Larger windows would overflow the exact division above.
constexpr int kMaxRadius = 128;

// Columns are blurred in strips copied out of the picture, so that the
// vertical pass reads memory in order.
constexpr int kStrip = 16;

}  // namespace

void Fill(Image& img, Rect rect, Color color) {
  rect = rect.Intersect(img.bounds());
  const int c = img.channels();
  const uint8_t value[4] = {c == 1 ? Luma(color.r, color.g, color.b) : color.r, color.g, color.b,
                            color.a};
  for (int y = rect.y0; y < rect.y1; ++y) {
    uint8_t* p = img.Pixel(rect.x0, y);
    for (int x = rect.x0; x < rect.x1; ++x, p += c) std::memcpy(p, value, c);
  }
}

int BlurRadius(Rect rect) { return std::clamp(std::min(rect.Width(), rect.Height()) / 5, 12, 80); }

void BoxBlur(Image& img, Rect rect, int radius) {
  rect = rect.Intersect(img.bounds());
  if (rect.Empty() || radius < 1) return;
  radius = std::min(radius, kMaxRadius);
  const int c = img.channels();
  const int w = rect.Width(), h = rect.Height();
  std::vector<uint8_t> buf(static_cast<size_t>(std::max(w, kStrip * h)) * c);
  for (int y = rect.y0; y < rect.y1; ++y) {
    uint8_t* row = img.Pixel(rect.x0, y);
    std::memcpy(buf.data(), row, static_cast<size_t>(w) * c);
    BlurLine(buf.data(), c, w, c, radius, row, c);
  }
  for (int x0 = rect.x0; x0 < rect.x1; x0 += kStrip) {
    const int sw = std::min(kStrip, rect.x1 - x0);
    const size_t line = static_cast<size_t>(sw) * c;
    for (int y = 0; y < h; ++y) std::memcpy(&buf[y * line], img.Pixel(x0, rect.y0 + y), line);
    for (int i = 0; i < sw; ++i) {
      BlurLine(&buf[static_cast<size_t>(i) * c], line, h, c, radius, img.Pixel(x0 + i, rect.y0),
               img.stride);
    }
  }
}

void Blur(Image& img, Rect rect) {
  rect = rect.Intersect(img.bounds());
  if (rect.Empty()) return;
  const int radius = BlurRadius(rect);
  for (int round = 0; round < 3; ++round) BoxBlur(img, rect, radius);
}

}  // namespace velisk::image
