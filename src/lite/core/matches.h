// The loop that every scan of a pattern over a whole text runs: search
// unanchored from the end of the last match, until none is left. Written once
// here so that it reads only the ranges of the text where the pattern gate
// saw the pattern can match (scan.Ranges), and still finds exactly what the
// loop over the whole text finds.
#pragma once

#include <re2/re2.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/utf8.h"
#include "lite/core/recognizer.h"
#include "lite/core/start_bytes.h"

namespace velisk::lite {

// How far a search moves on after an empty match: one byte, or one code
// point.
enum class EmptyStep { Byte, Rune };

// Calls f() for each match of re in text, with the match in sub[0] and its
// groups in sub[1..n-1] (n >= 1), in the order and with the spans of:
// pos = 0; while pos <= size and re matches text[pos..] unanchored: f();
// pos = end of match (moved on by step when the match is empty). It reads
// only the ranges, which are sorted and disjoint and hold every match that
// loop finds, each within the range where it starts.
//
// Three options for a caller that knows more of re, each only for an re
// with no empty match: starts, the bytes a match can begin with, moves each
// search on to the next such byte; find, where matches can begin, makes each
// search an anchored one at the next such place (which pays when those are
// rare and the matches far apart, as the automaton then reads a few bytes
// per place instead of the whole stretch between matches); and an f that
// returns bool may refuse a match, which then counts as none, the search
// going on at the byte after its start.
template <typename F>
void forEachMatchIn(std::string_view text, std::span<const TextRange> ranges, const RE2& re,
                    re2::StringPiece* sub, int n, EmptyStep step, F&& f,
                    const StartBytes* starts = nullptr, StartFinder find = nullptr) {
  const re2::StringPiece input(text.data(), text.size());
  size_t pos = 0;
  for (const TextRange& range : ranges) {
    pos = std::max(pos, range.start);
    while (pos <= range.end) {
      if (starts != nullptr) {
        pos = nextStart(text, pos, range.end, *starts);
        if (pos == range.end) break;  // no match is empty
      }
      if (find != nullptr) {
        pos = find(text, pos, range.end);
        if (pos >= range.end) break;
        // No match begins before pos, so the one that begins at pos, if
        // any, is the leftmost.
        if (!re.Match(input, pos, range.end, RE2::ANCHOR_START, sub, n)) {
          ++pos;
          continue;
        }
      } else if (!re.Match(input, pos, range.end, RE2::UNANCHORED, sub, n)) {
        break;
      }
      const size_t start = static_cast<size_t>(sub[0].data() - text.data());
      const size_t end = start + sub[0].size();
      if constexpr (std::is_same_v<std::invoke_result_t<F&>, bool>) {
        if (!f()) {
          pos = start + 1;
          continue;
        }
      } else {
        f();
      }
      if (end > start) {
        pos = end;
      } else if (step == EmptyStep::Byte) {
        pos = end + 1;
      } else if (end < text.size()) {
        pos = end + base::utf8::Decode(text, end).len;
      } else {
        return;
      }
    }
  }
}

// forEachMatchIn over the ranges of scan.text() where the gate saw re can
// match: each ends at a line feed (or the text's end) and the gate saw no
// match in the text after it, so no match of re runs past its end.
template <typename F>
void forEachMatch(const Scan& scan, const RE2& re, re2::StringPiece* sub, int n, EmptyStep step,
                  F&& f, const StartBytes* starts = nullptr, StartFinder find = nullptr) {
  forEachMatchIn(scan.text(), scan.Ranges(re), re, sub, n, step, std::forward<F>(f), starts, find);
}

}  // namespace velisk::lite
