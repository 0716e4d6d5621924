// Lower case of the short words the recognizers look up, without a new
// string when the word is already lower-case ASCII.
#pragma once

#include <string>
#include <string_view>

#include "lite/text/runes.h"

namespace velisk::lite {

// c in lower case when it is an ASCII capital.
inline char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// runes::Lower(s) written to out, without a new string for ASCII; out keeps
// its room.
inline void lowerInto(std::string_view s, std::string& out) {
  out.resize(s.size());
  char* o = out.data();
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      out = runes::Lower(s);
      return;
    }
    o[i] = asciiLower(s[i]);
  }
}

// runes::Lower(s): s itself when it is ASCII without capitals; otherwise the
// lower case is written to buf and a view of buf is returned, valid until
// buf changes.
inline std::string_view lowerView(std::string_view s, std::string& buf) {
  for (unsigned char c : s) {
    if (c >= 0x80 || (c >= 'A' && c <= 'Z')) {
      lowerInto(s, buf);
      return buf;
    }
  }
  return s;
}

}  // namespace velisk::lite
