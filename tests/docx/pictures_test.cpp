/*
 * Tests how pictures are listed from a DOCX package, with their pixel size, their largest size on
 * the page, their type and their bytes. The packages are built in memory and written to a
 * temporary folder, then read back through Extract and Count. A limit of 0 keeps the stored bytes,
 * while a positive one reduces pictures to that longest edge. Damaged pictures stay in the list,
 * marked as unreadable, and do not make the whole call fail.
 */
#include "docx/pictures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/file.h"
#include "db/temp_dir.h"
#include "docx_fixture.h"
#include "image/codec.h"

namespace velisk::docx {
namespace {

using namespace velisk::testing;

// A single flat colour is enough, since these tests compare sizes and types and not pixels.
std::string Picture(int w, int h, image::Format f = image::Format::kPNG) {
  image::Image img = image::Image::New(w, h, image::Kind::kRGB);
  for (uint8_t& b : img.pix) b = 200;
  auto bytes = image::Encode(img, f);
  EXPECT_TRUE(bytes);
  return *bytes;
}

// Sits inside a blip and points to a second picture through rId5. That one serves an effect and
// must not be listed as a picture of its own.
constexpr const char* kLayer =
    R"(<a:extLst><a:ext><a14:imgProps xmlns:a14="urn:a14"><a14:imgLayer r:embed="rId5"/></a14:imgProps></a:ext></a:extLst>)";

// One package that holds every kind of picture reference this package tells
// apart.
void WriteMixed(const std::string& path) {
  // The first picture is placed twice, at 100 × 50 and 200 × 100 points, and the larger placement
  // counts. The VML shape mixes upper case and units: 2in is 144 points. Nothing in the body uses
  // rId4 or rId6.
  const std::string body =
      Drawing("rId1", 100, 50) + Drawing("rId1", 200, 100, kLayer) +
      R"(<w:p><w:r><w:pict><v:shape style="position:absolute;WIDTH:2in;height:36pt"><v:imagedata r:id="rId2"/></v:shape></w:pict></w:r></w:p>)" +
      Drawing("rId3", 10, 10);
  const std::string rels =
      Rels(Rel("rId1", kImageRel, "media/image1.png") + Rel("rId2", kImageRel, "media/image2.gif") +
           Rel("rId3", kImageRel, "https://example.invalid/x.png", "External") +
           Rel("rId4", kImageRel, "media/image4.jpeg") + Rel("rId5", kImageRel, "media/layer.png") +
           Rel("rId6", kImageRel, "media/broken.png"));
  // Targets are relative to the folder of the part that owns them, so from word/charts this leads
  // to word/media/chart.png.
  const std::string chartRels = Rels(Rel("rId1", kImageRel, "../media/chart.png"));
  // The relationships of the header break off in the middle of a tag, which must not keep the
  // other parts from being read.
  WriteDocx(path, Body(body), rels,
            {{"word/media/image1.png", Picture(400, 200)},
             {"word/media/image2.gif", Picture(60, 30, image::Format::kGIF)},
             {"word/media/image4.jpeg", Picture(80, 40, image::Format::kJPEG)},
             {"word/media/layer.png", Picture(400, 200)},
             {"word/media/broken.png", "\x89PNG\r\n\x1a\nnot really"},
             {"word/media/chart.png", Picture(40, 20)},
             {"word/media/orphan.png", Picture(10, 10)},
             {"word/charts/chart1.xml", "<c:chartSpace xmlns:c=\"urn:c\"/>"},
             {"word/charts/_rels/chart1.xml.rels", chartRels},
             {"word/_rels/header1.xml.rels", "<Relationships><Relationship Id="}});
}

TEST(Extract, ListsUsedPicturesWithTheirLargestPlacement) {
  TempDir dir;
  const std::string path = dir.Join("mixed.docx");
  WriteMixed(path);
  auto pics = Extract(path, 0);
  ASSERT_TRUE(pics) << pics.error().message();

  // A picture without a placement gets its size from its pixels at 0.75 points each, so 80 × 40
  // pixels become 60 × 30 points.
  struct Want {
    std::string id;
    int w, h;
    double wPt, hPt;
    std::string mime;
    bool unreadable;
  };
  // Archive order; the external picture, the effect layer and the orphan
  // are not listed.
  const std::vector<Want> want = {
      {"word/media/image1.png", 400, 200, 200, 100, "image/png", false},
      {"word/media/image2.gif", 60, 30, 144, 36, "image/gif", false},
      {"word/media/image4.jpeg", 80, 40, 60, 30, "image/jpeg", false},  // placed nowhere
      {"word/media/broken.png", 0, 0, 0, 0, "image/png", true},
      {"word/media/chart.png", 40, 20, 30, 15, "image/png", false},  // only in a chart
  };
  ASSERT_EQ(pics->size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const Image& p = (*pics)[i];
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(p.ID, want[i].id);
    EXPECT_EQ(p.Width, want[i].w);
    EXPECT_EQ(p.Height, want[i].h);
    EXPECT_DOUBLE_EQ(p.WidthPt, want[i].wPt);
    EXPECT_DOUBLE_EQ(p.HeightPt, want[i].hPt);
    EXPECT_EQ(p.MIMEType, want[i].mime);
    EXPECT_EQ(p.Unreadable, want[i].unreadable);
    // With no limit even the unreadable picture keeps its bytes.
    EXPECT_FALSE(p.Data.empty());
  }
  EXPECT_EQ(Count(path), static_cast<int>(want.size()));
}

TEST(Extract, ReducesForAVisionModel) {
  TempDir dir;
  const std::string path = dir.Join("big.docx");
  WriteDocx(path, Body(Drawing("rId1", 300, 150) + Drawing("rId2", 10, 10)),
            Rels(Rel("rId1", kImageRel, "media/big.png") + Rel("rId2", kImageRel, "media/bad.png")),
            {{"word/media/big.png", Picture(3000, 1500)}, {"word/media/bad.png", "garbage"}});
  auto pics = Extract(path, 896);
  ASSERT_TRUE(pics) << pics.error().message();
  ASSERT_EQ(pics->size(), 2u);
  EXPECT_EQ((*pics)[0].MIMEType, "image/jpeg");
  auto size = image::DecodeSize((*pics)[0].Data);
  ASSERT_TRUE(size);
  // The longer edge goes from 3000 to 896, and the height follows: 1500 × 896 / 3000 = 448.
  EXPECT_EQ(size->width, 896);
  EXPECT_EQ(size->height, 448);
  EXPECT_TRUE((*pics)[1].Unreadable);
  // When reducing, an unreadable picture has neither bytes nor a type, unlike with a limit of 0.
  EXPECT_TRUE((*pics)[1].Data.empty());
  EXPECT_TRUE((*pics)[1].MIMEType.empty());
}

TEST(Extract, RefusesWhatIsNoPackageAndNeverLoadsOutsideEntities) {
  TempDir dir;
  const std::string text = dir.Join("plain.docx");
  ASSERT_TRUE(base::WriteFileAtomic(text, "just text"));
  auto r = Extract(text, 0);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("open docx: ")) << r.error().message();
  // Count has no way to report an error here and gives 0.
  EXPECT_EQ(Count(text), 0);

