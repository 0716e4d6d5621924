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
