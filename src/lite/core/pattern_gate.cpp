#include "lite/core/pattern_gate.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/utf8.h"
#include "lite/core/one_line.h"
#include "lite/text/aho_corasick.h"
#include "lite/text/ascii.h"
#include "lite/text/fold.h"

namespace velisk::lite {
namespace {

// The main set's DFA stays well below its budget on real texts. A group's
// set holds a few expressions, whose DFA stays far smaller; running out makes
// Run give nullopt, never a wrong answer.
constexpr int64_t kMainMemory = int64_t{64} << 20;
constexpr int64_t kGroupMemory = int64_t{1} << 20;

RE2::Options GateOptions(int64_t max_mem = kMainMemory) {
  RE2::Options opt;
  opt.set_log_errors(false);
  opt.set_max_mem(max_mem);
  return opt;
}

bool GateWord(std::string_view w) {
  for (unsigned char c : w) {
    if (c >= 0x80 || (c >= 'A' && c <= 'Z') || c == '\n') return false;
  }
  return !w.empty();
}

// The end of the block of whole lines that starts at from: just after the
// first line feed at or past from + bytes, or the text's end.
size_t BlockEnd(std::string_view text, size_t from, size_t bytes) {
  if (text.size() - from <= bytes) return text.size();
  const size_t at = from + bytes - 1;
  const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
  return lf == nullptr ? text.size()
                       : static_cast<size_t>(static_cast<const char*>(lf) - text.data()) + 1;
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

// One-line patterns, run block by block, with the gate index of each; every
// when the set reads every block, else only those where its form matched.
struct LineSet {
  LineSet(bool every, int64_t max_mem) : set(GateOptions(max_mem), RE2::UNANCHORED), every(every) {}
  RE2::Set set;
  std::vector<int> ids;
  bool every;
};

struct PatternGate::Impl {
  Impl() { AddLines(true, kMainMemory); }
  // lines[0] holds the one-line patterns that read every digit alike; those
  // that tell digits apart are grouped by their digitsAlike form, one set
  // per group. One automaton of all would have to follow each digit
  // pattern's count and each exact digit at once: it fills with far more
  // states than the small ones together, on every new number of a text.
  // lines[0] also holds each group's form, of id -group: a group reads only
  // the blocks where its form matches, since none of its patterns can match
  // elsewhere. Patterns with no form go to a group that reads every block.
  std::vector<std::unique_ptr<LineSet>> lines;
  bool ok = false;

  LineSet& AddLines(bool every, int64_t max_mem) {
    lines.push_back(std::make_unique<LineSet>(every, max_mem));
    return *lines.back();
  }
  // group_of: the position in lines of each form's group; "" for none.
  LineSet& GroupFor(std::string_view source, std::unordered_map<std::string, size_t>& group_of) {
    const std::string form = digitsAlike(source);
    auto [it, added] = group_of.emplace(form, lines.size());
    if (!added) return *lines[it->second];
    const bool every = form.empty() || lines[0]->set.Add(form, nullptr) < 0;
    if (!every) lines[0]->ids.push_back(-static_cast<int>(it->second));
    return AddLines(every, kGroupMemory);
  }
  // The context words, matched ignoring ASCII case: the words are ASCII
  // without capitals, so a line of ASCII reads as its lower-case form, and
  // folded text (which holds no ASCII capital) reads as it is.
  AhoCorasick words;
};

namespace {

// Marks in live the words of ac that occur in text read in lower case.
void MarkWords(const AhoCorasick& ac, std::string_view text, std::vector<bool>& live) {
  ac.ForEachMapped(
      text, [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; },
      [&live](size_t, uint32_t, uint32_t word) { live[word] = true; });
}

// Marks the words of a piece with a byte outside ASCII: its runs of ASCII
// lines as they are, each other line folded alone, so that a character that
// folding must hand to ICU slows its own line only. No word holds a line
// feed, so none spans two of these readings. False when a line is
// ill-formed UTF-8.
bool MarkFoldedLines(const AhoCorasick& ac, std::string_view piece, std::string& line_folded,
                     std::vector<bool>& live) {
  size_t ascii_from = 0;  // the start of the run of ASCII lines before from
  size_t from = 0;
  while (from < piece.size()) {
    const size_t lf = piece.find('\n', from);
    const size_t to = lf == std::string_view::npos ? piece.size() : lf + 1;
    const std::string_view line = piece.substr(from, to - from);
    if (!isAscii(line)) {
      if (!base::utf8::Valid(line)) return false;
      MarkWords(ac, piece.substr(ascii_from, from - ascii_from), live);
      foldLowerInto(line, line_folded);
      MarkWords(ac, line_folded, live);
      ascii_from = to;
    }
    from = to;
  }
  MarkWords(ac, piece.substr(ascii_from), live);
  return true;
}

}  // namespace

PatternGate::PatternGate(const std::vector<RecognizerPtr>& recognizers, size_t block_bytes,
                         size_t word_piece_bytes)
    : impl_(std::make_unique<Impl>()),
      block_bytes_(std::max<size_t>(block_bytes, 1)),
      word_piece_bytes_(std::max<size_t>(word_piece_bytes, 1)) {
  const RE2::Options gate = GateOptions();
  // Expressions of one source (each recognizer compiles its own) share one
  // entry of the sets and of the answer.
  std::unordered_map<std::string, int> by_source;
  std::unordered_map<std::string, size_t> group_of;
  for (const RecognizerPtr& r : recognizers) {
    for (const RE2* re : r->GatePatterns()) {
      if (re == nullptr || !re->ok() || index_.contains(re) || !SameSyntax(re->options(), gate)) {
        continue;
      }
      if (auto it = by_source.find(re->pattern()); it != by_source.end()) {
        index_.emplace(re, it->second);
        continue;
      }
      // Read over the whole text, the gate's pass for an expression whose
      // matches can hold a line feed costs about as much as its own scan,
      // which its recognizer's pre-checks mostly spare: it stays ungated.
      if (!oneLineOnly(re->pattern())) continue;
      LineSet& lines = tellsDigitsApart(re->pattern()) ? impl_->GroupFor(re->pattern(), group_of)
                                                       : *impl_->lines[0];
      if (lines.set.Add(re->pattern(), nullptr) < 0) continue;
      const int i = static_cast<int>(by_source.size());
      lines.ids.push_back(i);
      by_source.emplace(re->pattern(), i);
      index_.emplace(re, i);
    }
  }
  impl_->ok = !index_.empty() && std::ranges::all_of(impl_->lines, [](auto& l) {
    return l->ids.empty() || l->set.Compile();
  });
  if (!impl_->ok) index_.clear();
  entries_ = by_source.size();

  std::vector<std::string> words;
  for (const RecognizerPtr& r : recognizers) {
    for (const std::string& w : r->GateWords()) {
      if (!GateWord(w) || word_index_.contains(w)) continue;
      word_index_.emplace(w, static_cast<int>(words.size()));
      words.push_back(w);
    }
  }
  impl_->words = AhoCorasick(words);
}

PatternGate::~PatternGate() = default;

std::optional<GateAnswer> PatternGate::Run(std::string_view text) const {
  if (!impl_->ok) return std::nullopt;
  GateAnswer answer;
  const size_t n = entries_;
  answer.live.assign(n, false);
  std::vector<int> hits;
  RE2::Set::ErrorInfo info;
  // The ranges of each pattern in block order; a range that touches its
  // pattern's last one (found[last[i]]) extends it. Each set reads all its
  // blocks before the next, which keeps one automaton in the cache at a time.
  struct Found {
    uint32_t pattern;
    TextRange range;
  };
  std::vector<Found> found;
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t>& last = answer.first;  // becomes first below
  last.assign(n + 1, kNone);
  const char* base = text.data();
  // Per group of lines, the blocks where its form matches, touching ones
  // joined: a block's end depends on its start alone, so a range cuts back
  // into the same blocks.
  std::vector<std::vector<TextRange>> group_ranges(impl_->lines.size());
  // Runs lines over the block [from, to).
  auto block = [&](const LineSet& lines, size_t from, size_t to) {
    hits.clear();
    if (!lines.set.Match(re2::StringPiece(base + from, to - from), &hits, &info) &&
        info.kind != RE2::Set::kNoError) {
      return false;
    }
    for (int h : hits) {
      const int id = lines.ids[static_cast<size_t>(h)];
      if (id < 0) {
        std::vector<TextRange>& g = group_ranges[static_cast<size_t>(-id)];
        if (!g.empty() && g.back().end == from) {
          g.back().end = to;
        } else {
          g.push_back({from, to});
        }
        continue;
      }
      const auto i = static_cast<uint32_t>(id);
      answer.live[i] = true;
      if (last[i] != kNone && found[last[i]].range.end == from) {
        found[last[i]].range.end = to;
      } else {
        last[i] = static_cast<uint32_t>(found.size());
        found.push_back({i, {from, to}});
      }
    }
    return true;
  };
  const TextRange whole{0, text.size()};
  for (size_t k = 0; k < impl_->lines.size(); ++k) {
    const LineSet& lines = *impl_->lines[k];
    if (lines.ids.empty()) continue;
    for (const TextRange& r :
         lines.every ? std::span(&whole, 1) : std::span<const TextRange>(group_ranges[k])) {
      size_t from = r.start;
      do {
        const size_t to = BlockEnd(text, from, block_bytes_);
        if (!block(lines, from, to)) return std::nullopt;
        from = to;
      } while (from < r.end);
    }
  }
  // Grouped by pattern, each group in block order: first[i] counts, then
  // starts, then (after placing) ends, which shifted by one are the starts.
  std::vector<uint32_t>& first = answer.first;
  std::fill(first.begin(), first.end(), 0);
  for (const Found& f : found) ++first[f.pattern + 1];
  for (size_t i = 1; i <= n; ++i) first[i] += first[i - 1];
  answer.ranges.resize(found.size());
  for (const Found& f : found) answer.ranges[first[f.pattern]++] = f.range;
  for (size_t i = n; i > 0; --i) first[i] = first[i - 1];
  first[0] = 0;
  return answer;
}

std::optional<std::vector<bool>> PatternGate::RunWords(std::string_view text) const {
  if (word_index_.empty()) return std::nullopt;
  std::vector<bool> live(word_index_.size(), false);
  // Well-formed text folds line by line alike (a line feed neither takes
  // marks nor composes).
  std::string line_folded;
  size_t from = 0;
  do {
    const size_t to = BlockEnd(text, from, word_piece_bytes_);
    const std::string_view piece = text.substr(from, to - from);
    if (isAscii(piece)) {
      MarkWords(impl_->words, piece, live);
    } else if (!MarkFoldedLines(impl_->words, piece, line_folded, live)) {
      // Folding reads ill-formed UTF-8 anywhere as a reason to leave the
      // whole text unfolded, so such a text is folded whole.
      std::fill(live.begin(), live.end(), false);
      MarkWords(impl_->words, foldLower(text), live);
      return live;
    }
    from = to;
  } while (from < text.size());
  return live;
}

int PatternGate::WordIndex(std::string_view word) const {
  auto it = word_index_.find(word);
  return it == word_index_.end() ? -1 : it->second;
}

int PatternGate::IndexOf(const re2::RE2* re) const {
  auto it = index_.find(re);
  return it == index_.end() ? -1 : it->second;
}

}  // namespace velisk::lite
