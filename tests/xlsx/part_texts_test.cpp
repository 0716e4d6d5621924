/*
 * Runs EditPartTexts over small package parts and checks which texts it offers to the callback,
 * what XML comes back and how many texts changed. Table plays the callback: it logs each text in
 * the order offered and answers from its map. The part path decides which elements or attributes
 * hold texts, so every case pairs a path with its XML.
 */
#include "xlsx/part_texts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace velisk::xlsx {
namespace {

// Replaces whole texts from a table and records every text offered.
struct Table {
  std::map<std::string, std::string> to{};
  std::vector<std::string> seen{};
  TextEdit edit() {
    // The lambda holds a pointer to this Table, so the Table has to outlive the returned edit.
    return [this](std::string_view text) -> base::Result<std::optional<std::string>> {
      seen.emplace_back(text);
      auto it = to.find(std::string(text));
      // An empty optional means keep the text. It is still in the log, so a case can list more
      // seen texts than changes.
      if (it == to.end()) return std::optional<std::string>();
      return std::optional<std::string>(it->second);
    };
  }
};

TEST(PartTexts, EachPartOffersItsTextsAndTakesTheNewOnesEscaped) {
  struct Case {
    std::string part, xml;
    std::vector<std::string> seen;
    std::string want;
    // Counts replaced texts, not offered ones: the person part offers two, but only the display
    // name is in the map, so this is 1.
    int64_t changed;
  };
  // In the header case the doubled ampersand splits the text, so A and B are offered apart. The
  // cell value in the same sheet is not offered and stays as it was, as does the name attribute of
  // the custom property.
  const std::vector<Case> cases = {
      // Header codes never join a word; a literal "&" is written as "&&".
      {"xl/worksheets/sheet1.xml",
       "<worksheet><headerFooter><oddHeader>&amp;L&amp;\"Arial,Bold\"&amp;12Ana Ruiz&amp;K00FF00"
       "&amp;RA&amp;&amp;B</oddHeader></headerFooter><c><v>Ana Ruiz</v></c></worksheet>",
       {"Ana Ruiz", "A", "B"},
       "<worksheet><headerFooter><oddHeader>&amp;L&amp;\"Arial,Bold\"&amp;12R &amp;&amp; "
       "D&amp;K00FF00&amp;RA&amp;&amp;B</oddHeader></headerFooter><c><v>Ana Ruiz</v></c>"
       "</worksheet>",
       1},
      {"xl/comments1.xml",
       "<comments><authors><author>Ana Ruiz</author></authors><commentList><comment><text><r>"
       "<rPr><b/></rPr><t xml:space=\"preserve\">Ana Ruiz</t></r></text></comment></commentList>"
       "</comments>",
       {"Ana Ruiz", "Ana Ruiz"},
       "<comments><authors><author>R &amp; D</author></authors><commentList><comment><text><r>"
       "<rPr><b/></rPr><t xml:space=\"preserve\">R &amp; D</t></r></text></comment>"
       "</commentList></comments>",
       2},
      {"xl/threadedComments/threadedComment1.xml",
       "<ThreadedComments><threadedComment personId=\"{1}\"><text>Ana Ruiz</text>"
       "</threadedComment></ThreadedComments>",
       {"Ana Ruiz"},
       "<ThreadedComments><threadedComment personId=\"{1}\"><text>R &amp; D</text>"
       "</threadedComment></ThreadedComments>",
       1},
      {"xl/persons/person.xml",
       "<personList><person displayName='Ana Ruiz' id=\"{1}\" userId=\"ana@x.org\"/></personList>",
       {"Ana Ruiz", "ana@x.org"},
       "<personList><person displayName='R &amp; D' id=\"{1}\" userId=\"ana@x.org\"/>"
       "</personList>",
       1},
      {"docProps/custom.xml",
       "<Properties><property name=\"Ana Ruiz\"><vt:lpwstr>Ana Ruiz</vt:lpwstr></property>"
       "</Properties>",
       {"Ana Ruiz"},
       "<Properties><property name=\"Ana Ruiz\"><vt:lpwstr>R &amp; D</vt:lpwstr></property>"
       "</Properties>",
       1},
      {"xl/sharedStrings.xml",
       "<sst><si><t>Ana Ruiz</t></si></sst>",
       {},
       "<sst><si><t>Ana Ruiz</t></si></sst>",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    Table t{.to = {{"Ana Ruiz", "R & D"}}};
    // Shared strings are the negative case: nothing is offered, HasOtherTexts is false, and the
    // edit still succeeds with the XML unchanged.
    EXPECT_EQ(HasOtherTexts(c.part), !c.seen.empty());
    auto got = EditPartTexts(c.part, c.xml, t.edit());
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(t.seen, c.seen);
    EXPECT_EQ(got->xml, c.want);
    EXPECT_EQ(got->changed, c.changed);
  }
}

TEST(PartTexts, MalformedPartsFail) {
  // The attribute value below never closes its quote, and that has to give an error rather than
  // partly edited XML.
  Table t;
  auto bad = EditPartTexts("xl/persons/person.xml", "<person displayName=\"x", t.edit());
  EXPECT_FALSE(bad);
}

}  // namespace
}  // namespace velisk::xlsx
