// What an RE2 expression's source tells the pattern gate: whether it can
// only match text without a line feed, and whether it tells digits apart.
//
// The pattern gate runs one-line expressions line block by line block, so that
// each one scans only the parts of a text where it can match (see
// pattern_gate.h). oneLineOnly reads the expression's source and is
// conservative: true only when no match can hold a line feed, whatever the
// text; anything it does not know for sure (octal escapes, \Q...\E, POSIX
// classes, the s flag) counts as a possible line feed.
//
//   oneLineOnly(R"(\b\d{8}[ -]?[A-Z]\b)")   // true
//   oneLineOnly(R"(\d{4}\s+\d{4})")        // false: \s takes a line feed
//   oneLineOnly(R"([^\s<>]+)")              // true: the class leaves it out
#pragma once

#include <string>
#include <string_view>

namespace velisk::lite {

// For expressions compiled with RE2's default syntax options (no dot_nl,
// no never_nl, UTF-8).
bool oneLineOnly(std::string_view re);

// Whether some character or class of the expression takes some ASCII digits
// but not all (a literal digit, [1-9], 0[1-9]), or whether that is not
// known; false when it reads every digit alike (\d, [0-9A-Z], \w, .).
// Only the gate's speed depends on it: it sets such expressions apart,
// since their automaton must tell each digit from the others.
//
//   tellsDigitsApart(R"(\b\d{4,12}\b)")         // false: counts are no digits
//   tellsDigitsApart(R"(\b(?:19|20)\d{2}\b)")   // true
bool tellsDigitsApart(std::string_view re);

// The expression with each character or class that tells digits apart
// widened to take every digit: it matches wherever re matches (and maybe
// more), and reads every digit alike; empty when some atom's digits are not
// known (see tellsDigitsApart). The result may be one RE2 cannot compile
// (digits in a group name: (?P<n1>a) gives (?P<n\d>a)); the caller must
// check.
//
//   digitsAlike(R"(\b(?:19|20)\d{2}\b)")   // R"(\b(?:\d\d|\d\d)\d{2}\b)"
//   digitsAlike(R"([1-9]x)")               // R"((?:[1-9]|\d)x)"
std::string digitsAlike(std::string_view re);

}  // namespace velisk::lite
