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

// runes::Lower(s) written to out, without a new string for ASCII and the
// Latin-1 letters (whose capitals, U+00C0 to U+00DE but U+00D7, lower by
// 0x20 in their second byte); out keeps its room.
inline void lowerInto(std::string_view s, std::string& out) {
  out.resize(s.size());
  char* o = out.data();
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      o[i] = asciiLower(s[i]);
      continue;
    }
    const auto d = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    if ((c != 0xC2 && c != 0xC3) || (d & 0xC0) != 0x80) {
      out = runes::Lower(s);
      return;
    }
    o[i] = s[i];
    o[i + 1] = static_cast<char>(c == 0xC3 && d <= 0x9E && d != 0x97 ? d + 0x20 : d);
    ++i;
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

// lowerView with room of its own for short words: a short ASCII word with
// capitals is lowered into the object, any other word goes through
// lowerView. A view lasts until the next call or the object's end, so a
// word that is looked up in several tables is lowered once.
//
//   wordLower low;
//   if (kHeads.contains(low(word))) ...
class wordLower {
 public:
  std::string_view operator()(std::string_view s) {
    if (s.size() > sizeof(small_)) return lowerView(s, big_);
    bool capital = false;
    for (size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x80) return lowerView(s, big_);
      capital |= c >= 'A' && c <= 'Z';
      small_[i] = asciiLower(s[i]);
    }
    return capital ? std::string_view(small_, s.size()) : s;
  }

 private:
  char small_[48];
  std::string big_;
};

}  // namespace velisk::lite
