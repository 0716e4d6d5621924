#include "rewrite/pdf/winansi.h"

#include <gtest/gtest.h>

namespace velisk::rewrite {
namespace {

TEST(WinAnsi, FoldKeepsWhatItCanShowAndTransliteratesLatin) {
  struct Case {
    std::string in, folded, bytes;
  };
  const Case cases[] = {
      {"Łódź", "Lód", "\xF3\x64"},   // Ł transliterated by fold only, ź dropped by both
      {"a\tb\nc", "abc", "abc"},     // control characters go
      {"\u2013", "\u2013", "\x96"},  // en dash: WinAnsi row 0x80-0x9F
      {"Šž\u0160\u017DÐÞðþ", "Šž\u0160\u017DÐÞðþ", "\x8A\x9E\x8A\x8E\xD0\xDE\xF0\xFE"},
      {"€ … ™", "€ … ™", "\x80 \x85 \x99"},
      {"Çağrı İnce", "Çagri Ince",
       "\xC7"
       "ar nce"},
      {"Jiří Dvořák", "Jirí Dvorák", "Ji\xED Dvo\xE1k"},
      {"\x7F\xC2\x80\xC2\x9F", "", ""},  // DEL and C1 controls
      {"\xFF"
       "ok",
       "ok", "ok"},  // an invalid byte reads as U+FFFD
      {"Ελλάδα 東京", " ", " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(foldToWinAnsi(c.in), c.folded) << c.in;
    EXPECT_EQ(toWinAnsi(c.in), c.bytes) << c.in;
  }
}

TEST(WinAnsi, EscapeGuardsTheLiteralString) {
  EXPECT_EQ(pdfEscape("(a\\b)"), "\\(a\\\\b\\)");
  EXPECT_EQ(pdfEscape("plain \xE9"), "plain \xE9");
}

}  // namespace
}  // namespace velisk::rewrite
