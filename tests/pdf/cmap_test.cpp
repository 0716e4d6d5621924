/*
 * Feeds small ToUnicode CMap programs to parseUnicodeCMap and checks what the resulting map
 * returns for raw code bytes. The table-driven test wraps each body in a realistic header with
 * Wrap, parses it and hands the map to Check, which looks up every listed byte string. The other
 * tests read the map's own fields: no entries for a bare header, the fallback code length, and the
 * bound on expanded ranges.
 */
#include "pdf/cmap.h"

#include <string>

#include <gtest/gtest.h>

namespace velisk::pdf {
namespace {

// The header ends in a comment holding two hex strings, which must not be taken for codes. The
// newline after it ends that comment; without it the body would be commented out as well.
std::string Wrap(const std::string& body) {
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
         "/CMapName /Adobe-Identity-UCS def /CMapType 2 def % a comment <00> <FFFF>\n" +
         body + "\nendcmap CMapName currentdict /CMap defineresource pop end end";
}

// For a miss only found is compared, so the remaining fields are fillers.
struct Lookup {
  std::string bytes;
  bool found;
  uint32_t code;
  int n;
  std::string text;
};

void Check(const unicodeCMap& cm, const std::vector<Lookup>& cases, const std::string& what) {
  for (const Lookup& l : cases) {
    auto m = cm.lookup(l.bytes);
    // A fatal failure leaves Check only: the rest of this case is skipped, but the caller goes on
    // with the next one.
    ASSERT_EQ(m.found, l.found) << what << " bytes of size " << l.bytes.size();
    if (!l.found) continue;
    EXPECT_EQ(m.code, l.code) << what;
    EXPECT_EQ(m.n, l.n) << what;
    EXPECT_EQ(*m.text, l.text) << what;
  }
}

// The s suffix keeps zero bytes in the keys; a plain literal such as "\x00\x03" would become an
// empty string.
TEST(ToUnicodeCMap, SectionsMapCodesToText) {
  using namespace std::string_literals;
  struct Case {
    std::string name, body;
    std::vector<Lookup> lookups;
  };
  // Range destinations grow in their last 16-bit unit: 0x22 is 2 past 0x20, so <00410042> becomes
  // 0041 0044, "AD". Adding 1 to FFFF gives 0000, a string of one zero byte. With mixed code
  // spaces the first byte settles the length: 0x81 takes two bytes, while 0x41 matches alone and
  // leaves 0x42 unread.
  const std::vector<Case> cases = {
      {"two-byte space",
       "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfchar <0003> <0020> "
       "endbfchar",
       {{"\x00\x03"s, true, 3, 2, " "}, {"\x00\x04"s, false, 0, 0, ""}}},
      {"range",
       "1 beginbfrange <0010> <0012> <0041> endbfrange",
       {{"\x00\x10"s, true, 0x10, 2, "A"},
        {"\x00\x12"s, true, 0x12, 2, "C"},
        {"\x00\x13"s, false, 0, 0, ""}}},
      {"range into a two-unit destination",
       "1 beginbfrange <20> <22> <00410042> endbfrange",
       {{"\x20"s, true, 0x20, 1, "AB"}, {"\x22"s, true, 0x22, 1, "AD"}}},
      {"increment wraps in 16 bits",
       "1 beginbfrange <01> <02> <FFFF> endbfrange",
       {{"\x02"s, true, 2, 1, "\0"s}}},
      {"array destination",
       "1 beginbfrange <05> <07> [<0041> <0042>] endbfrange",
       {{"\x05"s, true, 5, 1, "A"}, {"\x06"s, true, 6, 1, "B"}, {"\x07"s, false, 0, 0, ""}}},
      {"one-byte destination", "1 beginbfchar <01> <41> endbfchar", {{"\x01"s, true, 1, 1, "A"}}},
      {"byte order mark", "1 beginbfchar <01> <FEFF0041> endbfchar", {{"\x01"s, true, 1, 1, "A"}}},
      {"surrogate pair and lone surrogate",
       "2 beginbfchar <01> <D83DDE00> <02> <D800> endbfchar",
       {{"\x01"s, true, 1, 1, "\xF0\x9F\x98\x80"}, {"\x02"s, true, 2, 1, "\xEF\xBF\xBD"}}},
      {"mixed code spaces",
       "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange\n"
       "2 beginbfchar <8140> <3000> <41> <0041> endbfchar",
       {{"\x81\x40"s, true, 0x8140, 2, "\xE3\x80\x80"}, {"\x41\x42"s, true, 0x41, 1, "A"}}},
      {"lengths from mappings alone",
       "1 beginbfchar <0102> <0043> endbfchar",
       {{"\x01\x02\x03"s, true, 0x0102, 2, "C"}, {"\x01"s, false, 0, 0, ""}}},
      {"one-byte and two-byte keys differ",
       "2 beginbfchar <41> <0061> <0041> <0062> endbfchar",
       {{"\x00\x41"s, true, 0x41, 2, "b"}, {"\x41"s, true, 0x41, 1, "a"}}},
      {"later mapping replaces earlier",
       "2 beginbfchar <01> <0041> <01> <0042> endbfchar",
       {{"\x01"s, true, 1, 1, "B"}}},
      {"codes of unequal length map nothing",
       "1 beginbfrange <01> <0002> <0041> endbfrange 1 beginbfrange <03> <03> <0043> endbfrange",
       {{"\x01"s, false, 0, 0, ""}, {"\x03"s, true, 3, 1, "C"}}},
  };
  for (const Case& c : cases) Check(parseUnicodeCMap(Wrap(c.body)), c.lookups, c.name);
}

TEST(ToUnicodeCMap, HeaderAloneMapsNothing) {
  unicodeCMap cm = parseUnicodeCMap(Wrap(""));
  EXPECT_TRUE(cm.entries.empty());
  // With no code lengths known, the fallback is 1 byte.
  EXPECT_EQ(cm.minCodeBytes(), 1);
}

TEST(ToUnicodeCMap, ShortestLengthIsTheFallbackCodeLength) {
  // Neither the usual header nor the counts before the begin operators are needed for parsing.
  unicodeCMap cm = parseUnicodeCMap(
      "begincodespacerange <0000> <FFFF> endcodespacerange beginbfchar <0001> <0041> endbfchar");
  EXPECT_EQ(cm.minCodeBytes(), 2);
  EXPECT_EQ(cm.lengths, std::vector<int>{2});
}

TEST(ToUnicodeCMap, HugeRangesAreCapped) {
  // A range over every four-byte code, and many of them: the map stays bounded.
  std::string body = "1 beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange\n";
  // Each of these ranges spans 65,536 codes, so the 64 together ask for 4,194,304 mappings.
  for (int i = 0; i < 64; ++i) body += "1 beginbfrange <00010000> <0001FFFF> <0041> endbfrange\n";
  unicodeCMap cm = parseUnicodeCMap(body);
  EXPECT_LE(cm.entries.size(), kMaxRangeTotal);
  // Code 0x41 sits near the start of the first range, so it must survive the cap, and the later
  // ranges, which start at 0x10000, cannot replace it.
  auto m = cm.lookup(std::string("\x00\x00\x00\x41", 4));
  ASSERT_TRUE(m.found);
  EXPECT_EQ(*m.text, "\xC2\x82");  // U+0041 moved on by 0x41 codes
}

}  // namespace
}  // namespace velisk::pdf
