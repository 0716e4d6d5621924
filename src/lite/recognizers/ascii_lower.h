// Lower case of the short words the recognizers look up, without ICU and
// without a new string when the word is plain ASCII.
#pragma once

#include <string>
#include <string_view>

#include "lite/text/runes.h"

namespace velisk::lite {

// runes::Lower(s): s itself when it is ASCII without capitals; otherwise the
// lower case is written to buf (ASCII folded by hand) and a view of buf is
// returned, valid until buf changes.
inline std::string_view lowerView(std::string_view s, std::string& buf) {
  bool upper = false;
  for (unsigned char c : s) {
    if (c >= 0x80) {
      buf = runes::Lower(s);
      return buf;
    }
    upper |= c >= 'A' && c <= 'Z';
  }
  if (!upper) return s;
  buf.assign(s);
  for (char& c : buf) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return buf;
}

// runes::Lower(s) as a string, ASCII folded by hand.
inline std::string lowerString(std::string_view s) {
  std::string buf;
  const std::string_view v = lowerView(s, buf);
  return v.data() == buf.data() ? std::move(buf) : std::string(v);
}

}  // namespace velisk::lite
