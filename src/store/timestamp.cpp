/*
 * Converts between base::Time and the store's text stamps, and quotes text for messages. ParseTime
 * checks the shape before it hands the text to base::ParseTime, and puts rejected text, escaped by
 * Quote, into its error; ParseTimeOrZero turns that error into a zero time. JsonTime shortens the
 * same text that FormatTime returns whole.
 */
#include "store/timestamp.h"

#include <fmt/format.h>

namespace velisk::store {

std::string FormatTime(const base::Time& t) { return t.Format(); }

base::Result<base::Time> ParseTime(std::string_view text) {
  // Every accepted form carries a time of day; a bare date is not a stamp.
  if (text.size() > 10 && (text[10] == 'T' || text[10] == ' ')) {
    if (auto t = base::ParseTime(text)) return *t;
  }
  return base::Failf("bad time {}", Quote(text));
}

base::Time ParseTimeOrZero(std::string_view text) {
  auto t = ParseTime(text);
  return t ? *t : base::Time();
}

// Steps back over trailing zeros and stops at the dot: "09.120Z" becomes "09.12Z", while "09.000Z"
// loses the dot too and becomes "09Z".
std::string JsonTime(const base::Time& t) {
  std::string s = t.Format();  // ...ss.mmmZ
  size_t dot = s.rfind('.');
  size_t end = s.size() - 1;  // the Z
  size_t last = end;
  while (last > dot + 1 && s[last - 1] == '0') --last;
  if (last == dot + 1) return s.substr(0, dot) + "Z";
  return s.substr(0, last) + "Z";
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so that UTF-8 bytes from 0x80 up do not count as below 0x20 and are copied
  // unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace velisk::store
