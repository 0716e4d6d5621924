// The contract of one registry entry and the per-detection view of the text
// that every recognizer receives.
//
// A Scan is made once per detection (or per direct call in tests) and handed
// to every recognizer in turn, so work that many recognizers need on the same
// text -- the digit and capital runs, the context words, the line index -- is
// done once, on first use. A Scan is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lite/core/finding.h"

namespace re2 {
class RE2;
}

namespace velisk::lite {

class PatternGate;

// Longest digit run (single separators between digits allowed) and longest
// run of ASCII capitals and digits of a text.
struct TextRuns {
  int64_t digits = 0;
  int64_t alnum = 0;
};

// Computes the runs in one pass over the bytes.
TextRuns textRuns(std::string_view text);

// A textRuns pass that can stop and go on, its two runs read apart, each as
// far as its questions take it.
struct RunReader {
  // The longest run of text[0, pos) and the run that reaches pos.
  struct Run {
    size_t pos = 0;
    int64_t longest = 0;
    int64_t reach = 0;
  };
  Run digits;
  Run alnum;
  bool after_digit = false;  // the byte before digits.pos is a digit
  // Read the digit runs, or the runs of capitals and digits, on to to.
  void ReadDigits(std::string_view text, size_t to);
  void ReadAlnum(std::string_view text, size_t to);
  void Read(std::string_view text, size_t to) {
    ReadDigits(text, to);
    ReadAlnum(text, to);
  }
};

// Bytes [start, end) of a text.
struct TextRange {
  size_t start = 0;
  size_t end = 0;
};

// What the pattern gate saw in one text (see pattern_gate.h).
struct GateAnswer {
  // Per gate pattern: the ranges of whole lines outside which it has no
  // match, ascending. Pattern i's are ranges[spans[i].first, spans[i].second),
  // none only when it has no match; a pattern with no match has (0, 0).
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  std::vector<TextRange> ranges;
  // Per recognizer of the gate's list, 1 when it finds nothing in the text:
  // it is silent unless a gate pattern of its matches
  // (Recognizer::SilentUnlessGateMatches), and each of its patterns is gated
  // and has no match.
  std::vector<uint8_t> silenced;

  // Whether pattern i may match somewhere in the text.
  bool live(size_t i) const { return spans[i].second != 0; }
};

class Scan {
 public:
  // text and locales must outlive the Scan.
  explicit Scan(std::string_view text, std::span<const std::string> locales = {})
      : text_(text), locales_(locales) {}
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;

  std::string_view text() const { return text_; }
  std::span<const std::string> locales() const { return locales_; }

  // Whether textRuns(text()).digits >= n, and whether its alnum >= n: the
  // runs are read once, only as far as it takes to answer (a long enough
  // run ends the reading).
  bool HasDigitRun(int64_t n) const;
  bool HasAlnumRun(int64_t n) const;
  // Byte offset of the start of the line that holds pos (just after the last
  // line feed before pos), from a line index built once: O(log lines).
  int64_t LineStart(int64_t pos) const;

  // Whether re can match the text: false only when the engine's one-pass
  // gate saw that it has no match anywhere. Ask before scanning with re.
  bool MayMatch(const re2::RE2& re) const;
  // Installs the gate's answer for this text (the engine does this).
  void SetGate(const PatternGate* gate, GateAnswer answer);
  // Whether recognizer r of the registry the gate was built from can find
  // nothing in the text by the gate's answer (GateAnswer::silenced).
  bool Silences(size_t r) const { return r < answer_.silenced.size() && answer_.silenced[r] != 0; }
  // The ranges of the text that hold every match of re: the gate's ranges
  // of whole lines when it has them, else the whole text. See forEachMatch
  // (matches.h) for scanning them.
  std::span<const TextRange> Ranges(const re2::RE2& re) const;
  // anyTriggerIn(foldLower(text()), words), answered from the gate's one
  // pass (made on the first call) when it knows every word, else by folding
  // the text.
  bool AnyWordIn(const std::vector<std::string>& words) const;

  // Per-scan memo for recognizer-specific work shared between recognizers:
  // key is the address of any static object owned by the caller; make() runs
  // on first use and its result is kept for the life of the Scan.
  template <typename T, typename Make>
  const T& Memo(const void* key, Make&& make) const {
    for (auto& [k, v] : memo_) {
      if (k == key) return *static_cast<const T*>(v.get());
    }
    auto value = std::make_shared<T>(std::forward<Make>(make)());
    const T& ref = *value;
    memo_.emplace_back(key, std::move(value));
    return ref;
  }

 private:
  std::string_view text_;
  std::span<const std::string> locales_;
  mutable RunReader runs_;
  mutable bool have_lines_ = false;
  mutable std::vector<int64_t> line_starts_;
  mutable size_t last_line_ = 0;  // the line LineStart answered last
  mutable std::vector<std::pair<const void*, std::shared_ptr<void>>> memo_;
  const PatternGate* gate_ = nullptr;
  GateAnswer answer_;
  TextRange whole_{0, text_.size()};
  mutable bool have_words_ = false;
  mutable std::optional<std::vector<bool>> words_;
};

// One entry of the recognizer registry. Recognizers never fail: text that
// does not fit yields no finding. Implementations are read-only after
// construction, so one registry serves concurrent detections.
class Recognizer {
 public:
  virtual ~Recognizer() = default;

  // Locales the recognizer is restricted to; empty means every locale. The
  // engine runs it only when one entry equals an active locale exactly.
  virtual const std::vector<std::string>& Locales() const = 0;
  // Registry name ("email", "es_dni", "phone", ...).
  virtual std::string_view Name() const = 0;
  // All findings in scan.text(); scan.locales() are the active locales.
  virtual std::vector<Finding> Recognize(const Scan& scan) const = 0;
  // Finding types the recognizer can produce.
  virtual std::vector<std::string> Types() const = 0;

  // Expressions that the engine's one-pass gate may test for this
  // recognizer (see pattern_gate.h); a recognizer that lists one asks
  // scan.MayMatch before scanning with it. None by default.
  virtual std::vector<const re2::RE2*> GatePatterns() const { return {}; }
  // What the gate reads in place of one of GatePatterns(), when that needs
  // far fewer automaton states: an expression that matches every text re
  // matches (a piece every match holds, such as "@" of an e-mail address);
  // empty for re itself. Only the gate's speed depends on it.
  virtual std::string_view GateForm(const re2::RE2& /*re*/) const { return {}; }
  // Words (lower case, no accents) that the recognizer looks up with
  // scan.AnyWordIn; the gate answers them for all recognizers in one pass.
  virtual std::vector<std::string> GateWords() const { return {}; }
  // Whether the recognizer finds nothing in a text where scan.MayMatch is
  // false for each of its GatePatterns(): the engine then passes it by
  // without a call (Scan::Silences).
  virtual bool SilentUnlessGateMatches() const { return false; }
};

using RecognizerPtr = std::unique_ptr<Recognizer>;

// Runs one recognizer over a plain text (tests, direct callers).
inline std::vector<Finding> recognizeText(const Recognizer& r, std::string_view text,
                                          std::span<const std::string> locales = {}) {
  Scan scan(text, locales);
  return r.Recognize(scan);
}

}  // namespace velisk::lite
