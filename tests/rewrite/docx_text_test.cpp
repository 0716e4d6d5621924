// DOCX text and property parts: run splicing, word edges at breaks, escapes.
#include <gtest/gtest.h>

#include "rewrite/char_refs.h"
#include "rewrite/docx_text.h"
#include "rewrite_fixture.h"

namespace velisk::rewrite {
namespace {

// The text goes in as it stands, unescaped, so a case writes references such as &amp; itself. The
// w:t carries no attributes, which is why expected runs that gain xml:space are spelled out by
// hand in the tables.
std::string R(std::string_view t) { return "<w:r><w:t>" + std::string(t) + "</w:t></w:r>"; }
std::string P(std::string_view runs) { return "<w:p>" + std::string(runs) + "</w:p>"; }

// Cases are filled by position, so the order of the fields is part of every table below. A pair
// holds the original first and its replacement second.
struct Case {
  const char* name;
  std::string xml;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string want;
  // Counts changes, not changed runs: a value split over two runs is one, and a property that is
  // first replaced and then emptied is two.
  int64_t count;
};

// Each case's xml through rewrite with its pairs gives its want and count.
template <size_t N>
void Check(const Case (&cases)[N],
           base::Result<partEdit> (*rewrite)(std::string_view, const anonymize::Replacer&)) {
  for (const Case& c : cases) {
    // All cases fail on the same lines below, so the trace is what tells which one it was.
    SCOPED_TRACE(c.name);
    auto out = rewrite(c.xml, Pairs(c.pairs));
    // Must come before out is dereferenced. An ASSERT returns from Check, so a rewrite that fails
    // also skips the cases after it, while a wrong xml or count lets the loop go on.
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->xml, c.want);
    EXPECT_EQ(out->count, c.count);
  }
}

// Values are looked for in the joined text of a paragraph's runs. "An" and "a Ruiz" join to "Ana
// Ruiz", the replacement goes into the run where the match starts, and the other run loses its
// share but stays as an empty w:t. Neighbouring runs join without a gap, so "Name" and "Ana Ruiz"
// become "NameAna Ruiz", where the value no longer starts at a word edge.
TEST(DocxText, SplicesReplacementsIntoRuns) {
  const std::string bold = "<w:r><w:rPr><w:b/></w:rPr><w:t>An</w:t></w:r>";
  // Some counts and outputs need care. The nested paragraph gives 2: "Ana;" before it and "Ana"
  // inside it, but not the "Ana" after it. Around the self-closing paragraphs "Call John" and
  // "Smith rang." must not join, or "JohnSmith" would give "[C]". In the escaping case the control
  // bytes 0x01 and 0x0B vanish, and the leading blank of " met " brings in xml:space because that
  // run changed; "Dear " in the first case also ends in a blank but is untouched and gets nothing.
  const Case cases[] = {
      {"a value split over a bold and a plain run lands whole in the bold run",
       P(R("Dear ") + bold + R("a Ruiz") + R(", hello")),
       {{"Ana Ruiz", "[NAME_1]"}},
       P(R("Dear ") + "<w:r><w:rPr><w:b/></w:rPr><w:t>[NAME_1]</w:t></w:r>" + R("") + R(", hello")),
       1},
      {"a tab element between runs is a word edge",
       P(R("Name") + "<w:r><w:tab/></w:r>" + R("Ana Ruiz")),
       {{"Ana Ruiz", "X"}},
       P(R("Name") + "<w:r><w:tab/></w:r>" + R("X")),
       1},
      {"without the tab the letters join and nothing matches",
       P(R("Name") + R("Ana Ruiz")),
       {{"Ana Ruiz", "X"}},
       P(R("Name") + R("Ana Ruiz")),
       0},
      {"a line break is no blank",
       P(R("Ana") + "<w:r><w:br/></w:r>" + R("Ruiz")),
       {{"Ana Ruiz", "X"}},
       P(R("Ana") + "<w:r><w:br/></w:r>" + R("Ruiz")),
       0},
      {"edge blanks get xml:space=preserve, once",
       P(R("Ana") + "<w:r><w:tab/></w:r><w:r><w:t xml:space='preserve'>Bo</w:t></w:r>" +
         "<w:r><w:tab/></w:r><w:r><w:t xml:space=\"default\">Cy</w:t></w:r>"),
       {{"Ana", " A "}, {"Bo", "B "}, {"Cy", "\tC"}},
       P("<w:r><w:t xml:space=\"preserve\"> A </w:t></w:r><w:r><w:tab/></w:r>"
         "<w:r><w:t xml:space='preserve'>B </w:t></w:r><w:r><w:tab/></w:r>"
         "<w:r><w:t xml:space=\"preserve\">\tC</w:t></w:r>"),
       3},
      {"untouched runs keep their references; changed ones are escaped",
       P(R("O&#x2019;Neil &amp; Co") + R(" met Ana.")),
       {{"Ana", "<b>&\x01\x0B"}},
       P(R("O&#x2019;Neil &amp; Co") +
         "<w:r><w:t xml:space=\"preserve\"> met &lt;b&gt;&amp;.</w:t></w:r>"),
       1},
      {"a reference decoded in a run text is matched",
       P(R("Jos&eacute; P&#233;rez!")),
       {{"José Pérez", "[NAME_1]"}},
       P(R("[NAME_1]!")),
       1},
      {"self-closing texts, tabs, deleted text and field code are no run texts",
       P("<w:r><w:t xml:space=\"preserve\"/></w:r><w:r><w:tab/></w:r>"
         "<w:del><w:r><w:delText>Ana</w:delText></w:r></w:del>"
         "<w:r><w:instrText>Ana</w:instrText></w:r>" +
         R("Ana")),
       {{"Ana", "X"}},
       P("<w:r><w:t xml:space=\"preserve\"/></w:r><w:r><w:tab/></w:r>"
         "<w:del><w:r><w:delText>Ana</w:delText></w:r></w:del>"
         "<w:r><w:instrText>Ana</w:instrText></w:r>" +
         R("X")),
       1},
      {"a nested paragraph ends the match; the outer text after it stays",
       "<w:p>" + R("Ana;") + "<w:r><w:txbxContent>" + P(R("Ana")) + "</w:txbxContent></w:r>" +
           R("Ana") + "</w:p>",
       {{"Ana", "X"}},
       "<w:p>" + R("X;") + "<w:r><w:txbxContent>" + P(R("X")) + "</w:txbxContent></w:r>" +
           R("Ana") + "</w:p>",
       2},
      {"a self-closing paragraph with attributes is no paragraph",
       "<w:body>" + P(R("Call John")) + "<w:p w:rsidR=\"00AB12\"/>" + P(R("Smith rang.")) +
           "<w:p/>" + P(R("John")) + "</w:body>",
       {{"John", "[A]"}, {"Smith", "[B]"}, {"JohnSmith", "[C]"}},
       "<w:body>" + P(R("Call [A]")) + "<w:p w:rsidR=\"00AB12\"/>" + P(R("[B] rang.")) + "<w:p/>" +
           P(R("[A]")) + "</w:body>",
       3},
      {"paragraphs with attributes and text outside paragraphs",
       "<w:sectPr>Ana</w:sectPr><w:p w:rsidR=\"1\" w:rsidP=\"2\">" + R("Ana") + "</w:p>",
       {{"Ana", "X"}},
       "<w:sectPr>Ana</w:sectPr><w:p w:rsidR=\"1\" w:rsidP=\"2\">" + R("X") + "</w:p>",
       1},
  };
  Check(cases, rewriteDocxTextXML);
}

// Replacing and emptying are counted apart. In the second case the name in the creator is replaced
// (1), the creator is then emptied (2) and the name in the title is replaced (3). The empty pair
// lists show that the personal fields are emptied even when no value is known, while the title and
// the page count stay.
TEST(DocxText, PropertiesAreReplacedAndPersonalFieldsEmptied) {
  // The declaration and its CRLF have to come out byte for byte, since the whole xml is compared.
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  const Case cases[] = {
      {"creator and last editor emptied without a known value",
       head + "<cp:coreProperties><dc:creator>Jo Doe</dc:creator>"
              "<cp:lastModifiedBy>Jo Doe</cp:lastModifiedBy><dc:title>Plan</dc:title>"
              "</cp:coreProperties>",
       {},
       head + "<cp:coreProperties><dc:creator></dc:creator>"
              "<cp:lastModifiedBy></cp:lastModifiedBy><dc:title>Plan</dc:title>"
              "</cp:coreProperties>",
       2},
      {"a replaced creator counts twice; empty and self-closing elements do not count",
       head + "<cp:coreProperties><dc:creator>Ana Ruiz</dc:creator><dc:subject/>"
              "<cp:keywords></cp:keywords><dc:title>For Ana Ruiz &amp; Co</dc:title>"
              "</cp:coreProperties>",
       {{"Ana Ruiz", "[NAME_1]"}},
       head + "<cp:coreProperties><dc:creator></dc:creator><dc:subject/>"
              "<cp:keywords></cp:keywords><dc:title>For [NAME_1] &amp; Co</dc:title>"
              "</cp:coreProperties>",
       3},
      {"app properties",
       "<Properties><Company>Ruiz SL</Company><Manager>Bo</Manager><Pages>3</Pages></Properties>",
       {},
       "<Properties><Company></Company><Manager></Manager><Pages>3</Pages></Properties>",
       2},
  };
  Check(cases, rewriteDocxMetaXML);
}

TEST(DocxText, TextAndMetadataPartNames) {
  // The number after header or footer may be missing or have several digits.
  for (const char* n :
       {"word/document.xml", "word/footnotes.xml", "word/endnotes.xml", "word/comments.xml",
        "word/header1.xml", "word/footer.xml", "word/footer12.xml"}) {
    EXPECT_TRUE(isDocxTextPart(n)) << n;
  }
  // Each name is one step away from a good one: an ending added, a letter put in front, a letter
  // in place of the number, a capital in the folder. A match on part of the name, or one that
  // ignores case, would let some of them through.
  for (const char* n : {"word/styles.xml", "word/header1.xml.rels", "xword/header1.xml",
                        "word/headerA.xml", "Word/document.xml"}) {
    EXPECT_FALSE(isDocxTextPart(n)) << n;
  }
  EXPECT_TRUE(isDocxMetaPart("docProps/custom.xml"));
  EXPECT_FALSE(isDocxMetaPart("docProps/thumbnail.jpeg"));
}

// HTML is more lenient than XML here: some references count without their semicolon, and numbers
// that name no valid character still give one.
TEST(CharRefs, DecodeAsHTMLDoes) {
  // "&#68" and "&ampx;" decode without a semicolon of their own, the latter to "&x;". Number 0x80
  // becomes the euro sign, as in HTML, and zero, a surrogate and a number above 0x10FFFF each
  // become U+FFFD. Unknown names and references without digits stay as written. The wanted string
  // is split after \xA9 because the digit 2 would otherwise be read as part of the hex escape.
  const std::pair<const char*, const char*> cases[] = {
      {"a &amp; b &lt;&gt; &quot;&apos;", "a & b <> \"'"},
      {"&#65;&#x42;&#X43;&#68", "ABCD"},
      {"&#x80;&#0;&#xD800;&#x110000;", "\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&nbsp;&eacute;&NotNestedGreaterGreater;", "\xC2\xA0\xC3\xA9\xE2\xAA\xA2\xCC\xB8"},
      {"&ampx; &copy2 &unknown; & &#; &#x;",
       "&x; \xC2\xA9"
       "2 &unknown; & &#; &#x;"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decodeCharRefs(in), want) << in;
  // Quotes stay, as do tab, line feed and carriage return, but the other control bytes are
  // dropped. The bytes of U+FFFE and the stray 0xFF leave a single U+FFFD between them, and the
  // valid two-byte letter after them is kept.
  EXPECT_EQ(escapeXMLText("a<b>&c\"'\t\n\r\x01\x1F\xEF\xBF\xBE\xFF\xC3\xA9"),
            "a&lt;b&gt;&amp;c\"'\t\n\r\xEF\xBF\xBD\xC3\xA9");
}

}  // namespace
}  // namespace velisk::rewrite
