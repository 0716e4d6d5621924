/*
 * Feeds content streams to the tokenizer as plain strings and checks the tokens, their byte
 * offsets and the decoding of strings and numbers. Show and Tokens flatten tokens, arrays
 * included, into short strings, so a whole stream compares as one list. The later tests call
 * skipDict, the two string decoders and parseFloat directly. Much of the input is damaged or cut
 * short, and the tables fix what still comes out of it.
 */
#include "pdf/tokenizer.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisk::pdf {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A token as "kind:val", strings as "lit:<content>" / "hex:<content>",
// arrays as "arr[<children>]", so a whole stream reads as one list.
std::string Show(std::string_view data, const token& t) {
  switch (t.kind) {
    case tokenKind::number:
      return "num:" + t.val;
    case tokenKind::name:
      return "name:" + t.val;
    case tokenKind::op:
      return "op:" + t.val;
    case tokenKind::literalString:
      // Strings are shown as their source range with escapes undecoded, so the wanted text for
      // (a\)b) keeps its backslash.
      return "lit:" + std::string(data.substr(t.contentStart, t.contentEnd - t.contentStart));
    case tokenKind::hexString:
      return "hex:" + std::string(data.substr(t.contentStart, t.contentEnd - t.contentStart));
    // Children are shown by recursion and joined with one space: [1 [2]] reads as arr[num:1
    // arr[num:2]].
    case tokenKind::array: {
      std::string s = "arr[";
      for (size_t i = 0; i < t.children.size(); ++i)
        s += (i ? " " : "") + Show(data, t.children[i]);
      return s + "]";
    }
  }
  return "?";
}

std::vector<std::string> Tokens(std::string_view data) {
  std::vector<std::string> out;
  // Show needs the same data the tokens came from, because their offsets index into it.
  for (const token& t : tokenize(data)) out.push_back(Show(data, t));
  return out;
}

TEST(Tokenize, StreamsReadAsTheirTokens) {
  struct Case {
    std::string data;
    std::vector<std::string> want;
  };
  // Image data between ID and EI gives no token, nor does the closing EI, and a top-level
  // dictionary is skipped whole. A lone sign or dot is an operator, while 1.2.3 stays one number.
  // The image literal is split after \x02 because the escape would otherwise take the E that
  // follows as another hex digit.
  const std::vector<Case> cases = {
      {"(a(b)c) Tj", {"lit:a(b)c", "op:Tj"}},
      {"(a\\)b) Tj", {"lit:a\\)b", "op:Tj"}},
      {std::string("BI /W 4 /H 4 /BPC 8 ID ") + "\x01"
                                                "xEI"
                                                "\x02"
                                                "EIx EI Q",
       {"op:BI", "name:W", "num:4", "name:H", "num:4", "name:BPC", "num:8", "op:ID", "op:Q"}},
      {"/Span << /ActualText (x) /K [1] >> BDC", {"name:Span", "op:BDC"}},
      {"- . -.5 +3 1.2.3", {"op:-", "op:.", "num:-.5", "num:+3", "num:1.2.3"}},
      {"[(a) -120 <4142>] TJ", {"arr[lit:a num:-120 hex:4142]", "op:TJ"}},
      {"% comment (x) Tj\n/F1 12 Tf", {"name:F1", "num:12", "op:Tf"}},
      {"(unterminated Tj ET", {"lit:unterminated Tj E"}},
      {"<41 42", {"hex:41 42"}},
      {"1 0 0 RG} { ) ] >", {"num:1", "num:0", "num:0", "op:RG}", "op:{", "op:)", "op:]", "op:>"}},
      {"x <", {"op:x", "op:<"}},
      {"[/A [1 2] << /K 3 >>]", {"arr[name:A arr[num:1 num:2] op:< hex: /K 3  op:>]"}},
      {"'  \" T*", {"op:'", "op:\"", "op:T*"}},
  };
  for (const Case& c : cases) EXPECT_THAT(Tokens(c.data), ElementsAreArray(c.want)) << c.data;
}

TEST(Tokenize, OffsetsCoverEachTokenExactly) {
  const std::string data = "BT /F1 12 Tf [(Ab) -5 <4344>] TJ ET";
  std::vector<token> toks = tokenize(data);
  ASSERT_EQ(toks.size(), 7u);
  // BT, F1, 12 and Tf come first, so the array is token 4; what it holds is counted as its
  // children, not in the total of 7.
  const token& arr = toks[4];
  // start and end include the delimiters; contentStart and contentEnd lie inside them.
  EXPECT_EQ(data.substr(arr.start, arr.end - arr.start), "[(Ab) -5 <4344>]");
  const token& lit = arr.children[0];
  EXPECT_EQ(data[lit.start], '(');
  EXPECT_EQ(data.substr(lit.start, lit.end - lit.start), "(Ab)");
  EXPECT_EQ(data.substr(lit.contentStart, lit.contentEnd - lit.contentStart), "Ab");
  const token& hex = arr.children[2];
  EXPECT_EQ(data.substr(hex.start, hex.end - hex.start), "<4344>");
  // The value of a name drops the slash, but its range keeps it.
  EXPECT_EQ(toks[1].val, "F1");
  EXPECT_EQ(data.substr(toks[1].start, toks[1].end - toks[1].start), "/F1");
}

