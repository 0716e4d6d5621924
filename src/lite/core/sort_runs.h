#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velisk::lite {

// Sorts v by before, where v is most often a few runs already in order (the
// lists of sources, or of patterns, one after the other). A list of at least
// min_size items and at most max_runs runs has its runs merged pairwise in
// place, which takes far fewer comparisons than sorting it anew; any other
// is sorted outright.
template <class T, class Less>
void sortRuns(std::vector<T>& v, Less before, size_t min_size, size_t max_runs) {
  std::vector<size_t> runs;  // where each run starts, then the end
  if (v.size() >= min_size) {
    runs.push_back(0);
    for (size_t i = 1; i < v.size() && runs.size() <= max_runs; ++i) {
      if (before(v[i], v[i - 1])) runs.push_back(i);
    }
  }
  if (runs.empty() || runs.size() > max_runs) {
    std::sort(v.begin(), v.end(), before);
    return;
  }
  runs.push_back(v.size());
  const auto at = [&](size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
  while (runs.size() > 2) {
    size_t to = 0;
    for (size_t r = 0; r + 2 < runs.size(); r += 2) {
      std::inplace_merge(at(runs[r]), at(runs[r + 1]), at(runs[r + 2]), before);
      runs[to++] = runs[r];
    }
    if (runs.size() % 2 == 0) runs[to++] = runs[runs.size() - 2];
    runs[to++] = runs.back();
    runs.resize(to);
  }
}

}  // namespace velisk::lite
