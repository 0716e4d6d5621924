#include "extract/extract.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <sstream>

#include "base/file.h"
#include "db/temp_dir.h"
#include "docx/docx_fixture.h"
#include "extract/docx_text.h"
#include "ocr/engine.h"
#include "run_tool.h"

namespace velisk::extract {
namespace {

using namespace velisk::testing;

constexpr const char* kPython = "/usr/bin/python3";

std::string TextRun(const std::string& run) { return "<w:r><w:t>" + run + "</w:t></w:r>"; }
std::string Para(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }

std::vector<std::string> NonEmptyLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// Little-endian fields of a zip header.
void Put16(std::string& out, uint16_t v) { out.append({char(v & 0xff), char(v >> 8)}); }
void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xffff));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

// A zip holding one deflated entry of `mebibytes` MiB of zeros that declares
// `declared` bytes. Each MiB is deflated with a full flush, which makes its
// blocks stand alone: the same bytes repeated make the whole run cheaply.
std::string ZeroBomb(const std::string& name, uint32_t mebibytes, uint32_t declared) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  const std::string zeros(1 << 20, '\0');
  auto deflateOnce = [&](int flush, bool input) {
    std::string out(1 << 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = input ? static_cast<uInt>(zeros.size()) : 0;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    EXPECT_EQ(z.avail_in, 0u);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  const std::string first = deflateOnce(Z_FULL_FLUSH, true);
  const std::string next = deflateOnce(Z_FULL_FLUSH, true);
  EXPECT_EQ(deflateOnce(Z_FULL_FLUSH, true), next);  // the repeat is exact
  std::string data = first;
  for (uint32_t i = 1; i < mebibytes; ++i) data += next;
  data += deflateOnce(Z_FINISH, false);
  deflateEnd(&z);

  auto header = [&](uint32_t signature, bool central) {
    std::string h;
    Put32(h, signature);
    if (central) Put16(h, 20);
    for (uint16_t v : {20, 0, 8, 0, 0}) Put16(h, v);  // version, flags, method, time, date
    Put32(h, 0);                                      // CRC: never reached
    Put32(h, static_cast<uint32_t>(data.size()));
    Put32(h, declared);
    Put16(h, static_cast<uint16_t>(name.size()));
    Put16(h, 0);
    if (central) {
      for (uint16_t v : {0, 0, 0}) Put16(h, v);  // comment, disk, internal attributes
      Put32(h, 0);                               // external attributes
      Put32(h, 0);                               // offset of the local header
    }
    return h + name;
  };
  std::string zip = header(0x04034b50, false) + data;
  const std::string central = header(0x02014b50, true);
  const uint32_t at = static_cast<uint32_t>(zip.size());
  zip += central;
  Put32(zip, 0x06054b50);
  for (uint16_t v : {0, 0, 1, 1}) Put16(zip, v);
  Put32(zip, static_cast<uint32_t>(central.size()));
  Put32(zip, at);
  Put16(zip, 0);
  return zip;
}

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override { ocr::Configure(nullptr); }
  std::string Write(const std::string& name, const std::string& data) {
    const std::string path = dir_.Join(name);
    EXPECT_TRUE(base::WriteFileAtomic(path, data));
    return path;
  }
  TempDir dir_;
};

TEST_F(ExtractTest, DocxBodyTextLaysOutParagraphsAndTables) {
  const std::string body =
      "<w:tbl><w:tr><w:tc>" + Para(TextRun("Name")) + "</w:tc><w:tc>" + Para(TextRun("Maria")) +
      "</w:tc></w:tr></w:tbl>" +
      Para(TextRun("Dear") + "<w:r><w:tab/></w:r>" + TextRun("Sir &amp; Madam")) + "<w:p/>" +
      Para("<w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>" +
           std::string("<w:r><w:t>by card</w:t><w:br/><w:t>4111</w:t></w:r>")) +
      Para("<w:del><w:r><w:delText>gone</w:delText></w:r></w:del>" + TextRun("kept")) +
      Para("<w:r><w:instrText>PAGE</w:instrText></w:r>" + TextRun("  spaced  "));
  const std::string path = dir_.Join("LETTER.DOCX");
  WriteDocx(path, Body(body));
  const std::string want = "Name\nMaria\n\nDear\tSir & Madam\n\nby card\n4111\nkept\n  spaced";
  EXPECT_EQ(*TextLayer(path), want);
  EXPECT_EQ(*FromFile(path), want);  // OCR is off: the text layer alone
}

