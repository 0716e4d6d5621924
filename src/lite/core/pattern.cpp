#include "lite/core/pattern.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "lite/core/built_in.h"
#include "lite/core/matches.h"
#include "lite/core/pattern_gate.h"
#include "lite/text/ascii.h"
#include "lite/text/byte_masks.h"
#include "lite/text/fold.h"

namespace velisk::lite {

// ---- Scan ----

namespace {

// Reads run on in pieces (by read) until it is n long or the text ends.
template <typename Read>
bool ReadRunsUntil(std::string_view text, const RunReader::Run& run, int64_t n, Read&& read) {
  constexpr size_t kPiece = 4096;
  while (run.longest < n && run.pos < text.size()) read(std::min(text.size(), run.pos + kPiece));
  return run.longest >= n;
}

}  // namespace

bool Scan::HasDigitRun(int64_t n) const {
  return ReadRunsUntil(text_, runs_.digits, n, [&](size_t to) { runs_.ReadDigits(text_, to); });
}

bool Scan::HasAlnumRun(int64_t n) const {
  return ReadRunsUntil(text_, runs_.alnum, n, [&](size_t to) { runs_.ReadAlnum(text_, to); });
}

int64_t Scan::LineStart(int64_t pos) const {
  if (!have_lines_) {
    line_starts_.push_back(0);
    const char* base = text_.data();
    const char* end = base + text_.size();
    for (const char* p = base; p < end;) {
      const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
      if (lf == nullptr) break;
      p = static_cast<const char*>(lf) + 1;
      line_starts_.push_back(p - base);
    }
    have_lines_ = true;
  }
  // The last line start <= pos; a line feed at pos itself belongs to the
  // line before it. Callers mostly ask in the order of the text, so the line
  // answered last and the one after it are tried first.
  for (size_t k = last_line_; k < last_line_ + 2 && k < line_starts_.size(); ++k) {
    if (line_starts_[k] <= pos && (k + 1 == line_starts_.size() || pos < line_starts_[k + 1])) {
      last_line_ = k;
      return line_starts_[k];
    }
  }
  auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), pos);
  if (it == line_starts_.begin()) return 0;
  last_line_ = static_cast<size_t>(it - line_starts_.begin()) - 1;
  return *(it - 1);
}

bool Scan::MayMatch(const re2::RE2& re) const {
  if (gate_ == nullptr) return true;
  int i = gate_->IndexOf(&re);
  return i < 0 || answer_.live(static_cast<size_t>(i));
}

void Scan::SetGate(const PatternGate* gate, GateAnswer answer) {
  gate_ = gate;
  answer_ = std::move(answer);
}

std::span<const TextRange> Scan::Ranges(const re2::RE2& re) const {
  if (gate_ != nullptr) {
    const int i = gate_->IndexOf(&re);
    if (i >= 0) {
      const auto [first, end] = answer_.spans[static_cast<size_t>(i)];
      return {answer_.ranges.data() + first, end - first};
    }
  }
  return {&whole_, 1};
}

bool Scan::AnyWordIn(const std::vector<std::string>& words) const {
  if (gate_ != nullptr && gate_->hasWords()) {
    if (!have_words_) {
      words_ = gate_->RunWords(text_);
      have_words_ = true;
    }
    if (words_) {
      bool all_known = true;
      for (const std::string& w : words) {
        if (w.empty()) continue;
        int i = gate_->WordIndex(w);
        if (i < 0) {
          all_known = false;
          break;
        }
        if ((*words_)[static_cast<size_t>(i)]) return true;
      }
      if (all_known) return false;
    }
  }
  return anyTriggerIn(foldLower(text_), words);
}

// ---- text runs and pre-checks ----

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsAsciiLetter(unsigned char c) { return IsUpper(c) || (c >= 'a' && c <= 'z'); }

bool IsRunSeparator(char c) { return c == ' ' || c == '.' || c == '-' || c == '/'; }

// The first place in [from, to) that holds a digit (or, with capitals, a
// digit or a capital), or to: the bytes a run skips at once.
size_t NextCounted(std::string_view text, size_t from, size_t to, bool capitals) {
#ifdef __SSE2__
  for (; from + 16 <= to; from += 16) {
    const __m128i v = load16(text.data() + from);
    __m128i counted = bytesIn(v, '0', '9');
    if (capitals) counted = _mm_or_si128(counted, bytesIn(v, 'A', 'Z'));
    if (const unsigned bits = byteBits(counted); bits != 0) {
      return from + static_cast<size_t>(std::countr_zero(bits));
    }
  }
#endif
  while (from < to && !IsDigit(text[from]) && !(capitals && IsUpper(text[from]))) ++from;
  return from;
}

}  // namespace

