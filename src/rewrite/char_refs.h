// XML text as the writers read and write it: character references decoded
// the way HTML decodes them (the named references of HTML, which include
// the five of XML, and decimal and hexadecimal references), and text
// escaped so that no replacement can break the markup around it.
//
//   decodeCharRefs("Ana &amp; B&#xE9;a")   // "Ana & Béa"
//   escapeXMLText("a < b & \x01c")         // "a &lt; b &amp; c"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velisk::rewrite {

// One named reference: the name after "&" (with its ";", or without one for
// the legacy names that may stand alone) and its text.
struct charRef {
  const char* name;
  const char* text;
};
// Sorted by name (byte order); generated from the HTML list at build time.
extern const charRef kCharRefs[];
extern const size_t kCharRefCount;

// Decodes every reference: "&name;" of the list; a legacy name without ";"
// (the longest one that starts the text after "&"); "&#N;" and "&#xH;", the
// ";" optional, where 0, surrogates and values past U+10FFFF give U+FFFD and
// 0x80..0x9F are read as Windows-1252. Anything else stays as written.
std::string decodeCharRefs(std::string_view text);

// "&", "<" and ">" as references (quotes as they are), and the characters
// XML 1.0 cannot hold dropped: controls other than TAB, LF and CR, U+FFFE
// and U+FFFF; an invalid UTF-8 sequence becomes U+FFFD.
std::string escapeXMLText(std::string_view text);

}  // namespace velisk::rewrite
