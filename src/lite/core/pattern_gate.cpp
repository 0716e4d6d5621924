#include "lite/core/pattern_gate.h"

#include <re2/re2.h>
#include <re2/set.h>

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
  Impl() : set(GateOptions(), RE2::UNANCHORED), words(GateOptions(), RE2::UNANCHORED) {}
  RE2::Set set;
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

PatternGate::PatternGate(const std::vector<RecognizerPtr>& recognizers)
    : impl_(std::make_unique<Impl>()) {
  const RE2::Options gate = GateOptions();
  std::vector<const RE2*> added;
  for (const RecognizerPtr& r : recognizers) {
    for (const RE2* re : r->GatePatterns()) {
      if (re == nullptr || !re->ok() || index_.contains(re) || !SameSyntax(re->options(), gate)) {
        continue;
      }
      int i = impl_->set.Add(re->pattern(), nullptr);
      if (i < 0) continue;
      index_.emplace(re, i);
    }
  }
  impl_->ok = !index_.empty() && impl_->set.Compile();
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

std::optional<std::vector<bool>> PatternGate::Run(std::string_view text) const {
  if (!impl_->ok) return std::nullopt;
  return RunSet(impl_->set, text, index_.size());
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