void RunReader::ReadDigits(std::string_view text, size_t to) {
  // A digit extends the run and one separator right after a digit keeps it;
  // anything else ends it, and what comes before the next digit then counts
  // for nothing.
  Run& r = digits;
  size_t p = r.pos;
  while (p < to) {
    const char c = text[p++];
    if (IsDigit(c)) {
      r.longest = std::max(r.longest, ++r.reach);
      after_digit = true;
    } else if (after_digit && IsRunSeparator(c)) {
      after_digit = false;
    } else {
      r.reach = 0;
      after_digit = false;
      p = NextCounted(text, p, to, false);
    }
  }
  r.pos = p;
}

void RunReader::ReadAlnum(std::string_view text, size_t to) {
  Run& r = alnum;
  size_t p = r.pos;
  while (p < to) {
    const char c = text[p++];
    if (IsDigit(c) || IsUpper(c)) {
      r.longest = std::max(r.longest, ++r.reach);
    } else {
      r.reach = 0;
      p = NextCounted(text, p, to, true);
    }
  }
  r.pos = p;
}

TextRuns textRuns(std::string_view text) {
  RunReader runs;
  runs.Read(text, text.size());
  return {runs.digits.longest, runs.alnum.longest};
}

PreCheck hasDigitRun(int64_t n) {
  return [n](const Scan& s) { return s.HasDigitRun(n); };
}

PreCheck hasAlnumRun(int64_t n) {
  return [n](const Scan& s) { return s.HasAlnumRun(n); };
}

const std::vector<std::string_view> vatPrefixes = {"ES", "PT", "IT", "FR", "DE", "SE",
                                                   "GB", "XI", "AT", "BE", "NL", "CH"};

bool hasDomainPath(std::string_view text) {
  const char* base = text.data();
  size_t from = 0;
  while (from < text.size()) {
    const void* hit = std::memchr(base + from, '/', text.size() - from);
    if (hit == nullptr) return false;
    size_t slash = static_cast<size_t>(static_cast<const char*>(hit) - base);
    size_t letters = 0;
    while (letters < 5 && letters < slash &&
           IsAsciiLetter(static_cast<unsigned char>(text[slash - letters - 1]))) {
      ++letters;
    }
    if (letters >= 2 && letters <= 4 && slash > letters && text[slash - letters - 1] == '.') {
      return true;
    }
    from = slash + 1;
  }
  return false;
}

namespace {

// The first place i in [from, to) where two capitals open and found(i)
// holds, or to. Sixteen bytes at a time, each pair of capitals among them
// tried in place; the next sixteen begin at the last of them, so that every
// pair is seen once.
template <typename Found>
size_t nextCapitalPair(std::string_view text, size_t from, size_t to, Found&& found) {
  size_t i = from;
#ifdef __SSE2__
  for (; i + 16 <= to; i += 15) {
    const unsigned capitals = byteBits(bytesIn(load16(text.data() + i), 'A', 'Z'));
    for (unsigned pairs = capitals & (capitals >> 1); pairs != 0; pairs &= pairs - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(pairs));
      if (found(at)) return at;
    }
  }
#endif
  for (; i + 1 < to; ++i) {
    if (IsUpper(static_cast<unsigned char>(text[i])) &&
        IsUpper(static_cast<unsigned char>(text[i + 1])) && found(i)) {
      return i;
    }
  }
  return to;
}

// Whether two capitals are a VAT prefix, by their letters' positions.
const std::array<bool, 26 * 26> kVATPrefix = [] {
  std::array<bool, 26 * 26> t{};
  for (std::string_view p : vatPrefixes) t[(p[0] - 'A') * 26 + (p[1] - 'A')] = true;
  return t;
}();

}  // namespace

bool hasIBANStart(std::string_view text) {
  const size_t n = text.size();
  // Two digits after the pair, or after a blank after it.
  const auto digitsFollow = [&](size_t i) {
    size_t j = i + 2;
    if (j < n && text[j] == ' ') ++j;
    return j + 2 <= n && IsDigit(static_cast<unsigned char>(text[j])) &&
           IsDigit(static_cast<unsigned char>(text[j + 1]));
  };
  return nextCapitalPair(text, 0, n, digitsFollow) < n;
}

size_t nextVATStart(std::string_view text, size_t from, size_t to) {
  // Whether the prefix at i has its digit within [i + 2, to).
  const auto digitFollows = [&](size_t i) {
    for (size_t j = i + 2; j < to && j < i + 6; ++j) {
      const auto c = static_cast<unsigned char>(text[j]);
      if (IsDigit(c)) return true;
      if (c != ' ' && c != '-' && !IsUpper(c)) return false;
    }
    return false;
  };
  return nextCapitalPair(text, from, to, [&](size_t i) {
    return kVATPrefix[(text[i] - 'A') * 26 + (text[i + 1] - 'A')] && digitFollows(i);
  });
}

