// The loosely shaped number expressions of the generic recognizers (account,
// card and reference numbers), each with a hand-written matcher that finds
// exactly what RE2 finds for it. They match often in dense text, where one
// RE2 call per match costs more than reading the digits by hand.
//
//   Pattern("card", kCardNumber.re, 0.3).FoundBy(kCardNumber.find)
#pragma once

#include <string_view>

#include "lite/core/pattern.h"

namespace velisk::lite {

// An expression and its matcher (a MatchFinder, see pattern.h).
struct NumberShape {
  std::string_view re;
  MatchFinder find;
};

// Two to six digits, then one to four more groups after a hyphen or blank.
extern const NumberShape kAccountGrouped;
// Eight to fourteen digits.
extern const NumberShape kAccountBare;
// Thirteen to nineteen digits, each followed by at most one blank or hyphen.
extern const NumberShape kCardNumber;
// A capital prefix and a number, a number with one or two suffixes, or a
// bare number of five to twelve digits.
extern const NumberShape kRefNumber;

}  // namespace velisk::lite