TEST_F(ExtractTest, DocxErrorsNameWhatWasWrong) {
  struct Case {
    std::string name;
    Parts parts;  // empty: not a zip at all
    std::string prefix;
  };
  const std::string secret = Write("secret.txt", "root-secret");
  const std::vector<Case> cases = {
      {"not a zip", {}, "open docx: "},
      {"no body", {{"word/other.xml", "<a/>"}}, "docx missing word/document.xml"},
      {"body under another case",
       {{"Word/Document.xml", Body("")}},
       "docx missing word/document.xml"},
      {"mismatched tags",
       {{"word/document.xml", "<w:document><w:body></w:document>"}},
       "parse docx xml: "},
      {"unclosed", {{"word/document.xml", "<w:document><w:body>"}}, "parse docx xml: "},
      {"empty", {{"word/document.xml", ""}}, "parse docx xml: "},
      {"entity from outside",
       {{"word/document.xml", "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"file://" +
                                  secret + "\">]>" + Body(Para(TextRun("&x;")))}},
       "parse docx xml: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Join("bad.docx");
    if (c.parts.empty()) {
      Write("bad.docx", "plain text");
    } else {
      WriteZip(path, c.parts);
    }
    auto text = FromFile(path);
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().message().starts_with(c.prefix)) << text.error().message();
    EXPECT_EQ(text.error().message().find("root-secret"), std::string::npos);
  }
}

// 2 GiB of zeros deflated into the body of a DOCX, the size declared or
// hidden: refused with the limit it broke, without inflating the run.
TEST_F(ExtractTest, ZipBombPosingAsADocxIsRefused) {
  struct Case {
    const char* what;
    uint32_t declared;
    std::string error;
  } cases[] = {
      {"declared", 2048u << 20,
       "open docx: read word/document.xml: entry of 2147483648 bytes is over the limit of "
       "536870912 bytes"},
      {"hidden", 4096, "open docx: read word/document.xml: inflated data is longer than declared"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("bomb.docx", ZeroBomb("word/document.xml", 2048, c.declared));
    auto text = FromFile(path);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message(), c.error);
  }
}

