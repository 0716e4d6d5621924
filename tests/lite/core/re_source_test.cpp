/*
 * Tests the reader of regular expression source piece by piece: escapes, then bracketed classes,
 * then repeat counts. Escapes are held against RE2 itself, by matching the character read with the
 * expression it came from, while classes and counts are held against written-out answers. Each
 * test also looks at where the reader stands afterwards, since whatever reads on continues from
 * there.
 */
#include "lite/core/re_source.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <string>
#include <vector>

namespace velisk::lite {
namespace {

// The size of the code point picks one to four bytes, the lead byte taking the top bits and each
// later byte six more: 0x212A gives E2 84 AA. Surrogates and values above 0x10FFFF are not checked
// for.
std::string Utf8(uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// An escape read as a character stands for the one RE2 matches, and is read
// whole; the ones not read here come back unknown.
TEST(ReSource, EscapesStandForWhatRE2Matches) {
  const std::vector<std::string> chars = {
      R"(\n)",         R"(\t)", R"(\v)", R"(\a)", R"(\x41)", R"(\x{212A})", R"(\x{0000000041})",
      R"(\x{10FFFF})", R"(\ )", R"(\_)", R"(\~)", R"(\.)",   R"(\-)",       "\\\t"};
  for (const std::string& source : chars) {
    // Reading starts at index 1, past the backslash, so for a lone backslash nothing is left to
    // read.
    ReSource r{source, 1};
    const ReToken t = readEscape(r);
    ASSERT_EQ(t.kind, ReToken::Chars) << source;
    EXPECT_TRUE(r.done()) << source;
    const RE2 re(source);
    ASSERT_TRUE(re.ok()) << source;
    EXPECT_TRUE(RE2::FullMatch(Utf8(t.lo), re)) << source;
  }
  // Unknown does not mean invalid: RE2 accepts \C, for one.
  for (const std::string source : {R"(\x{110000})", R"(\x{})", R"(\xG1)", R"(\x4)", R"(\1)",
                                   R"(\0)", R"(\C)", R"(\Q)", R"(\p{L)", R"(\p)", "\\"}) {
    ReSource r{source, 1};
    EXPECT_EQ(readEscape(r).kind, ReToken::Unknown) << source;
  }
  // The capital P and the caret each negate, so together they cancel out. The x must stay unread.
  ReSource unicode{R"(\P{^Greek}x)", 1};
  const ReToken t = readEscape(unicode);
  EXPECT_EQ(t.kind, ReToken::Unicode);
  EXPECT_EQ(t.name, "Greek");
  EXPECT_FALSE(t.negated);
  EXPECT_EQ(unicode.peek(), 'x');
}

// A class's members in order, as "lo-hi", "\letter" or "p{name}"; "unknown"
// when the class is not read here.
std::string Members(std::string_view source) {
  ReSource r{source, 1};
  std::string out;
  const ReClass c = readClass(r, [&out](const ReToken& m) {
    if (m.kind == ReToken::Chars) out += std::to_string(m.lo) + "-" + std::to_string(m.hi) + " ";
    if (m.kind == ReToken::Perl) out += std::string("\\") + m.letter + " ";
    if (m.kind == ReToken::Unicode) out += (m.negated ? "P{" : "p{") + std::string(m.name) + "} ";
  });
  // Members may already have been collected by now; an unknown class discards them.
  if (c == ReClass::Unknown) return "unknown";
  if (!r.done()) out += "then " + std::string(source.substr(r.i));
  return c == ReClass::Negated ? "^ " + out : out;
}

TEST(ReSource, ReadsClassesAndCounts) {
  // A ] right after the opening bracket is a member, 93, and does not close the class.
  EXPECT_EQ(Members(R"([]a-c\d\p{^L}]x)"), "93-93 97-99 \\d P{L} then x");
  EXPECT_EQ(Members(R"([^]])"), "^ 93-93 ");
  EXPECT_EQ(Members(R"([a-])"), "97-97 45-45 ");
  EXPECT_EQ(Members(R"([é-\x{100}])"), "233-256 ");
  // The escaped hyphen is the low end of a range here, 45 to 47.
  EXPECT_EQ(Members(R"([\--/\x41-\x{5A}])"), "45-47 65-90 ");
  for (const char* unknown :
       {R"([[:alpha:]])", R"([z-a])", R"([\x{100}-é])", R"([a-\d])", R"([\b])", R"([ab)"})
    EXPECT_EQ(Members(unknown), "unknown") << unknown;

  struct Count {
    std::string source;
    std::optional<uint32_t> least;
    size_t after;  // where the reader stands then
  };
  for (const Count& c : std::vector<Count>{{"{2}x", 2, 3},
                                           {"{0,3}", 0, 5},
                                           {"{12,}", 12, 5},
                                           {"{,2}", std::nullopt, 0},
                                           {"{2", std::nullopt, 0},
                                           {"{2,x}", std::nullopt, 0},
                                           {"{x}", std::nullopt, 0}}) {
    ReSource r{c.source};
    EXPECT_EQ(readCount(r), c.least) << c.source;
    // A refused count leaves the reader at the brace, index 0, so it can still be read as a plain
    // character.
    EXPECT_EQ(r.i, c.after) << c.source;
  }
}

}  // namespace
}  // namespace velisk::lite