  // A relationships part whose target would only be a picture if the
  // external entity were fetched.
  const std::string secret = dir.Join("secret.txt");
  ASSERT_TRUE(base::WriteFileAtomic(secret, "media/leak.png"));
  const std::string rels = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" +
                           secret + "\">]>" + Rels(Rel("rId1", kImageRel, "&x;"));
  const std::string path = dir.Join("xxe.docx");
  // The package does hold the picture named in the outside file, so a list that is not empty would
  // show that the entity was fetched.
  WriteDocx(path, Body(Drawing("rId1", 10, 10)), rels, {{"word/media/leak.png", Picture(20, 20)}});
  auto pics = Extract(path, 0);
  ASSERT_TRUE(pics);
  EXPECT_TRUE(pics->empty());
}

// A small PNG whose header claims 60,000 × 60,000 pixels.
std::string PictureBomb() {
  std::string png = Picture(1, 1);
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char((v >> 16) & 255), char((v >> 8) & 255), char(v & 255)};
  };
  // The width starts at byte 16, after the signature (8), the chunk length (4) and the chunk name
  // (4), and the height follows it.
  png.replace(16, 8, be32(60000) + be32(60000));  // IHDR width and height
  // The checksum covers the chunk name and its 13 data bytes, 17 in all from byte 12, and is
  // stored at 29. Without the new value a reader could reject the file for its checksum and never
  // reach the size.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  png.replace(29, 4, be32(static_cast<uint32_t>(crc)));
  return png;
}

TEST(Extract, APictureBombIsListedUnreadableWithoutBeingInflated) {
  TempDir dir;
  const std::string path = dir.Join("bomb.docx");
  WriteDocx(path, Body(Drawing("rId1", 100, 100)), Rels(Rel("rId1", kImageRel, "media/bomb.png")),
            {{"word/media/bomb.png", PictureBomb()}});
  // Both ways through Extract must refuse it, with and without reduction.
  for (int edge : {0, 896}) {
    auto pics = Extract(path, edge);
    ASSERT_TRUE(pics) << pics.error().message();
    ASSERT_EQ(pics->size(), 1u);
    EXPECT_TRUE((*pics)[0].Unreadable);
    EXPECT_EQ((*pics)[0].Width, 0);  // the header size is refused too
  }
}

}  // namespace
}  // namespace velisk::docx
