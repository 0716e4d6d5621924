/*
 * Matches a list of steps against a text by backtracking, and answers Yes, No, or Unknown where a
 * byte past ASCII could change the result. The small builders make the steps, and prepareSteps
 * then marks the ones whose greedy run may have to be cut short for the steps after it. That mark
 * depends on the whole list, so it has to be worked out again when a step is added, moved or
 * changed. matchSteps reads the marks to try several lengths only where a shorter one could help.
 */
#include "lite/recognizers/date_steps.h"

#include <algorithm>
#include <array>
#include <utility>

#include "lite/text/ascii.h"

namespace velisk::lite {

DateStep lead() { return {DateStep::Kind::Lead}; }
DateStep bound() { return {DateStep::Kind::Bound}; }
DateStep digits(size_t min, size_t max) { return {DateStep::Kind::Digits, min, max}; }
DateStep blanks(size_t min, size_t max) { return {DateStep::Kind::Blanks, min, max}; }
// Takes 3 to 10 letters and is the one kind of step that captures: the first group in a list fills
// sub[1], the second sub[2].
DateStep group() { return {DateStep::Kind::Group, 3, 10}; }

namespace {

// Fills opens, the bytes a word of the step may begin with, so that the matcher can pass over the
// whole list of words after one lookup. A word with empty text stands for a run of digits, so it
// opens with any digit.
DateStep wordsStep(std::vector<DateStep::Word> words, bool optional) {
  DateStep step{DateStep::Kind::Words, 0, 0, std::move(words), optional};
  for (const DateStep::Word& w : step.words) {
    if (w.text.empty()) {
      for (char c = '0'; c <= '9'; ++c) step.opens[static_cast<unsigned char>(c)] = true;
      continue;
    }
    step.opens[kAsciiLowerBytes[static_cast<unsigned char>(w.text.at(0))]] = true;
  }
  // A byte past ASCII may fold to a word's first letter, so it has to count as an opening;
  // otherwise the matcher would pass over the words before WordAt could answer Unknown.
  for (size_t c = 0x80; c < step.opens.size(); ++c) step.opens[c] = true;
  return step;
}

}  // namespace

DateStep oneOf(std::vector<DateStep::Word> words) { return wordsStep(std::move(words), false); }
DateStep maybe(std::vector<DateStep::Word> words) { return wordsStep(std::move(words), true); }

void prepareSteps(std::vector<DateStep>& steps) {
  // The bytes the steps from i on may read first, and whether they may
  // match nothing, built from the last step back.
  std::array<bool, 256> first{};
  // Nothing follows the last step, so the rest starts out as matching nothing.
  bool empty = true;
  for (size_t i = steps.size(); i-- > 0;) {
    DateStep& step = steps[i];
    // Tells whether a shorter run could let the rest match: the rest may begin with a byte of the
    // run's own class, or may match nothing. With digits(1, 2) before digits(4, 4), "12021"
    // matches only when the first step gives back its 2. Before blanks(1, 1) a shorter run would
    // leave a digit where a blank must stand, so the longest is enough.
    const auto followed = [&](bool (*inRun)(char)) {
      for (size_t c = 0; c < first.size() && !empty; ++c) {
        if (first[c] && inRun(static_cast<char>(c))) return true;
      }
      return empty;
    };
    std::array<bool, 256> own{};
    bool ownEmpty = false;
    for (size_t c = 0; c < own.size(); ++c) {
      const char ch = static_cast<char>(c);
      switch (step.kind) {
        case DateStep::Kind::Lead:
          own[c] = ownEmpty = true;  // the text's start, or any character
          break;
        case DateStep::Kind::Bound:
          ownEmpty = true;
          break;
        case DateStep::Kind::Digits:
          own[c] = isDigit(ch), ownEmpty = step.min == 0;
          break;
        case DateStep::Kind::Blanks:
          own[c] = isReSpace(ch), ownEmpty = step.min == 0;
          break;
        case DateStep::Kind::Group:
          own[c] = isAsciiLetter(ch) || c >= 0x80;
          break;
        case DateStep::Kind::Words:
          own[c] = step.opens[kAsciiLowerBytes[c]], ownEmpty = step.optional;
          break;
      }
    }
    switch (step.kind) {
      case DateStep::Kind::Digits:
        step.shorter = followed(isDigit);
        break;
      case DateStep::Kind::Blanks:
      case DateStep::Kind::Words:
        // For words, the run that may be cut is the blanks after the word, not the word itself.
        step.shorter = followed(isReSpace);
        break;
      case DateStep::Kind::Group:
        step.shorter = followed(isAsciiLetter);
        break;
      default:
        break;
    }
    // This comes after shorter is set, which must see only the steps behind this one. A step that
    // may match nothing lets the rest's bytes through: blanks(0, 2) before digits may begin with a
    // blank or a digit.
    for (size_t c = 0; c < first.size(); ++c) first[c] = own[c] || (ownEmpty && first[c]);
    empty = empty && ownEmpty;
  }
}

namespace {

constexpr size_t kAny = static_cast<size_t>(-1);

bool pastAscii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

class StepMatcher {
 public:
  // Steps and text are held by reference and must outlive the matcher. end limits what the steps
  // may take, while the bytes around that range can still be looked at.
  StepMatcher(const std::vector<DateStep>& steps, const re2::StringPiece& text, size_t pos,
              size_t end)
      : steps_(steps), text_(text), start_(pos), end_(end) {}

