#include "lite/core/pattern_gate.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"
#include "lite/core/one_line.h"
#include "lite/text/aho_corasick.h"
#include "lite/text/ascii.h"
#include "lite/text/byte_masks.h"
#include "lite/text/fold.h"

namespace velisk::lite {
namespace {

// The most ranges whose room Run keeps for the next text of a thread.
constexpr size_t kKeptRanges = 4096;

// The set's DFA stays well below its budget on real texts; running out
// makes Run give nullopt, never a wrong answer.
constexpr int64_t kSetMemory = int64_t{64} << 20;

RE2::Options GateOptions() {
  RE2::Options opt;
  opt.set_log_errors(false);
  opt.set_max_mem(kSetMemory);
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

// The context words, matched ignoring ASCII case: the words are ASCII
// without capitals, so a line of ASCII reads as its lower-case form, and
// folded text (which holds no ASCII capital) reads as it is.
class WordMarker {
 public:
  WordMarker() = default;
  explicit WordMarker(const std::vector<std::string>& words)
      : ac_(words), lowered_(ac_.Mapped([](unsigned char c) { return kAsciiLowerBytes[c]; })) {}
  // Marks in live the words that occur in text read in lower case.
  void Mark(std::string_view text, std::vector<bool>& live) const {
    ac_.ForEachClassed(text, lowered_,
                       [&live](size_t, uint32_t, uint32_t word) { live[word] = true; });
  }

 private:
  AhoCorasick ac_;
  AhoCorasick::MappedBytes lowered_{};  // each byte's class, ASCII lowered
};

}  // namespace

struct PatternGate::Impl {
  Impl() : lines(GateOptions(), RE2::UNANCHORED) {}
  // The entries read block by block: for each one-line pattern its form,
  // one entry for each form however many patterns share it. A pattern that
  // tells digits or letters apart is read as readAlike of it (unless its
  // recognizer gives a form): an automaton that follows each exact digit and
  // letter class besides every pattern's count fills with far more states,
  // on every new number or code of a text.
  RE2::Set lines;
  // Per entry, the gate patterns it stands for.
  std::vector<std::vector<uint32_t>> owners;
  std::unordered_map<std::string, size_t> entry_of;
  bool ok = false;

  // Makes source an entry standing for pattern i; false when RE2 cannot
  // read it.
  bool AddEntry(const std::string& source, uint32_t i) {
    if (source.empty()) return false;
    if (auto it = entry_of.find(source); it != entry_of.end()) {
      owners[it->second].push_back(i);
      return true;
    }
    if (lines.Add(source, nullptr) < 0) return false;
    entry_of.emplace(source, owners.size());
    owners.push_back({i});
    return true;
  }
  WordMarker words;
};

namespace {

// Copies piece from from to out + w up to the first byte outside ASCII;
// returns where it stops and moves w along. Sixteen bytes are copied at a
// time, whose high bits are the bytes outside ASCII, so out must have room
// for sixteen bytes past what it takes.
size_t CopyAscii(std::string_view piece, size_t from, char* out, size_t& w) {
#ifdef __SSE2__
  for (; from + 16 <= piece.size(); from += 16, w += 16) {
    const __m128i v = load16(piece.data() + from);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), v);
    if (const unsigned high = byteBits(v); high != 0) {
      const auto k = static_cast<size_t>(std::countr_zero(high));
      w += k;
      return from + k;
    }
  }
#endif
  for (; from < piece.size() && static_cast<unsigned char>(piece[from]) < 0x80; ++from) {
    out[w++] = piece[from];
  }
  return from;
}

// Reads a piece into out as the words see its fold: ASCII as it is (the
// words' map lowers it), each character the fold table holds as its fold,
// and a line with any other character folded alone, so that a character
// that folding must hand to ICU slows its own line only. Each character's
// fold is the same alone as in its line (foldedAt), and no word holds a line
// feed, so one scan of the reading covers the words of the whole piece.
// Returns the reading's length (out may hold more), or nullopt when a line
// is ill-formed UTF-8.
std::optional<size_t> ReadFolded(std::string_view piece, std::string& out,
                                 std::string& line_folded) {
  // Room for the piece (no fold of the table is longer than its character)
  // and the sixteen bytes CopyAscii may write past the reading.
  constexpr size_t kSlack = 16;
  if (out.size() < piece.size() + kSlack) out.resize(piece.size() + kSlack);
  size_t w = 0;
  for (size_t from = 0;;) {
    const size_t at = CopyAscii(piece, from, out.data(), w);
    if (at == piece.size()) return w;
    const size_t len = static_cast<unsigned char>(piece[at]) < 0xE0 ? 2 : 3;
    if (const foldedChar* f = foldedAt(piece, at, len); f != nullptr) {
      std::memcpy(out.data() + w, f->fold, f->len);
      w += f->len;
      from = at + len;
      continue;
    }
    // The line of the byte at at, the reading cut back to where it starts.
    const size_t line_from = piece.rfind('\n', at);
    const size_t begin = line_from == std::string_view::npos ? 0 : line_from + 1;
    const size_t out_from = std::string_view(out.data(), w).rfind('\n');
    w = out_from == std::string_view::npos ? 0 : out_from + 1;
    const size_t lf = piece.find('\n', at);
    const size_t end = lf == std::string_view::npos ? piece.size() : lf + 1;
    const std::string_view line = piece.substr(begin, end - begin);
    if (!base::utf8::Valid(line)) return std::nullopt;
    foldLowerInto(line, line_folded);
    // A line folded by ICU may be longer than it is.
    if (const size_t need = w + line_folded.size() + (piece.size() - end) + kSlack;
        out.size() < need) {
      out.resize(need);
    }
    std::memcpy(out.data() + w, line_folded.data(), line_folded.size());
    w += line_folded.size();
    from = end;
  }
}

}  // namespace

