// How the cost of a piece of work grows with its input, for tests that a
// walk stays linear: CostGrowth times work(make(n)) and work(make(8 * n)) on
// the thread's CPU clock (time other processes take from this one does not
// count) and returns the ratio of the least of three runs each. Linear work
// grows about 8-fold; a quadratic walk about 64-fold once it dominates.
//
//   EXPECT_LT(CostGrowth(100000, MakeText, Detect), kLinearGrowth);
#pragma once

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstddef>

namespace velisk::lite {

// Well above what linear work shows with cache effects, well below 64.
constexpr double kLinearGrowth = 24;

inline double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class Make, class Work>
double CostGrowth(size_t n, Make make, Work work) {
  // Blocks up to 32 MiB come from the heap, and freed memory stays there, so
  // after the first run of each size no run faults its pages in anew (left
  // to itself the allocator maps large blocks afresh for some sizes only,
  // which is time the walk itself does not take).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  auto least = [&](size_t size) {
    auto input = make(size);
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
      const double start = ThreadSeconds();
      work(input);
      best = std::min(best, ThreadSeconds() - start);
    }
    return best;
  };
  const double small = least(n);
  const double large = least(8 * n);
  return large / std::max(small, 1e-6);
}

}  // namespace velisk::lite