  // Writes sub only on Yes, and needs n to be at least 1 because sub[0] takes the whole match.
  StepAnswer Match(re2::StringPiece* sub, int n) {
    const StepAnswer a = From(0, start_, 0);
    if (a != StepAnswer::Yes) return a;
    sub[0] = re2::StringPiece(text_.data() + start_, matchEnd_ - start_);
    for (int g = 1; g < n; ++g) {
      const auto [from, to] = groups_[static_cast<size_t>(g - 1)];
      sub[g] = re2::StringPiece(text_.data() + from, to - from);
    }
    return StepAnswer::Yes;
  }

 private:
  // The run of bytes from pos that pass is, at most max of them, within the
  // end (pos never passes it).
  template <class Is>
  size_t run(size_t pos, size_t max, Is&& is) const {
    const size_t most = std::min(max, end_ - pos);
    size_t k = 0;
    while (k < most && is(text_[pos + k])) ++k;
    return k;
  }

  // Each length of a greedy run from longest to min, the rest tried after each.
  StepAnswer Lengths(size_t i, size_t pos, int g, size_t longest, size_t min) {
    // With longest 2 and min 1 this tries 2, then 1; with longest below min it tries nothing and
    // answers No. Unknown stops the search just as Yes does, so a shorter length can't win over a
    // longer one that was left undecided.
    for (size_t k = longest + 1; k-- > min;) {
      if (const StepAnswer a = From(i + 1, pos + k, g); a != StepAnswer::No) return a;
    }
    return StepAnswer::No;
  }

  // Whether word stands at pos; Unknown where a letter of it meets a byte
  // past ASCII (which may fold to it).
  StepAnswer WordAt(const DateStep::Word& w, size_t pos) const {
    if (w.text.empty())
      return run(pos, w.digits, isDigit) == w.digits ? StepAnswer::Yes : StepAnswer::No;
    const std::string_view word = w.text;
    if (end_ - pos < word.size()) return StepAnswer::No;
    // Bytes are compared from left to right, so a plain mismatch before a byte past ASCII still
    // gives No.
    for (size_t k = 0; k < word.size(); ++k) {
      const char t = text_[pos + k], w = word[k];
      if (isAsciiLetter(w)) {
        if (pastAscii(t)) return StepAnswer::Unknown;
        if (kAsciiLowerBytes[static_cast<unsigned char>(t)] !=
            kAsciiLowerBytes[static_cast<unsigned char>(w)]) {
          return StepAnswer::No;
        }
      } else if (t != w) {
        return StepAnswer::No;
      }
    }
    return StepAnswer::Yes;
  }

