#include "lite/core/pattern_gate.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstring>

#include "lite/core/one_line.h"

namespace velisk::lite {
namespace {

RE2::Options GateOptions() {
  RE2::Options opt;
  opt.set_log_errors(false);
  opt.set_max_mem(int64_t{64} << 20);  // the DFA stays well below this on real texts
  return opt;
}

// Whether a pattern compiled with o matches exactly what the gate's set
// matches for it.
bool SameSyntax(const RE2::Options& o, const RE2::Options& g) {
  return o.encoding() == g.encoding() && o.posix_syntax() == g.posix_syntax() &&
         o.literal() == g.literal() && o.never_nl() == g.never_nl() && o.dot_nl() == g.dot_nl() &&
         o.case_sensitive() == g.case_sensitive() && o.perl_classes() == g.perl_classes() &&
         o.word_boundary() == g.word_boundary() && o.one_line() == g.one_line();
}

}  // namespace

struct PatternGate::Impl {
  Impl()
      : set(GateOptions(), RE2::UNANCHORED),
        lines(GateOptions(), RE2::UNANCHORED),
        words(GateOptions(), RE2::UNANCHORED) {}
  RE2::Set set;    // patterns run over the whole text
  RE2::Set lines;  // one-line patterns, run block by block
  bool ok = false;
  RE2::Set words;
  bool words_ok = false;
};

namespace {

std::optional<std::vector<bool>> RunSet(const RE2::Set& set, std::string_view text, size_t n) {
  std::vector<int> hits;
  RE2::Set::ErrorInfo info;
  if (!set.Match(re2::StringPiece(text.data(), text.size()), &hits, &info) &&
      info.kind != RE2::Set::kNoError) {
    return std::nullopt;
  }
  std::vector<bool> live(n, false);
  for (int i : hits) live[static_cast<size_t>(i)] = true;
  return live;
}

}  // namespace

PatternGate::PatternGate(const std::vector<RecognizerPtr>& recognizers, size_t block_bytes)
    : impl_(std::make_unique<Impl>()), block_bytes_(std::max<size_t>(block_bytes, 1)) {
  const RE2::Options gate = GateOptions();
  for (const RecognizerPtr& r : recognizers) {
    for (const RE2* re : r->GatePatterns()) {
      if (re == nullptr || !re->ok() || index_.contains(re) || !SameSyntax(re->options(), gate)) {
        continue;
      }
      const bool one_line = oneLineOnly(re->pattern());
      if ((one_line ? impl_->lines : impl_->set).Add(re->pattern(), nullptr) < 0) continue;
      const int i = static_cast<int>(index_.size());
      (one_line ? line_ids_ : whole_ids_).push_back(i);
      index_.emplace(re, i);
    }
  }
  impl_->ok = !index_.empty() && (whole_ids_.empty() || impl_->set.Compile()) &&
              (line_ids_.empty() || impl_->lines.Compile());
  if (!impl_->ok) index_.clear();

  for (const RecognizerPtr& r : recognizers) {
    for (const std::string& w : r->GateWords()) {
      if (w.empty() || word_index_.contains(w)) continue;
      int i = impl_->words.Add(RE2::QuoteMeta(w), nullptr);
      if (i >= 0) word_index_.emplace(w, i);
    }
  }
  impl_->words_ok = !word_index_.empty() && impl_->words.Compile();
  if (!impl_->words_ok) word_index_.clear();
}

PatternGate::~PatternGate() = default;

std::optional<GateAnswer> PatternGate::Run(std::string_view text) const {
  if (!impl_->ok) return std::nullopt;
  GateAnswer answer;
  answer.live.assign(index_.size(), false);
  if (!whole_ids_.empty()) {
    auto hits = RunSet(impl_->set, text, whole_ids_.size());
    if (!hits) return std::nullopt;
    for (size_t k = 0; k < whole_ids_.size(); ++k) {
      if ((*hits)[k]) answer.live[static_cast<size_t>(whole_ids_[k])] = true;
    }
  }
  if (line_ids_.empty()) return answer;
  answer.ranges.resize(index_.size());
  std::vector<int> hits;
  RE2::Set::ErrorInfo info;
  const char* base = text.data();
  size_t from = 0;
  do {
    // The block ends just after the first line feed at or past block_bytes_.
    size_t to = text.size();
    if (to - from > block_bytes_) {
      const size_t at = from + block_bytes_ - 1;
      const void* lf = std::memchr(base + at, '\n', text.size() - at);
      if (lf != nullptr) to = static_cast<size_t>(static_cast<const char*>(lf) - base) + 1;
    }
    hits.clear();
    if (!impl_->lines.Match(re2::StringPiece(base + from, to - from), &hits, &info) &&
        info.kind != RE2::Set::kNoError) {
      return std::nullopt;
    }
    for (int h : hits) {
      const auto i = static_cast<size_t>(line_ids_[static_cast<size_t>(h)]);
      answer.live[i] = true;
      std::vector<TextRange>& ranges = answer.ranges[i];
      if (!ranges.empty() && ranges.back().end == from) {
        ranges.back().end = to;
      } else {
        ranges.push_back({from, to});
      }
    }
    from = to;
  } while (from < text.size());
  return answer;
}

std::optional<std::vector<bool>> PatternGate::RunWords(std::string_view folded) const {
  if (!impl_->words_ok) return std::nullopt;
  return RunSet(impl_->words, folded, word_index_.size());
}

int PatternGate::WordIndex(std::string_view word) const {
  auto it = word_index_.find(std::string(word));
  return it == word_index_.end() ? -1 : it->second;
}

int PatternGate::IndexOf(const re2::RE2* re) const {
  auto it = index_.find(re);
  return it == index_.end() ? -1 : it->second;
}

}  // namespace velisk::lite