TEST(Tokenize, InlineImageEndsOnlyAtADelimitedEI) {
  // "EI" glued to data on either side is image data; tokenizing resumes after
  // the first free-standing one.
  const std::string data = "BI /W 1 ID aEI EIb\nEI (x) Tj";
  EXPECT_THAT(Tokens(data), ElementsAre("op:BI", "name:W", "num:1", "op:ID", "lit:x", "op:Tj"));
  // Without any EI the image runs to the end of the data.
  EXPECT_THAT(Tokens("BI ID xx"), ElementsAre("op:BI", "op:ID"));
}

TEST(Tokenize, DeepNestingNeedsNeitherStackNorMemory) {
  // A million "[" is one array token to the end of the data; the levels past
  // the cap keep no children.
  const std::string deep(1'000'000, '[');
  std::vector<token> toks = tokenize(deep);
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_EQ(toks[0].end, deep.size());
  size_t depth = 1;
  // Follows the first child down. The outermost array counts as 1 before the loop starts, so the
  // total is the cap plus one.
  for (const token* t = &toks[0]; !t->children.empty(); t = &t->children[0]) ++depth;
  EXPECT_EQ(depth, static_cast<size_t>(kMaxArrayDepth) + 1);

  // Closed deep arrays end where they end, strings inside them included.
  std::string closed = std::string(100, '[') + "(])" + std::string(100, ']') + " TJ";
  std::vector<token> t2 = tokenize(closed);
  ASSERT_EQ(t2.size(), 2u);
  // The array ends where " TJ" begins, 3 bytes before the end.
  EXPECT_EQ(t2[0].end, closed.size() - 3);
  EXPECT_EQ(t2[1].val, "TJ");
}

TEST(Tokenize, DictionariesNestAndHoldStrings) {
  // The >> inside the string must not end the inner dictionary, and the > of <00> must not end the
  // outer one.
  EXPECT_THAT(Tokens("<< /A << /B (>>) >> /C <00> >> Q"), ElementsAre("op:Q"));
  // An unclosed dictionary, here with an unclosed string in it, is skipped to the end of its 8
  // bytes.
  EXPECT_EQ(skipDict("<< /A (x", 0), 8u);
}

// pos holds the source offset of each decoded byte plus one last entry for the end of the source,
// so it is one longer than bytes.
struct Decoded {
  std::string bytes;
  std::vector<size_t> pos;
};

TEST(StringContent, LiteralEscapesKeepTheirSourceOffsets) {
  // In a\)b the bracket comes from offset 1 and b from 3, and the source ends at 4. An octal
  // escape takes at most three digits, so \1012 is A and then 2, and \777 keeps its low eight
  // bits, 0xFF. An escaped line end yields no byte, and an unknown escape such as \q just loses
  // its backslash.
  const std::vector<std::pair<std::string, Decoded>> cases = {
      {"a\\)b", {"a)b", {0, 1, 3, 4}}},
      {"\\101\\1012", {"AA2", {0, 4, 8, 9}}},
      {"\\0053", {std::string("\x05", 1) + "3", {0, 4, 5}}},
      {"a\\\nb", {"ab", {0, 3, 4}}},
      {"a\\\r\nb", {"ab", {0, 4, 5}}},
      {"A\\050B", {"A(B", {0, 1, 5, 6}}},
      {"\\n\\t\\q\\\\", {"\n\tq\\", {0, 2, 4, 6, 8}}},
      {"\\777x", {"\xFFx", {0, 4, 5}}},
      {"x\\", {"x\\", {0, 1, 2}}},
      {"a\r\nb", {"a\r\nb", {0, 1, 2, 3, 4}}},
  };
  for (const auto& [raw, want] : cases) {
    decodedString d = unescapeLiteralWithPos(raw);
    EXPECT_EQ(d.bytes, want.bytes) << raw;
    EXPECT_THAT(d.pos, ElementsAreArray(want.pos)) << raw;
  }
}

TEST(StringContent, HexDigitsPairUpAndIgnoreTheRest) {
  // Characters that are not hex digits are passed over: 4g8x is the single byte 48. A digit left
  // without a partner is the high half, so 486 ends in 0x60 taken from offset 2.
  const std::vector<std::pair<std::string, Decoded>> cases = {
      {"48 65", {"\x48\x65", {0, 3, 5}}},
      {"486", {"\x48\x60", {0, 2, 3}}},
      {"4g8x", {"\x48", {0, 4}}},
      {"", {"", {0}}},
  };
  for (const auto& [raw, want] : cases) {
    decodedString d = decodeHexBytesWithPos(raw);
    EXPECT_EQ(d.bytes, want.bytes) << raw;
    EXPECT_THAT(d.pos, ElementsAreArray(want.pos)) << raw;
  }
}

TEST(ParseFloat, ReadsTheLeadingDecimal) {
  // Reading stops at the first character that cannot continue a plain decimal: 1.2.3 gives 1.2,
  // and 1e5 gives 1 because exponents are not read. Text without leading digits gives 0, and 400
  // nines give 1e308 instead of infinity.
  const std::vector<std::pair<std::string, double>> cases = {
      {"12", 12},
      {"-.5", -0.5},
      {"+3.25", 3.25},
      {"5.", 5},
      {"1.2.3", 1.2},
      {"1e5", 1},
      {"", 0},
      {"-", 0},
      {".", 0},
      {"abc", 0},
      {"+-1", 0},
      {"inf", 0},
      {"007", 7},
      {"-0", 0},
      {std::string(400, '9'), 1e308},
      {"0." + std::string(400, '0') + "1", 0},
  };
  // This comparison treats 0 and -0 as equal, so the sign of a zero result is not checked.
  for (const auto& [text, want] : cases) EXPECT_DOUBLE_EQ(parseFloat(text), want) << text;
}

}  // namespace
}  // namespace velisk::pdf
