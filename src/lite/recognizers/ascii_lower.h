// Lower case of the short words the recognizers look up, without a new
// string when the word is already lower-case ASCII.
#pragma once

#include <string>
#include <string_view>

#include "lite/text/runes.h"

namespace velisk::lite {

// runes::Lower(s): s itself when it is ASCII without capitals; otherwise the
// lower case is written to buf and a view of buf is returned, valid until
// buf changes. ASCII is lowered in place in buf, which keeps its room.
inline std::string_view lowerView(std::string_view s, std::string& buf) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || (c >= 'A' && c <= 'Z')) break;
    ++i;
  }
  if (i == s.size()) return s;
  for (size_t j = i; j < s.size(); ++j) {
    if (static_cast<unsigned char>(s[j]) >= 0x80) {
      buf = runes::Lower(s);
      return buf;
    }
  }
  buf.assign(s);
  for (size_t j = i; j < buf.size(); ++j) {
    if (buf[j] >= 'A' && buf[j] <= 'Z') buf[j] = static_cast<char>(buf[j] - 'A' + 'a');
  }
  return buf;
}

}  // namespace velisk::lite
