// Lower case of the short words the recognizers look up, without a new
// string when the word is already lower-case ASCII.
#pragma once

#include <string>
#include <string_view>

#include "lite/text/runes.h"

namespace velisk::lite {

// runes::Lower(s): s itself when it is ASCII without capitals; otherwise the
// lower case is written to buf and a view of buf is returned, valid until
// buf changes.
inline std::string_view lowerView(std::string_view s, std::string& buf) {
  for (unsigned char c : s) {
    if (c >= 0x80 || (c >= 'A' && c <= 'Z')) {
      buf = runes::Lower(s);
      return buf;
    }
  }
  return s;
}

}  // namespace velisk::lite
