/*
 * Tests the plan that turns decisions about pictures into changes of a DOCX package: parts to
 * replace, rename or drop, and the content types to match. Plan only reads the package; the Apply
 * helper below carries the result out through the zip writer. Renaming a picture touches several
 * places at once, so the tests compare the part names, the relationships and the type entries
 * together. One result is also opened by outside programs, which would notice a broken link
 * between them.
 */
#include "docx/plan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "db/temp_dir.h"
#include "docx_fixture.h"
#include "image/codec.h"
#include "run_tool.h"

namespace velisk::docx {
namespace {

using namespace velisk::testing;

// Varies the bytes from one to the next, so the pictures are not a flat area that would look the
// same after a redaction.
std::string Picture(int w, int h, image::Format f) {
  image::Image img = image::Image::New(w, h, image::Kind::kRGB);
  for (size_t i = 0; i < img.pix.size(); ++i) img.pix[i] = static_cast<uint8_t>(i * 7);
  return *image::Encode(img, f);
}

// Ties an SVG to the bitmap of the same blip through rId2, so both show one picture and have to be
// redacted together.
constexpr const char* kSvgBlip =
    R"(<a:extLst><a:ext uri="{96DAC541-7B7A-43D3-8B79-37D633B846F1}"><asvg:svgBlip )"
    R"(xmlns:asvg="http://schemas.microsoft.com/office/drawing/2016/SVG/main" r:embed="rId2"/>)"
    R"(</a:ext></a:extLst>)";

// JPEG has a default entry by extension, but PNG and GIF parts are named one by one. A part
// renamed to .jpeg therefore needs no entry of its own, while a new PNG name does.
constexpr const char* kTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Default Extension="jpeg" ContentType="image/jpeg"/>)"
    R"(<Default Extension="svg" ContentType="image/svg+xml"/>)"
    R"(<Default Extension="mp4" ContentType="video/mp4"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/media/image1.gif" ContentType="image/gif"/>)"
    R"(<Override PartName="/word/media/image1.png" ContentType="image/png"/>)"
    R"(<Override PartName="/word/media/broken.png" ContentType="image/png"/>)"
    R"(<Override PartName="/word/media/orphan.png" ContentType="image/png"/>)"
    R"(<Override PartName="/docProps/thumbnail.png" ContentType="image/png"/>)"
    "</Types>";

