#include "lite/text/runes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velisk::lite {
namespace {

using Spans = std::vector<std::pair<size_t, size_t>>;

// Each word's offset in s and its length.
Spans SpansIn(std::string_view s, const std::vector<std::string_view>& words) {
  Spans out;
  for (std::string_view w : words) out.emplace_back(w.data() - s.data(), w.size());
  return out;
}

// Texts of every ASCII byte (the separators 0x1C to 0x1F are no white
// space): the words are those the walk that decodes finds once "é" follows
// the text, less that letter, which goes on with the last word or stands
// alone.
TEST(Runes, AsciiFieldsAreThoseOfTheDecodingWalk) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (int k = std::uniform_int_distribution<int>(0, 12)(rng); k-- > 0;) {
      text += std::uniform_int_distribution<int>(0, 2)(rng) == 0
                  ? " \t\n\v\f\r\x1c\x1f"[std::uniform_int_distribution<int>(0, 7)(rng)]
                  : static_cast<char>(std::uniform_int_distribution<int>(0, 127)(rng));
    }
    const std::string wide = text + "\xC3\xA9";
    Spans want = SpansIn(wide, runes::Fields(wide));
    if (want.back().first == text.size()) {
      want.pop_back();
    } else {
      want.back().second -= 2;
    }
    ASSERT_EQ(SpansIn(text, runes::Fields(text)), want) << text;
  }
}

// Bytes beyond ASCII are decoded and asked of Unicode; an ASCII byte is
// tested by table, which must part words where Unicode does, in a text of
// ASCII alone or beside wide characters. Wide white space (no-break and em
// spaces) parts words too; a stray byte does not.
TEST(Runes, FieldsPartWordsAtUnicodeWhiteSpace) {
  for (char32_t c = 0; c < 0x80; ++c) {
    const std::string sep(1, static_cast<char>(c));
    for (const std::string& text : {"a" + sep + "b", "\xC3\xA9" + sep + "b"}) {
      EXPECT_EQ(runes::Fields(text).size(), runes::IsSpace(c) ? 2u : 1u)
          << "byte " << static_cast<int>(c) << " in " << text;
    }
  }
  const struct {
    std::string_view text;
    std::vector<std::string_view> words;
  } cases[] = {
      {"Ana\xC2\xA0P\xC3\xA9rez", {"Ana", "P\xC3\xA9rez"}},
      {" \xE2\x80\x83Jos\xC3\xA9  Luis\t", {"Jos\xC3\xA9", "Luis"}},
      {"a\xFF b", {"a\xFF", "b"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> each;
    runes::EachField(c.text, [&](std::string_view w) { each.push_back(w); });
    EXPECT_EQ(runes::Fields(c.text), c.words) << c.text;
    EXPECT_EQ(each, c.words) << c.text;
  }
}

}  // namespace
}  // namespace velisk::lite
