#include "lite/text/fold.h"

#include <gtest/gtest.h>

namespace velisk::lite {
namespace {

TEST(Fold, AccentsAndCase) {
  EXPECT_EQ(foldAccents("\xc3\x89l \xc3\x91" "and\xc3\xba"), "El Nandu");  // Él Ñandú
  EXPECT_EQ(foldLower("\xc3\x89l \xc3\x91" "and\xc3\xba"), "el nandu");
  EXPECT_EQ(foldAccents("Stra\xc3\x9f" "e"), "Stra\xc3\x9f" "e");          // sharp s stays
  EXPECT_EQ(foldLower("GR\xc3\x9c\xc3\x9f" "EN"), "gru\xc3\x9f" "en");     // GRÜßEN
  EXPECT_EQ(foldAccents("plain ASCII text"), "plain ASCII text");
  // A combining mark after an ASCII letter goes with it.
  EXPECT_EQ(foldAccents("Jose\xcc\x81 y Mari\xcc\x81" "a"), "Jose y Maria");
  // Simple per-code-point lower-casing: the dotted capital I keeps one code point.
  EXPECT_EQ(foldLower("\xc4\xb0"), "i");
}

TEST(Fold, IntoAReusedBufferReplacesWhatItHeld) {
  // Longer, shorter, non-ASCII then ASCII, and invalid bytes, one buffer.
  std::string out = "left over from before";
  for (std::string_view in : {"A much longer TEXT than the buffer held so far",
                              "\xc3\x89L \xc3\x91U\xc3\xba", "Ab", "caf\xc3\xa9 \xff end", ""}) {
    foldLowerInto(in, out);
    EXPECT_EQ(out, foldLower(in)) << in;
  }
}

TEST(Fold, InvalidUTF8ComesBackUnchanged) {
  const std::string bad = "caf\xc3\xa9 \xff\xfe end";
  EXPECT_EQ(foldAccents(bad), bad);
  const std::string nul("a\0b", 3);
  EXPECT_EQ(foldLower(nul), nul);
}

TEST(Fold, WordBoundaries) {
  struct Row {
    const char* text;
    int64_t start, end;
    bool bytes, runes;
  } rows[] = {
      {"\xc3\xa9" "abc", 2, 5, false, false},  // after an accented letter
      {"_abc", 1, 4, false, true},             // after an underscore
      {"-abc", 1, 4, true, true},              // after a hyphen, at the end
      {"abc", 0, 3, true, true},               // the whole text
      {"abcd", 0, 3, false, false},            // followed by a letter
      {"ab1", 0, 2, false, false},             // followed by a digit
      {"ab\xe2\x82\xac", 0, 2, false, true},   // followed by a euro sign
  };
  for (const Row& r : rows) {
    EXPECT_EQ(atWordBoundary(r.text, r.start, r.end), r.bytes) << r.text;
    EXPECT_EQ(wholeWords(r.text, r.start, r.end), r.runes) << r.text;
  }
}

}  // namespace
}  // namespace velisk::lite
