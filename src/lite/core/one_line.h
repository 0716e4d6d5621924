// Whether an RE2 expression can only match text without a line feed.
//
// The pattern gate runs such expressions line block by line block, so that
// each one scans only the parts of a text where it can match (see
// pattern_gate.h). The answer reads the expression's source and is
// conservative: true only when no match can hold a line feed, whatever the
// text; anything it does not know for sure (octal escapes, \Q...\E, POSIX
// classes, the s flag) counts as a possible line feed.
//
//   oneLineOnly(R"(\b\d{8}[ -]?[A-Z]\b)")   // true
//   oneLineOnly(R"(\d{4}\s+\d{4})")        // false: \s takes a line feed
//   oneLineOnly(R"([^\s<>]+)")              // true: the class leaves it out
#pragma once

#include <string_view>

namespace velisk::lite {

// For expressions compiled with RE2's default syntax options (no dot_nl,
// no never_nl, UTF-8).
bool oneLineOnly(std::string_view re);

}  // namespace velisk::lite
