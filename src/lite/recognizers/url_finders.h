// Finders (MatchFinder, pattern.h) for the two URL expressions that open
// with a fixed word, each finding exactly what RE2 finds for
//
//   \bhttps?://[^\s<>"')]+
//   \bwww\.[A-Za-z0-9.\-]+\.[A-Za-z]{2,}[^\s<>"')]*
//
// where [^\s<>"')] is any well-formed UTF-8 character but those six and the
// blanks \s stands for (tab, line feed, form feed, carriage return, space).
#pragma once

#include <string_view>

#include "lite/core/pattern.h"

namespace velisk::lite {

bool findURLScheme(std::string_view text, size_t from, size_t to, TextRange& match);
bool findURLWWW(std::string_view text, size_t from, size_t to, TextRange& match);

}  // namespace velisk::lite
