#include "lite/ner/ner_client.h"

#include <gtest/gtest.h>

namespace velisk::lite {
namespace {

TEST(NERWindows, SizesOverlapAndCharacterStarts) {
  EXPECT_EQ(windowText("").size(), 1u);
  EXPECT_EQ(windowText(std::string(1500, 'a')).size(), 1u);

  // 1501 bytes with a blank inside the last 200 bytes of the first window.
  std::string text = std::string(1400, 'a') + " " + std::string(100, 'b');
  auto w = windowText(text);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].offset, 0u);
  EXPECT_EQ(w[0].text.size(), 1401u);  // just after the blank
  EXPECT_EQ(w[1].offset, 1401u);
  EXPECT_EQ(w[1].offset + w[1].text.size(), text.size());

  // No break anywhere: windows end at character starts, never inside one.
  std::string cjk;
  while (cjk.size() < 5000) cjk += "\xE6\x97\xA5";  // U+65E5
  auto cw = windowText(cjk);
  ASSERT_GT(cw.size(), 3u);
  size_t covered = 0;
  for (const auto& win : cw) {
    EXPECT_EQ(win.offset % 3, 0u);
    EXPECT_EQ(win.text.size() % 3, 0u);
    EXPECT_LE(win.text.size(), 1500u);
    EXPECT_LE(win.offset, covered);
    covered = win.offset + win.text.size();
  }
  EXPECT_EQ(covered, cjk.size());
}

TEST(NERWindows, BoundaryPrefersLineThenSentenceThenBlank) {
  std::string base(1500, 'x');
  std::string line = base, sentence = base, blank = base;
  line[1400] = '\n';
  line[1450] = '.';
  sentence[1410] = '.';
  sentence[1450] = ' ';
  blank[1420] = ' ';
  EXPECT_EQ(boundaryNear(line, 0, 1500), 1401u);
  EXPECT_EQ(boundaryNear(sentence, 0, 1500), 1411u);
  EXPECT_EQ(boundaryNear(blank, 0, 1500), 1421u);
  base[1200] = '\n';  // outside the last 200 bytes: not seen
  EXPECT_EQ(boundaryNear(base, 0, 1500), 1500u);
}

TEST(NERShapes, CapitalisationRules) {
  struct Case {
    const char* text;
    bool capitalized;
  } cases[] = {
      {"call maria tomorrow", false},
      {"Call maria tomorrow", false},           // sentence start only
      {"we met. Then she left", false},         // after a full stop
      {"we met Ana yesterday", true},
      {"we met A yesterday", false},            // one letter is not a word
      {"we met \"Ana\" yesterday", false},      // must begin with the capital
      {"we met Ana, yesterday", true},          // punctuation stripped
      {"vimos a Álvaro ayer", true},
  };
  for (const auto& c : cases) EXPECT_EQ(capitalizedText(c.text), c.capitalized) << c.text;

  EXPECT_TRUE(lacksCapital("maria lopez"));
  EXPECT_FALSE(lacksCapital("Maria"));
  EXPECT_FALSE(lacksCapital("12 34"));
  EXPECT_TRUE(lacksCapital("élise"));
  EXPECT_FALSE(properNounShape("NAME", "maria lopez"));
  EXPECT_TRUE(properNounShape("ADDRESS", "calle mayor 5"));
  EXPECT_FALSE(properNounShape("ADDRESS", "calle mayor"));
  EXPECT_TRUE(properNounShape("PHONE", "abc"));
}

TEST(NERLabels, TableCoversEveryLabel) {
  ASSERT_EQ(NERLabels().size(), 24u);
  for (const auto& l : NERLabels()) EXPECT_NE(NERLabelType(l), nullptr) << l;
  EXPECT_STREQ(NERLabelType("government agency")->category, "government");
  EXPECT_STREQ(NERLabelType("medical condition")->typ, "OTHER");
  EXPECT_EQ(NERLabelType("spaceship"), nullptr);
}

}  // namespace
}  // namespace velisk::lite