bool hasVATStart(std::string_view text) { return nextVATStart(text, 0, text.size()) < text.size(); }

namespace {
const char kDomainPathKey = 0;
const char kIBANStartKey = 0;
const char kVATStartKey = 0;
}  // namespace

bool hasDomainPath(const Scan& scan) {
  return scan.Memo<bool>(&kDomainPathKey, [&] { return hasDomainPath(scan.text()); });
}
bool hasIBANStart(const Scan& scan) {
  return scan.Memo<bool>(&kIBANStartKey, [&] { return hasIBANStart(scan.text()); });
}
bool hasVATStart(const Scan& scan) {
  return scan.Memo<bool>(&kVATStartKey, [&] { return hasVATStart(scan.text()); });
}

bool anyTriggerIn(std::string_view folded, const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    if (!w.empty() && folded.find(w) != std::string_view::npos) return true;
  }
  return false;
}

namespace {

// A byte's rank by how often it occurs in text, lower for rarer: the bytes
// that go on a character outside ASCII, those that open one, signs, capitals
// and digits, then the small letters and the blank by their frequency in
// English.
constexpr std::array<uint8_t, 256> kByteRank = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = 3;
  for (int c = 0xC0; c < 0x100; ++c) t[c] = 2;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = 4;
  for (int c = '0'; c <= '9'; ++c) t[c] = 4;
  const std::string_view small = "zqjxkvbpygfwmucldrhsnioate ";
  for (size_t i = 0; i < small.size(); ++i) {
    t[static_cast<unsigned char>(small[i])] = static_cast<uint8_t>(10 + i);
  }
  return t;
}();

// Whether w occurs in text. The places of its rarest byte are compared, as
// a search by its first byte (most often a small letter) stops far more
// often.
bool Contains(std::string_view text, std::string_view w) {
  if (w.size() > text.size()) return false;
  if (w.empty()) return true;
  const auto rank = [&w](size_t i) { return kByteRank[static_cast<unsigned char>(w[i])]; };
  size_t k = 0;
  for (size_t i = 1; i < w.size(); ++i) k = rank(i) < rank(k) ? i : k;
  const char* p = text.data() + k;
  const char* const last = text.data() + (text.size() - w.size()) + k;
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, w[k], static_cast<size_t>(last - p) + 1));
    if (p == nullptr) return false;
    if (std::memcmp(p - k, w.data(), w.size()) == 0) return true;
    ++p;
  }
  return false;
}

}  // namespace

bool containsAny(std::string_view text, const std::vector<std::string>& words) {
  return std::ranges::any_of(words, [text](const std::string& w) { return Contains(text, w); });
}

// ---- Pattern and PatternRecognizer ----

Pattern::Pattern(std::string name, std::string_view re, double score, int group, MatchCheck keep)
    : Name(std::move(name)), Score(score), Group(group), Keep(std::move(keep)) {
  RE2::Options opt;
  opt.set_log_errors(false);
  opt.set_max_mem(int64_t{64} << 20);
  auto compiled = std::make_shared<RE2>(re2::StringPiece(re.data(), re.size()), opt);
  builtIn(*compiled, Name);
  Re = std::move(compiled);
  Starts = startBytes(re);
}

Pattern Pattern::GatedLettersAlike() && {
  Gate = gateReading(Re->pattern(), PatternGate::kAlikeKinds | alikeSingleLetters);
  return std::move(*this);
}

PatternRecognizer::PatternRecognizer(PatternDef def)
    : def_(std::move(def)), type_(def_.Type), roles_(def_.roles) {
  for (const Pattern& p : def_.Patterns) sources_.emplace_back("regex:" + p.Name);
  if (!def_.Context.empty()) {
    triggers_ = std::make_shared<const std::vector<std::string>>(def_.Context);
  }
}

std::pair<int64_t, ValidationResult> PatternRecognizer::validate(std::string_view text,
                                                                 int64_t start, int64_t end) const {
  auto span = [&](int64_t e) {
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(e - start));
  };
  ValidationResult verdict = def_.Validate(span(end));
  for (int retries = 0; def_.TrimRetry && verdict == ValidationResult::Invalid && retries < 3;
       ++retries) {
    std::string_view s = span(end);
    int64_t cut = -1;
    size_t sep = s.find_last_of(" -");
    if (sep != std::string_view::npos) cut = static_cast<int64_t>(sep);
    size_t nbsp = s.rfind("\xC2\xA0");
    if (nbsp != std::string_view::npos) cut = std::max(cut, static_cast<int64_t>(nbsp));
    if (cut < 5) break;
    end = start + cut;
    verdict = def_.Validate(span(end));
  }
  return {end, verdict};
}

