// What an RE2 expression's source tells the pattern gate: whether it can
// only match text without a line feed, whether it tells digits or letters
// apart, and the head of it before a run of a large class.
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

// The kinds of ASCII characters that tellsApart and readAlike look at.
enum AlikeKinds : unsigned {
  alikeDigits = 1,         // digits, single ones included
  alikeLetters = 2,        // capitals and small letters, in classes only
  alikeSingleLetters = 4,  // capitals and small letters written out alone
};

// Whether some character or class of the expression takes some characters
// of one of the kinds but not all (a literal digit, [1-9], [A-HJ-Z]), or
// whether that is not known; false when it reads the kinds alike (\d,
// [0-9A-Z], \w, ., a literal letter). Only the gate's speed depends on it:
// an automaton that must tell such characters apart needs more states.
//
//   tellsApart(R"(\b\d{4,12}\b)", alikeDigits)         // false: counts are no digits
//   tellsApart(R"(\b(?:19|20)\d{2}\b)", alikeDigits)   // true
//   tellsApart(R"(\b[A-HJ-Z]{2}\b)", alikeLetters)     // true
bool tellsApart(std::string_view re, unsigned kinds);

// The expression with each character or class that tells characters of
// the kinds apart widened to take the whole kind: it matches wherever re
// matches (and maybe more), and reads those kinds alike; empty when some
// atom's characters are not known (see tellsApart). A class of ASCII digits
// and letters alone becomes the class of the whole kinds it takes, so that
// classes read alike are written alike. The result may be one RE2 cannot
// compile (digits in a group name: (?P<n1>a) gives (?P<n\d>a)); the caller
// must check.
//
//   readAlike(R"(\b(?:19|20)\d{2}\b)", alikeDigits)   // R"(\b(?:\d\d|\d\d)\d{2}\b)"
//   readAlike(R"([1-9]x)", alikeDigits)               // R"(\dx)"
//   readAlike(R"([A-HJ-Z]x)", alikeLetters)           // R"([A-Z]x)"
//   readAlike(R"([A-HJ<]x)", alikeLetters)            // R"((?:[A-HJ<]|[A-Z])x)"
std::string readAlike(std::string_view re, unsigned kinds);

// What the pattern gate reads for an expression: its head before a wide
// run (headBeforeWideRun) or else the whole of it, read with the kinds
// alike (readAlike) when it tells them apart; empty for re itself.
//
//   gateReading(R"(\b(?:19|20)\d{2}\b)", alikeDigits)       // R"(\b(?:\d\d|\d\d)\d{2}\b)"
//   gateReading(R"(\bIT\d{3}E\b)", alikeSingleLetters)     // R"(\b[A-Z][A-Z]\d{3}[A-Z]\b)"
//   gateReading(R"(\b\d{4,12}\b)", alikeDigits)            // ""
std::string gateReading(std::string_view re, unsigned kinds);

// The expression cut before its first repeated class that takes
// characters outside ASCII ([\wÁÉ]+, [A-ZÄÖÜ]{1,3}, .*), with the groups
// open there closed: every match of re begins with a match of it. Empty
// when re has no such run, when an alternative is open where it starts or a
// group around it may be skipped, when the head holds no letter of its own
// (it would match nearly anywhere), or when the source is not known.
//
//   headBeforeWideRun(R"(\b(?:Mr|Dr)\.? [A-ZÁ][a-zá]+)")   // R"(\b(?:Mr|Dr)\.? [A-ZÁ])"
//   headBeforeWideRun(R"(\bDs (\w+ [A-ZÁ][a-zá]+))")      // R"(\bDs (\w+ [A-ZÁ]))"
//   headBeforeWideRun(R"(\b[A-ZÄÖÜ]{1,3}-\d+)")            // "": no letter before the run
std::string headBeforeWideRun(std::string_view re);

}  // namespace velisk::lite