  // The steps from i on, matched from pos; a step with one way to go on
  // goes on in the loop, one with several tries each in turn.
  StepAnswer From(size_t i, size_t pos, int g) {
    for (;; ++i) {
      if (i == steps_.size()) {
        matchEnd_ = pos;
        return StepAnswer::Yes;
      }
      const DateStep& step = steps_[i];
      switch (step.kind) {
        case DateStep::Kind::Lead: {
          // At the text's start the lead first takes nothing, and on No goes on below to take one
          // byte. In "-5" before a digits step, the empty lead fails at the hyphen, then the lead
          // takes it and the digits read 5.
          if (pos == 0) {
            if (const StepAnswer a = From(i + 1, pos, g); a != StepAnswer::No) return a;
          }
          if (pos == end_) return StepAnswer::No;
          if (pastAscii(text_[pos])) return StepAnswer::Unknown;
          if (isAsciiLetter(text_[pos])) return StepAnswer::No;
          ++pos;
          continue;
        }
        case DateStep::Kind::Bound: {
          const bool before = pos > 0 && isReWord(text_[pos - 1]);
          // Reads up to the text's size and not end_, so a number cut off by end_ does not gain a
          // boundary there.
          const bool after = pos < text_.size() && isReWord(text_[pos]);
          if (before == after) return StepAnswer::No;
          continue;
        }
        case DateStep::Kind::Digits:
        case DateStep::Kind::Blanks: {
          const size_t k = step.kind == DateStep::Kind::Digits ? run(pos, step.max, isDigit)
                                                               : run(pos, step.max, isReSpace);
          if (step.shorter) return Lengths(i, pos, g, k, step.min);
          if (k < step.min) return StepAnswer::No;
          pos += k;
          continue;
        }
        case DateStep::Kind::Group: {
          const size_t k = run(pos, step.max, isAsciiLetter);
          // A byte past ASCII may carry the run on.
          if (k < step.max && pos + k < end_ && pastAscii(text_[pos + k])) {
            return StepAnswer::Unknown;
          }
          if (step.shorter) {
            for (size_t len = k + 1; len-- > step.min;) {
              // Each shorter try overwrites the same slot, and g is passed by value, so nothing
              // has to be undone when a try fails.
              groups_[static_cast<size_t>(g)] = {pos, pos + len};
              if (const StepAnswer a = From(i + 1, pos + len, g + 1); a != StepAnswer::No) {
                return a;
              }
            }
            return StepAnswer::No;
          }
          if (k < step.min) return StepAnswer::No;
          groups_[static_cast<size_t>(g++)] = {pos, pos + k};
          pos += k;
          continue;
        }
        case DateStep::Kind::Words: {
          const bool opens =
              pos < end_ && step.opens[kAsciiLowerBytes[static_cast<unsigned char>(text_[pos])]];
          for (const DateStep::Word& w : step.words) {
            if (!opens) break;
            const StepAnswer at = WordAt(w, pos);
            if (at == StepAnswer::Unknown) return at;
            if (at == StepAnswer::No) continue;
            const size_t after = pos + (w.text.empty() ? w.digits : w.text.size());
            StepAnswer a = StepAnswer::No;
            if (!w.blanks) {
              a = From(i + 1, after, g);
            } else if (const size_t blanks = run(after, kAny, isReSpace); step.shorter) {
              // A word marked with blanks needs at least one after it, hence the minimum of 1.
              a = Lengths(i, after, g, blanks, 1);
            } else if (blanks >= 1) {
              a = From(i + 1, after + blanks, g);
            }
            // On No the next word is tried, so the order of the words decides between several that
            // fit.
            if (a != StepAnswer::No) return a;
          }
          if (!step.optional) return StepAnswer::No;
          // An optional step is left out only after its words have failed, and the next step
          // starts from the same pos.
          continue;
        }
      }
      return StepAnswer::No;
    }
  }

  const std::vector<DateStep>& steps_;
  const re2::StringPiece& text_;
  size_t start_, end_, matchEnd_ = 0;
  // Indexed by g without a check, so a list may hold at most kMaxStepGroups group steps.
  std::array<std::pair<size_t, size_t>, kMaxStepGroups> groups_{};
};

}  // namespace

// Needs pos <= end <= text.size(), since the room left is computed as end - pos without a sign.
StepAnswer matchSteps(const std::vector<DateStep>& steps, const re2::StringPiece& text, size_t pos,
                      size_t end, re2::StringPiece* sub, int n) {
  return StepMatcher(steps, text, pos, end).Match(sub, n);
}

}  // namespace velisk::lite