// A GIF with an SVG companion whose PNG name is taken, a JPEG, a picture
// that does not decode, a video, an orphan and a PNG thumbnail.
void WritePackage(const std::string& path) {
  const std::string body = Drawing("rId1", 100, 50, kSvgBlip) + Drawing("rId3", 20, 20) +
                           Drawing("rId4", 80, 40) + Drawing("rId5", 30, 30);
  // The GIF will have to become a PNG, and rId3 already uses the name it would get. The video has
  // a relationship but no place in the body.
  const std::string rels =
      Rels(Rel("rId1", kImageRel, "media/image1.gif") + Rel("rId2", kImageRel, "media/image1.svg") +
           Rel("rId3", kImageRel, "media/image1.png") + Rel("rId4", kImageRel, "media/photo.jpeg") +
           Rel("rId5", kImageRel, "media/broken.png") +
           Rel("rId6", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/video",
               "media/clip.mp4"));
  // The thumbnail hangs on the package root and not on the document, so it takes a change to a
  // second relationships part.
  const std::string rootRels = Rels(
      Rel("rId1",
          "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
          "word/document.xml") +
      Rel("rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail",
          "docProps/thumbnail.png"));
  // No relationship points to orphan.png, which makes it the one media part to be dropped.
  WriteZip(path, {{"[Content_Types].xml", kTypes},
                  {"_rels/.rels", rootRels},
                  {"word/document.xml", Body(body)},
                  {"word/_rels/document.xml.rels", rels},
                  {"word/media/image1.gif", Picture(60, 40, image::Format::kGIF)},
                  {"word/media/image1.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
                  {"word/media/image1.png", Picture(30, 30, image::Format::kPNG)},
                  {"word/media/photo.jpeg", Picture(80, 40, image::Format::kJPEG)},
                  {"word/media/broken.png", "not a picture"},
                  {"word/media/clip.mp4", "video bytes"},
                  {"word/media/orphan.png", Picture(10, 10, image::Format::kPNG)},
                  {"docProps/thumbnail.png", Picture(90, 120, image::Format::kPNG)}});
}

// What the document writer does with a plan, through the zip writer.
base::Status Apply(const std::string& in, const std::string& out, zip::Reader& reader,
                   const Changes& plan) {
  zip::Changes ch;
  for (const auto& [from, to] : plan.Rename) ch.Rename(from, to);
  for (const auto& [name, drop] : plan.Drop) ch.Remove(name);
  // The plan keys new bytes by the name a part has in the input, while they have to be written
  // under its new name. The bytes for image1.gif thus go to image1_1.png.
  for (const auto& [name, bytes] : plan.Replace) {
    auto it = plan.Rename.find(name);
    ch.Put(it == plan.Rename.end() ? name : it->second, bytes);
  }
  // The content types are not among the replaced parts, so they are worked out here from the
  // input's own text.
  ch.Put("[Content_Types].xml", plan.ContentTypes(*reader.Read("[Content_Types].xml")));
  return zip::WriteChanged(in, out, ch);
}

// Sets only the action and leaves the other fields at their defaults.
pdf::ImageRedaction Decision(const std::string& action) { return {.Action = action}; }

TEST(Plan, RedactsRenamesRetargetsAndDrops) {
  TempDir dir;
  const std::string path = dir.Join("in.docx");
  WritePackage(path);
  auto reader = zip::Reader::Open(path);
  ASSERT_TRUE(reader);
  // Mixes decisions that change a picture with one that does not, one for a part the package lacks
  // and one for the SVG, whose bitmap is covered as well.
  auto plan = Plan(**reader, {{"word/media/image1.gif", {Decision("cover")}},
                              {"word/media/image1.png", {Decision("none")}},
                              {"word/media/photo.jpeg", {Decision("blur")}},
                              {"word/media/broken.png", {Decision("cover")}},
                              {"word/media/unknown.png", {Decision("cover")}},
                              {"word/media/image1.svg", {Decision("cover")}}});
  ASSERT_TRUE(plan) << plan.error().message();

  // Six decisions give three hits. The one with no action and the one for the missing part do not
  // count, and the GIF and its SVG count once between them.
  EXPECT_EQ(plan->Hits, 3);
  // The name image1.png is taken, so the converted GIF gets a suffix. The thumbnail is renamed
  // too, although no decision names it.
  EXPECT_EQ(plan->Rename, (std::map<std::string, std::string>{
                              {"docProps/thumbnail.png", "docProps/thumbnail.jpeg"},
                              {"word/media/image1.gif", "word/media/image1_1.png"}}));
  // Only the PNG is listed, because the default entry for jpeg already covers the thumbnail.
  EXPECT_EQ(plan->Types,
            (std::map<std::string, std::string>{{"word/media/image1_1.png", "image/png"}}));
  EXPECT_EQ(plan->Drop, (std::map<std::string, bool>{{"word/media/orphan.png", true}}));
  std::vector<std::string> replaced;
  for (const auto& [name, bytes] : plan->Replace) replaced.push_back(name);
  // These are the names before renaming, in the sorted order of the map. Both relationships parts
  // appear because a target changed in each.
  EXPECT_EQ(replaced, (std::vector<std::string>{"_rels/.rels", "docProps/thumbnail.png",
                                                "word/_rels/document.xml.rels",
                                                "word/media/broken.png", "word/media/image1.gif",
                                                "word/media/image1.svg", "word/media/photo.jpeg"}));

  const std::string& rels = plan->Replace["word/_rels/document.xml.rels"];
  EXPECT_NE(rels.find(R"(Target="media/image1_1.png")"), std::string::npos) << rels;
  EXPECT_EQ(rels.find("image1.gif"), std::string::npos);
  // The picture that already had this name keeps its own target.
  EXPECT_NE(rels.find(R"(Target="media/image1.png")"), std::string::npos);
  EXPECT_NE(plan->Replace["_rels/.rels"].find(R"(Target="docProps/thumbnail.jpeg")"),
            std::string::npos);

  auto thumb = image::Decode(plan->Replace["docProps/thumbnail.png"]);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->format, image::Format::kJPEG);
  EXPECT_EQ(thumb->image.width, 90);
  // A pixel near the middle is almost white, so the page image is gone while its size stays.
  EXPECT_GT(thumb->image.Pixel(45, 60)[0], 250);
  auto cover = image::Decode(plan->Replace["word/media/broken.png"]);
  ASSERT_TRUE(cover);
  // Bytes that do not decode give no size to copy, so the cover falls back to 64 × 64.
  EXPECT_EQ(cover->image.width, 64);
  EXPECT_EQ(cover->image.height, 64);
  // The blurred JPEG keeps its format and so its name, while the covered GIF comes back as a PNG,
  // which is the reason for the rename.
  EXPECT_EQ(image::FormatOf(plan->Replace["word/media/photo.jpeg"]), image::Format::kJPEG);
  EXPECT_EQ(image::FormatOf(plan->Replace["word/media/image1.gif"]), image::Format::kPNG);
  EXPECT_TRUE(plan->Replace["word/media/image1.svg"].starts_with("<svg "));
  // The new SVG takes its view box from the 60 × 40 pixels of its bitmap partner, so it fills the
  // same place.
  EXPECT_NE(plan->Replace["word/media/image1.svg"].find(R"(viewBox="0 0 60 40")"),
            std::string::npos);

  const std::string types = plan->ContentTypes(kTypes);
  // An entry left for a part that no longer exists under that name would describe nothing, so
  // dropped and renamed parts lose theirs.
  for (const char* gone :
       {"/word/media/image1.gif", "/word/media/orphan.png", "/docProps/thumbnail.png"}) {
    EXPECT_EQ(types.find(gone), std::string::npos) << gone;
  }
  EXPECT_NE(
      types.find(
          R"(<Override PartName="/word/media/image1_1.png" ContentType="image/png"/></Types>)"),
      std::string::npos)
      << types;
  // A part replaced under its own name and type keeps its entry.
  EXPECT_NE(types.find(R"(<Override PartName="/word/media/broken.png")"), std::string::npos);

  // The changed copy opens in python-docx with every relationship resolved,
  // and in LibreOffice.
  const std::string out = dir.Join("out.docx");
  ASSERT_TRUE(Apply(path, out, **reader, *plan));
  // The script lists the parts that can be reached through relationships. The new name must
  // therefore be linked and not just stored, and the old one must not turn up.
  auto parts =
      RunTool("/usr/bin/python3",
              {"-c",
               "import docx,sys\n"
               "d=docx.Document(sys.argv[1])\n"
               "for p in sorted(str(p.partname) for p in d.part.package.iter_parts()): print(p)\n",
               out});
  // The first operand guards the second: without a result there is no exit code, and the message
  // comes from the error instead.
  ASSERT_TRUE(parts && parts->code == 0) << (parts ? parts->err : parts.error().message());
  EXPECT_NE(parts->out.find("/word/media/image1_1.png\n"), std::string::npos) << parts->out;
  EXPECT_NE(parts->out.find("/word/media/clip.mp4\n"), std::string::npos) << parts->out;
  EXPECT_EQ(parts->out.find("image1.gif"), std::string::npos) << parts->out;
  std::filesystem::create_directories(dir.Join("pdf"));
  auto pdf = ConvertWithLibreOffice({out}, "pdf", dir.Join("pdf"));
  ASSERT_TRUE(pdf) << pdf.error().message();
  EXPECT_TRUE(std::filesystem::exists(pdf->front()));
}

