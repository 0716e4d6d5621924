// A finder (MatchFinder, pattern.h) for the e-mail expression, which runs on
// every line with an @ in it: it finds exactly what RE2 finds for
//
//   [A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,}
//
// by reading back from each @ and forward to the domain's last dot.
#pragma once

#include <string_view>

#include "lite/core/pattern.h"

namespace velisk::lite {

bool findEmail(std::string_view text, size_t from, size_t to, TextRange& match);

}  // namespace velisk::lite
