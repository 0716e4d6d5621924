// A date shape read by hand: the steps of its widened expression, matched
// anchored with the expression's order of preference (each step's ways
// tried greedy first, and the rest of the steps after each), as RE2 matches
// it. Only ASCII is read by hand: where a step would have to tell what a
// byte past ASCII is (a letter, a lead, a letter that folds to one past
// ASCII), the answer is left to the expression.
//
//   \b\d{1,2}[\-/.](L{3,10})\.?[\-/.]\d{2,4}\b  is
//   {bound(), digits(1, 2), oneOf({"-", "/", "."}), group(), maybe({"."}),
//    oneOf({"-", "/", "."}), digits(2, 4), bound()}
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace velisk::lite {

struct DateStep {
  enum class Kind {
    Lead,    // (?:^|[^A-Za-z]): the text's start, or one character but an ASCII letter
    Bound,   // \b
    Digits,  // \d{min,max}
    Blanks,  // \s{min,max}
    Group,   // ([A-Za-z\x{80}-\x{10FFFF}]{3,10}), a capturing group
    Words,   // one of words (case-insensitive), or none when optional
  };
  struct Word {
    std::string_view text;
    bool blanks = false;  // \s+ follows it
    size_t digits = 0;    // with no text: \d{digits}
  };
  Kind kind;
  size_t min = 0, max = 0;
  std::vector<Word> words;
  bool optional = false;
  // The bytes, ASCII capitals lowered, at which one of words may stand:
  // their first bytes (the digits for a count of them), and every byte
  // past ASCII.
  std::array<bool, 256> opens{};
  // Whether the steps after a run (of digits, blanks, letters, or the blanks
  // after a word) may go on after one shorter than the longest; prepareSteps
  // clears it where they may not.
  bool shorter = true;
};

DateStep lead();
DateStep bound();
DateStep digits(size_t min, size_t max);
DateStep blanks(size_t min, size_t max = static_cast<size_t>(-1));
DateStep group();
DateStep oneOf(std::vector<DateStep::Word> words);
DateStep maybe(std::vector<DateStep::Word> words);

enum class StepAnswer { No, Yes, Unknown };

// The most Group steps one list may hold.
inline constexpr int kMaxStepGroups = 2;

// Marks the runs after which only the longest may be followed, so that the
// match tries no other; matchSteps answers the same without it.
void prepareSteps(std::vector<DateStep>& steps);

// The steps matched anchored at pos within text[pos, end), the text around
// it read for \b and ^ as RE2 reads it. On Yes, sub[0] is the match and
// sub[1..n-1] the groups, in order (n is one more than the Group steps).
StepAnswer matchSteps(const std::vector<DateStep>& steps, const re2::StringPiece& text, size_t pos,
                      size_t end, re2::StringPiece* sub, int n);

}  // namespace velisk::lite
