// A finder (MatchFinder, pattern.h) for the IPv6 expression, which runs on
// every line with two colons a group of hex digits apart (times of day
// among them). With h for [A-Fa-f0-9]{1,4} and q for the dotted quad of
// dottedQuadEnd (number_shapes.h), it finds exactly what RE2 finds for
//
//   \b(?:h:){6}q
//   |\b(?:h:){1,5}(?::h){0,4}:q
//   |\b(?:h:){1,6}(?::h){1,6}\b
//   |\b(?:h:){2,7}h\b
//   |\b(?:h:){1,7}:\b
//   |(?:(?m:^)|[^:\n])(::(?:h:){0,5}q|::(?:h:){0,6}h\b)
//
// giving group 1 when it takes part, else the whole match.
#pragma once

#include <string_view>

#include "lite/core/pattern.h"

namespace velisk::lite {

bool findIPv6(std::string_view text, size_t from, size_t to, TextRange& match);

}  // namespace velisk::lite