TEST_F(ExtractTest, PageCountsAreReportedOnceWhenKnown) {
  const std::string big(2 << 20, ' ');
  struct Case {
    std::string name;
    Parts app;
    std::vector<int> want;
  };
  const std::vector<Case> cases = {
      {"app properties",
       {{"docProps/app.xml", "<Properties><Pages>12</Pages></Properties>"}},
       {12}},
      {"no Pages element", {{"docProps/app.xml", "<Properties/>"}}, {}},
      {"no app properties", {}, {}},
      {"too large", {{"docProps/app.xml", "<Pages>3</Pages>" + big}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Join("p.docx");
    WriteDocx(path, Body(Para(TextRun("x"))), "", c.app);
    std::vector<int> got;
    auto text = FromFileWith(base::Background(), path, nullptr, [&](int n) { got.push_back(n); });
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, "x");
    EXPECT_EQ(got, c.want);
  }
  std::vector<int> got;
  const std::string png = Write("p.PNG", "not even a picture");
  EXPECT_EQ(*FromFileWith(base::Background(), png, nullptr, [&](int n) { got.push_back(n); }), "");
  EXPECT_EQ(got, std::vector<int>{1});
}

TEST_F(ExtractTest, TextLayersByFormat) {
  const std::string dump =
      "CREATE TABLE people (name VARCHAR(20), city VARCHAR(20));\n"
      "INSERT INTO people VALUES ('Maria Schneider','Berlin');\n";
  struct Case {
    std::string name, data;
    bool ok;
    std::string want;  // the whole text, or a part of it when raw is false
    bool raw;
  };
  const std::vector<Case> cases = {
      {"a.csv", "name,city\n\"Maria, S.\",Berlin\n", true, "name,city\n\"Maria, S.\",Berlin\n",
       true},
      {"a.TSV", "name\tcity\nMaria\tBerlin\n", true, "name\tcity\nMaria\tBerlin\n", true},
      {"a.txt", std::string("raw \xff bytes", 11), true, std::string("raw \xff bytes", 11), true},
      {"a.md", "# Title\n", true, "# Title\n", true},
      {"bad.sql", "this is no dump", true, "this is no dump", true},
      {"good.sql", dump, true, "Maria Schneider", false},
      {"bad.xlsx", "no workbook", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.data);
    auto text = TextLayer(path);
    ASSERT_EQ(text.has_value(), c.ok) << (text ? *text : text.error().message());
    if (!c.ok) continue;
    if (c.raw) {
      EXPECT_EQ(*text, c.want);
    } else {
      EXPECT_NE(*text, c.data);
      EXPECT_NE(text->find(c.want), std::string::npos) << *text;
    }
    EXPECT_EQ(*FromFile(path), *text);
  }
  EXPECT_FALSE(FromFile(dir_.Join("missing.txt")));
}

TEST_F(ExtractTest, XlsxWrittenByOpenpyxl) {
  const std::string path = dir_.Join("book.xlsx");
  auto r = RunTool(kPython, {"-c",
                             "import openpyxl,sys\n"
                             "from openpyxl.comments import Comment\n"
                             "wb=openpyxl.Workbook(); ws=wb.active; ws.title='Staff'\n"
                             "ws.append(['name','city']); ws.append(['Maria Schneider','Berlin'])\n"
                             "ws['B2'].comment=Comment('ask Jan Kowalski','Eva Lindqvist')\n"
                             "ws.oddHeader.center.text='For Olaf Brandt'\n"
                             "ws.oddFooter.right.text='olaf@example.org'\n"
                             "wb.create_sheet('Petra Novak')\n"
                             "wb.properties.title='Staff of Ida Berg'\n"
                             "wb.save(sys.argv[1])\n",
                             path});
  ASSERT_TRUE(r && r->code == 0) << (r ? r->err : r.error().message());
  auto text = FromFile(path);
  ASSERT_TRUE(text) << text.error().message();
  // The cells, then what the workbook holds outside them.
  for (const char* want :
       {"Maria Schneider", "Berlin", "ask Jan Kowalski", "Eva Lindqvist", "For Olaf Brandt",
        "olaf@example.org", "Petra Novak", "Staff of Ida Berg"}) {
    EXPECT_NE(text->find(want), std::string::npos) << want << " in " << *text;
  }
  EXPECT_LT(text->find("Berlin"), text->find("ask Jan Kowalski"));
  EXPECT_EQ(text->find("&C"), std::string::npos) << *text;  // header codes are no text
}

// Every text part of a DOCX and the people named by comments, revisions and
// the people part; a byte-order mark on any part.
TEST_F(ExtractTest, DocxReadsEveryTextPartAndItsPeople) {
  const std::string kBOM = "\xEF\xBB\xBF";
  auto part = [](const std::string& root, const std::string& inner) {
    return "<w:" + root + std::string(kNamespaces) + ">" + inner + "</w:" + root + ">";
  };
  const Parts parts = {
      {"word/document.xml",
       kBOM +
           Body(Para(TextRun("Body text")) +
                Para("<w:ins w:id=\"1\" w:author=\"Rita Moreau\" w:date=\"2024-01-01T00:00:00Z\">" +
                     TextRun("inserted") + "</w:ins>"))},
      {"word/header1.xml", kBOM + part("hdr", Para(TextRun("Header of Lea Stein")))},
      {"word/footer1.xml", part("ftr", Para(TextRun("lea@example.org")))},
      {"word/footnotes.xml",
       part("footnotes",
            "<w:footnote w:id=\"1\">" + Para(TextRun("Note by Tom Weiss")) + "</w:footnote>")},
      {"word/comments.xml",
       part("comments", "<w:comment w:id=\"0\" w:author=\"Ines Vidal\" w:initials=\"IV\">" +
                            Para(TextRun("call Mrs Berger back")) + "</w:comment>")},
      {"word/people.xml",
       "<w15:people xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\">"
       "<w15:person w15:author=\"Ines Vidal\"><w15:presenceInfo w15:providerId=\"None\" "
       "w15:userId=\"ines.vidal@example.org\"/></w15:person></w15:people>"},
      {"word/styles.xml", part("styles", Para(TextRun("not a text part")))},
  };
  const std::string path = dir_.Join("parts.docx");
  WriteZip(path, parts);
  auto text = FromFile(path);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text,
            "Body text\ninserted\n\nHeader of Lea Stein\n\nlea@example.org\n\nNote by Tom Weiss"
            "\n\ncall Mrs Berger back\nRita Moreau\nInes Vidal\nIV\nines.vidal@example.org");

  // Text only outside the body is still text; a broken header names its part.
  WriteZip(path, {{"word/document.xml", kBOM + Body("<w:p/>")},
                  {"word/header2.xml", part("hdr", Para(TextRun("Only here")))}});
  EXPECT_EQ(*FromFile(path), "Only here");
  WriteZip(path, {{"word/document.xml", Body("")}, {"word/footer3.xml", "<w:ftr><w:p>"}});
  auto bad = FromFile(path);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("parse docx xml: word/footer3.xml: "))
      << bad.error().message();
}