PatternGate::PatternGate(const std::vector<RecognizerPtr>& recognizers, size_t block_bytes,
                         size_t word_piece_bytes)
    : impl_(std::make_unique<Impl>()),
      block_bytes_(std::max<size_t>(block_bytes, 1)),
      word_piece_bytes_(std::max<size_t>(word_piece_bytes, 1)) {
  const RE2::Options gate = GateOptions();
  // Expressions of one source (each recognizer compiles its own) share one
  // entry of the answer.
  std::unordered_map<std::string, int> by_source;
  std::unordered_map<const re2::RE2*, int> index;
  for (const RecognizerPtr& r : recognizers) {
    for (const RE2* re : r->GatePatterns()) {
      if (re == nullptr || !re->ok() || index.contains(re) || !SameSyntax(re->options(), gate)) {
        continue;
      }
      const std::string& source = re->pattern();
      if (auto it = by_source.find(source); it != by_source.end()) {
        index.emplace(re, it->second);
        continue;
      }
      // Read over the whole text, the gate's pass for an expression whose
      // matches can hold a line feed costs about as much as its own scan,
      // which its recognizer's pre-checks mostly spare: it stays ungated.
      if (!oneLineOnly(source)) continue;
      const auto i = static_cast<uint32_t>(by_source.size());
      // A form its recognizer gives is read alike too.
      std::string form(r->GateForm(*re));
      if (std::string read = gateReading(form.empty() ? source : form, kAlikeKinds);
          !read.empty()) {
        form = std::move(read);
      }
      if (!impl_->AddEntry(form, i) && !impl_->AddEntry(source, i)) continue;
      by_source.emplace(source, static_cast<int>(i));
      index.emplace(re, static_cast<int>(i));
    }
  }
  impl_->ok = !index.empty() && impl_->lines.Compile();
  if (!impl_->ok) index.clear();
  entries_ = by_source.size();
  gated_ = index.size();
  int bits = 1;
  while ((size_t{1} << bits) < 4 * gated_) ++bits;
  index_shift_ = 64 - bits;
  index_slots_.assign(size_t{1} << bits, IndexSlot{});
  const size_t mask = index_slots_.size() - 1;
  for (const auto& [re, i] : index) {
    size_t k = slotOf(re);
    while (index_slots_[k].re != nullptr) k = (k + 1) & mask;
    index_slots_[k] = {re, i};
  }

  std::vector<std::vector<uint32_t>> hearers(entries_);
  for (size_t r = 0; r < recognizers.size(); ++r) {
    bool known = impl_->ok && recognizers[r]->SilentUnlessGateMatches();
    std::vector<uint32_t> entries;
    if (known) {
      for (const RE2* re : recognizers[r]->GatePatterns()) {
        const int i = re == nullptr ? -1 : IndexOf(re);
        if (i < 0) {
          known = false;
          break;
        }
        entries.push_back(static_cast<uint32_t>(i));
      }
    }
    silent_.push_back(known ? 1 : 0);
    if (!known) continue;
    for (uint32_t i : entries) hearers[i].push_back(static_cast<uint32_t>(r));
  }
  hearers_from_.push_back(0);
  for (const std::vector<uint32_t>& h : hearers) {
    hearers_.insert(hearers_.end(), h.begin(), h.end());
    hearers_from_.push_back(static_cast<uint32_t>(hearers_.size()));
  }

  std::vector<std::string> words;
  for (const RecognizerPtr& r : recognizers) {
    for (const std::string& w : r->GateWords()) {
      if (!GateWord(w) || word_index_.contains(w)) continue;
      word_index_.emplace(w, static_cast<int>(words.size()));
      words.push_back(w);
    }
  }
  impl_->words = WordMarker(words);
}

