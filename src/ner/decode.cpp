#include "ner/decode.h"

#include <cmath>
#include <limits>

namespace velisk::ner {
namespace {

// Whether tag b may follow tag a (a == nullptr: at the start).
bool Allowed(const std::string* a, const std::string& b) {
  if (b[0] != 'I') return true;
  return a != nullptr && a->size() > 2 && a->substr(2) == b.substr(2);
}

}  // namespace

std::vector<WordSpan> DecodeSpans(const std::vector<float>& probs,
                                  const std::vector<std::string>& tags) {
  const size_t k = tags.size();
  const size_t n = k == 0 ? 0 : probs.size() / k;
  std::vector<WordSpan> out;
  if (n == 0) return out;
  constexpr double kNone = -std::numeric_limits<double>::infinity();
  // The floor keeps a zero probability finite, at about -27.6, so it is not mistaken for kNone,
  // which marks an unreachable tag.
  auto logp = [&](size_t i, size_t t) {
    return std::log(std::max<double>(probs[i * k + t], 1e-12));
  };
  std::vector<double> best(k), next(k);
  std::vector<size_t> back(n * k, 0);
  for (size_t t = 0; t < k; ++t) best[t] = Allowed(nullptr, tags[t]) ? logp(0, t) : kNone;
  for (size_t i = 1; i < n; ++i) {
    for (size_t t = 0; t < k; ++t) {
      next[t] = kNone;
      for (size_t p = 0; p < k; ++p) {
        if (best[p] == kNone || !Allowed(&tags[p], tags[t])) continue;
        if (best[p] > next[t]) {
          next[t] = best[p];
          back[i * k + t] = p;
        }
      }
      if (next[t] != kNone) next[t] += logp(i, t);
    }
    best.swap(next);
  }
  size_t t = 0;
  for (size_t c = 1; c < k; ++c) {
    if (best[c] > best[t]) t = c;
  }
  std::vector<size_t> path(n);
  for (size_t i = n; i-- > 0;) {
    path[i] = t;
    t = back[i * k + t];
  }
  for (size_t i = 0; i < n;) {
    if (tags[path[i]][0] != 'B') {
      ++i;
      continue;
    }
    WordSpan s{i, i + 1, tags[path[i]].substr(2), probs[i * k + path[i]]};
    while (s.end < n && tags[path[s.end]][0] == 'I')
      s.score += probs[s.end * k + path[s.end]], ++s.end;
    s.score /= static_cast<double>(s.end - s.first);
    i = s.end;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace velisk::ner