namespace {

constexpr int kMaxGroups = 10;

// forEachMatchIn over the ranges of the text where the gate saw p can match
// (Scan::Ranges), with a Pattern's own three: each search starts at a byte
// that can begin a match, or runs anchored where Begins finds one, and a
// match that Keep refuses is none; or by its Find, in the same order.
template <typename F>
void forEachPatternMatch(std::string_view text, std::span<const TextRange> ranges, const Pattern& p,
                         re2::StringPiece* sub, int n, F&& f) {
  if (p.Find != nullptr) {
    std::fill(sub + 1, sub + n, re2::StringPiece());  // the finding is sub[0]
    size_t pos = 0;
    for (const TextRange& range : ranges) {
      pos = std::max(pos, range.start);
      for (TextRange m; pos < range.end && p.Find(text, pos, range.end, m); pos = m.end) {
        sub[0] = re2::StringPiece(text.data() + m.start, m.end - m.start);
        f();
      }
    }
    return;
  }
  const StartBytes* starts = p.Starts ? &*p.Starts : nullptr;
  if (!p.Keep) {
    forEachMatchIn(text, ranges, *p.Re, sub, n, EmptyStep::Byte, f, starts, p.Begins);
    return;
  }
  n = std::min(kMaxGroups, p.Re->NumberOfCapturingGroups() + 1);
  std::string_view groups[kMaxGroups];
  forEachMatchIn(
      text, ranges, *p.Re, sub, n, EmptyStep::Byte,
      [&] {
        for (int i = 0; i < n; ++i) groups[i] = std::string_view(sub[i].data(), sub[i].size());
        if (!p.Keep(std::span<const std::string_view>(groups, static_cast<size_t>(n))))
          return false;
        f();
        return true;
      },
      starts, p.Begins);
}

}  // namespace

std::vector<const re2::RE2*> PatternRecognizer::GatePatterns() const {
  std::vector<const re2::RE2*> out;
  for (const Pattern& p : def_.Patterns) out.push_back(p.Re.get());
  return out;
}

std::string_view PatternRecognizer::GateForm(const re2::RE2& re) const {
  for (const Pattern& p : def_.Patterns) {
    if (p.Re.get() == &re) return p.Gate;
  }
  return {};
}

std::vector<std::string> PatternRecognizer::GateWords() const {
  return def_.NeedsContext ? def_.Context : std::vector<std::string>{};
}

std::vector<Finding> PatternRecognizer::Recognize(const Scan& scan) const {
  std::vector<Finding> out;
  std::string_view text = scan.text();
  // The gate's answer first: it reads no text, and when no pattern can match
  // the other checks need not run (nor the context words' pass).
  if (std::ranges::none_of(def_.Patterns, [&](const Pattern& p) { return scan.MayMatch(*p.Re); })) {
    return out;
  }
  if (!def_.Needs.empty() && !containsAny(text, def_.Needs)) return out;
  if (def_.Pre && !def_.Pre(scan)) return out;
  if (def_.NeedsContext && !scan.AnyWordIn(def_.Context)) return out;

  re2::StringPiece sub[kMaxGroups];
  for (size_t pi = 0; pi < def_.Patterns.size(); ++pi) {
    const Pattern& p = def_.Patterns[pi];
    const RE2& re = *p.Re;
    // None when the gate saw no match (what MayMatch asks).
    const std::span<const TextRange> ranges = scan.Ranges(re);
    if (ranges.empty()) continue;
    const int group = p.Group > 0 && p.Group < kMaxGroups && p.Group <= re.NumberOfCapturingGroups()
                          ? p.Group
                          : 0;
    auto emit = [&] {
      re2::StringPiece piece = sub[0];
      if (group > 0 && sub[group].data() != nullptr) piece = sub[group];
      int64_t start = piece.data() - text.data();
      int64_t end = start + static_cast<int64_t>(piece.size());
      if (start < 0 || end <= start) return;
      double score = p.Score;
      if (def_.Validate) {
        auto [new_end, verdict] = validate(text, start, end);
        if (verdict == ValidationResult::Invalid) return;
        if (verdict == ValidationResult::Valid) score = 1.0;
        end = new_end;
      }
      // Room at once for a finding in each range, and for a few in one.
      if (out.capacity() == 0) out.reserve(std::max<size_t>(4, ranges.size()));
      Finding& f = out.emplace_back();
      f.Type = type_;
      f.Start = start;
      f.End = end;
      f.Text.assign(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
      f.Score = score;
      f.Source = sources_[pi];
      f.triggers = triggers_;
      f.Roles = roles_;
    };
    forEachPatternMatch(text, ranges, p, sub, group + 1, emit);
  }
  return out;
}

}  // namespace velisk::lite