// A DOCX written by python-docx; its paragraphs as python-docx reads them,
// and the same file written again by LibreOffice and turned into a PDF.
TEST_F(ExtractTest, AgreesWithIndependentReaders) {
  const std::string path = dir_.Join("real.docx");
  auto made = RunTool(kPython, {"-c",
                                "import docx,sys\n"
                                "d=docx.Document()\n"
                                "d.add_heading('Rental agreement',1)\n"
                                "d.add_paragraph('Tenant: Maria Schneider, Lindenstrasse 12')\n"
                                "t=d.add_table(rows=2,cols=2)\n"
                                "t.cell(0,0).text='IBAN'; t.cell(0,1).text='DE89 3704 0044'\n"
                                "t.cell(1,0).text='Phone'; t.cell(1,1).text='+49 30 1234567'\n"
                                "d.add_paragraph('Signed in Hamburg')\n"
                                "d.save(sys.argv[1])\n",
                                path});
  ASSERT_TRUE(made && made->code == 0) << (made ? made->err : made.error().message());
  auto text = FromFile(path);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(NonEmptyLines(*text),
            (std::vector<std::string>{
                "Rental agreement", "Tenant: Maria Schneider, Lindenstrasse 12", "IBAN",
                "DE89 3704 0044", "Phone", "+49 30 1234567", "Signed in Hamburg"}));
  auto paras = RunTool(kPython, {"-c",
                                 "import docx,sys\n"
                                 "for p in docx.Document(sys.argv[1]).paragraphs:\n"
                                 "  print(p.text)\n",
                                 path});
  ASSERT_TRUE(paras && paras->code == 0);
  const std::vector<std::string> ours = NonEmptyLines(*text);
  size_t at = 0;  // python-docx's body paragraphs appear in our lines in order
  for (const std::string& p : NonEmptyLines(paras->out)) {
    while (at < ours.size() && ours[at] != p) ++at;
    EXPECT_LT(at, ours.size()) << "missing paragraph " << p;
  }

  std::filesystem::create_directories(dir_.Join("lo"));
  auto again = ConvertWithLibreOffice({path}, "docx", dir_.Join("lo"));
  ASSERT_TRUE(again) << again.error().message();
  auto loText = FromFile(again->front());
  ASSERT_TRUE(loText) << loText.error().message();
  EXPECT_EQ(NonEmptyLines(*loText), ours);

  auto pdf = ConvertWithLibreOffice({path}, "pdf", dir_.path().string());
  ASSERT_TRUE(pdf) << pdf.error().message();
  auto plain = RunTool("pdftotext", {pdf->front(), "-"});
  ASSERT_TRUE(plain && plain->code == 0);
  std::vector<int> pages;
  auto pdfText =
      FromFileWith(base::Background(), pdf->front(), nullptr, [&](int n) { pages.push_back(n); });
  ASSERT_TRUE(pdfText) << pdfText.error().message();
  EXPECT_EQ(pages, std::vector<int>{1});
  for (const std::string& line : ours) {
    std::istringstream words(line);
    for (std::string w; words >> w;) {
      EXPECT_NE(plain->out.find(w), std::string::npos) << w;
      EXPECT_NE(pdfText->find(w), std::string::npos) << w;
    }
  }
}

}  // namespace
}  // namespace velisk::extract