TEST(Plan, LeavesWhatNoDecisionChanges) {
  TempDir dir;
  const std::string path = dir.Join("plain.docx");
  WriteDocx(path, Body(Drawing("rId1", 10, 10)), Rels(Rel("rId1", kImageRel, "media/broken.png")),
            {{"word/media/broken.png", "not a picture"}});
  auto reader = zip::Reader::Open(path);
  ASSERT_TRUE(reader);
  // Several decisions may fall on one picture. If none of them asks for a change, the picture
  // stays as it is, even when it cannot be decoded.
  auto plan = Plan(**reader, {{"word/media/broken.png", {Decision("none"), Decision("none")}}});
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->Hits, 0);
  EXPECT_TRUE(plan->Replace.empty());
  EXPECT_TRUE(plan->Drop.empty());
  const std::string types = ContentTypes("<!-- kept -->");
  // With nothing to change the text comes back byte for byte, including the comment inside it.
  EXPECT_EQ(plan->ContentTypes(types), types);
}

// A picture whose header gives 3,000 × 1,500 pixels but does not decode
// never sizes the cover's allocation: the cover is held to 1024 pixels on
// its longer side. A missing part gets nothing.
TEST(Plan, CoversOfHugeUndecodedPicturesAreBounded) {
  TempDir dir;
  const std::string path = dir.Join("huge.docx");
  // Cut off after its header: the size is known, the pixels are not.
  const std::string png = Picture(3000, 1500, image::Format::kPNG).substr(0, 100);
  WriteDocx(
      path, Body(Drawing("rId1", 100, 50) + Drawing("rId2", 100, 50)),
      Rels(Rel("rId1", kImageRel, "media/huge.png") + Rel("rId2", kImageRel, "media/gone.png")),
      {{"word/media/huge.png", png}});
  auto reader = zip::Reader::Open(path);
  ASSERT_TRUE(reader);
  auto plan = Plan(**reader, {{"word/media/huge.png", {Decision("cover")}},
                              {"word/media/gone.png", {Decision("cover")}}});
  ASSERT_TRUE(plan) << plan.error().message();
  // The second picture has a relationship but no part behind it, so its decision counts for
  // nothing and no part is made up for it.
  EXPECT_EQ(plan->Hits, 1);
  auto cover = image::Decode(plan->Replace["word/media/huge.png"]);
  ASSERT_TRUE(cover);
  // The sides shrink together: 3000 becomes 1024, and 1500 × 1024 / 3000 = 512.
  EXPECT_EQ(cover->image.width, 1024);
  EXPECT_EQ(cover->image.height, 512);
  EXPECT_FALSE(plan->Replace.contains("word/media/gone.png"));
}

TEST(XmlEscape, WritesReferencesAndReplacesWhatXmlForbids) {
  // Tab, line feed and carriage return become references because a parser would turn them into
  // spaces inside an attribute. The control character 01 is not allowed in XML even as a
  // reference, so U+FFFD takes its place, and é passes through unchanged.
  EXPECT_EQ(xmlEscape("a&<>\"'\t\n\r\x01z\xc3\xa9"),
            "a&amp;&lt;&gt;&#34;&#39;&#x9;&#xA;&#xD;\xef\xbf\xbdz\xc3\xa9");
}

}  // namespace
}  // namespace velisk::docx