PatternGate::~PatternGate() = default;

std::optional<GateAnswer> PatternGate::Run(std::string_view text) const {
  if (!impl_->ok) return std::nullopt;
  GateAnswer answer;
  // While the text is read, spans[i] holds pattern i's number of ranges and
  // one past the place in found of its last one, which a range that touches
  // it extends; patterns appear in hit in the order of their first range.
  // The lists are kept from one text to the next of a thread, and taken
  // while the text is read, which calls of the set cannot touch.
  struct Found {
    uint32_t pattern;
    TextRange range;
  };
  struct Lists {
    std::vector<int> hits;
    std::vector<Found> found;
    std::vector<uint32_t> hit;
  };
  thread_local Lists room;
  Lists lists = std::move(room);
  std::vector<Found>& found = lists.found;
  found.clear();
  lists.hit.clear();
  std::vector<std::pair<uint32_t, uint32_t>>& spans = answer.spans;
  spans.assign(entries_, {0, 0});
  RE2::Set::ErrorInfo info;
  size_t from = 0;
  do {
    const size_t to = BlockEnd(text, from, block_bytes_);
    lists.hits.clear();
    if (!impl_->lines.Match(re2::StringPiece(text.data() + from, to - from), &lists.hits, &info) &&
        info.kind != RE2::Set::kNoError) {
      return std::nullopt;
    }
    for (int h : lists.hits) {
      for (uint32_t i : impl_->owners[static_cast<size_t>(h)]) {
        auto& [count, last] = spans[i];
        if (last != 0 && found[last - 1].range.end == from) {
          found[last - 1].range.end = to;
          continue;
        }
        if (last == 0) lists.hit.push_back(i);
        ++count;
        found.push_back({i, {from, to}});
        last = static_cast<uint32_t>(found.size());
      }
    }
    from = to;
  } while (from < text.size());
  // Grouped by pattern, each group in block order: each pattern that hit
  // gets its place, and its end moves along as its ranges are placed; and
  // the recognizers of each are not silenced.
  answer.silenced = silent_;
  uint32_t at = 0;
  for (uint32_t i : lists.hit) {
    const uint32_t count = spans[i].first;
    spans[i] = {at, at};
    at += count;
    for (uint32_t k = hearers_from_[i]; k < hearers_from_[i + 1]; ++k) {
      answer.silenced[hearers_[k]] = 0;
    }
  }
  answer.ranges.resize(found.size());
  for (const Found& f : found) answer.ranges[spans[f.pattern].second++] = f.range;
  // The room of a long text's ranges goes back to the system.
  if (found.capacity() <= kKeptRanges) room = std::move(lists);
  return answer;
}

std::optional<std::vector<bool>> PatternGate::RunWords(std::string_view text) const {
  if (word_index_.empty()) return std::nullopt;
  std::vector<bool> live(word_index_.size(), false);
  // Well-formed text folds line by line alike (a line feed neither takes
  // marks nor composes). A piece of ASCII is read where it is.
  std::string folded;
  std::string line_folded;
  size_t from = 0;
  do {
    const size_t to = BlockEnd(text, from, word_piece_bytes_);
    const std::string_view piece = text.substr(from, to - from);
    if (isAscii(piece)) {
      impl_->words.Mark(piece, live);
    } else if (const auto n = ReadFolded(piece, folded, line_folded)) {
      impl_->words.Mark(std::string_view(folded.data(), *n), live);
    } else {
      // Folding reads ill-formed UTF-8 anywhere as a reason to leave the
      // whole text unfolded, so such a text is folded whole.
      std::fill(live.begin(), live.end(), false);
      impl_->words.Mark(foldLower(text), live);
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

}  // namespace velisk::lite
