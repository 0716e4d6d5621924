// A scanned-looking letter with a printed name, an IBAN and a face, worked
// end to end: the image-edit model is a loopback server reached through the
// real image client, and the leak checks and which-line questions are
// answered by the real OCR models reading the pictures sent.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>

#include "base/file.h"
#include "image/codec.h"
#include "image/paint.h"
#include "imagesynth/glyphs.h"
#include "imagesynth/synth.h"
#include "imagesynth/text.h"
#include "ocr/engine.h"
#include "ocr/ort_backend.h"
#include "tests/imagesynth/standins.h"

namespace velisk::imagesynth {
namespace {

using anonymize::ImageRedaction;
using anonymize::ImageRegion;

constexpr int kW = 1000, kH = 700, kEm = 26;
const std::string kName = "Johanna Berger";
const std::string kIBAN = "DE89 3704 0044 0532 0130 00";

// The drawn page with its ground truth: located regions and blurring are measured against these
// rectangles, in page pixels with exclusive right and bottom edges.
struct Letter {
  image::Image page;
  image::Rect name, iban, face;  // where they were drawn
};

// White paper with a little grain, black print, a photo-like face.
Letter MakeLetter() {
  auto font = *Font::Open(FontPath("DejaVuSans.ttf"));
  Letter l;
  l.page = image::Image::New(kW, kH, image::Kind::kRGBA);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // A fixed formula keeps the page identical on each run; the remainder adds 0 to 8, so red
      // and green stay within 244 to 252 and blue within 240 to 248.
      const uint8_t v = static_cast<uint8_t>(244 + (x * 7919 + y * 104729) % 9);
      uint8_t* p = l.page.Pixel(x, y);
      p[0] = p[1] = v, p[2] = static_cast<uint8_t>(v - 4), p[3] = 255;
    }
  }
  const image::Color ink{25, 25, 30, 255};
  // Draws one line of print and returns its box, using the width Draw reports. With kEm 26 the box
  // starts 21 rows above the baseline and ends 8 below, so the name at baseline 290 gets rows 269
  // to 297.
  auto line = [&](int x, int baseline, const std::string& text) {
    const int w = font->Draw(l.page, text, x, baseline, kEm, ink);
    return image::Rect{x, baseline - kEm * 3 / 4 - 2, x + w, baseline + kEm / 4 + 2};
  };
  line(80, 100, "Nordhafen Logistik GmbH");
  line(80, 250, "To:");
  l.name = line(80, 290, kName);
  line(80, 330, "Lindenweg 12, 10115 Berlin");
  line(80, 420, "Please transfer the amount to the account below.");
  // The label is drawn apart from the number on the same baseline, so l.iban leaves it out and a
  // test can require it to survive.
  line(80, 460, "IBAN:");
  l.iban = line(220, 460, kIBAN);
  line(80, 500, "Thank you for your order.");
  l.face = {760, 40, 900, 200};
  for (int y = l.face.y0; y < l.face.y1; ++y) {
    for (int x = l.face.x0; x < l.face.x1; ++x) {
      // The ellipse is centred on the rectangle at (830, 120) with half axes 60 and 75, leaving
      // some background inside l.face; the eyes and the grain add contrast for the variance
      // checks.
      const double dx = (x - 830) / 60.0, dy = (y - 120) / 75.0;
      uint8_t* p = l.page.Pixel(x, y);
      const bool skin = dx * dx + dy * dy < 1;
      const bool eye = (std::hypot(x - 808, y - 100) < 7) || (std::hypot(x - 852, y - 100) < 7);
      const int grain = (x * 31 + y * 17) % 23;
      p[0] = eye ? 30 : skin ? 200 + grain : 90 + grain;
      p[1] = eye ? 30 : skin ? 160 + grain : 110 + grain;
      p[2] = eye ? 40 : skin ? 130 : 140;
    }
  }
  return l;
}

// A rough region as a vision model gives it: a few pixels off.
ImageRegion Rough(image::Rect r, std::string text, std::string type) {
  // Widens the box by 6 pixels left, 8 right, 3 above and 2 below, then turns it into fractions of
  // the page. For x0 = 80 that gives X = 74 / 1000 = 0.074.
  return {.X = (r.x0 - 6) / double(kW),
          .Y = (r.y0 - 3) / double(kH),
          .W = (r.Width() + 14) / double(kW),
          .H = (r.Height() + 5) / double(kH),
          .Text = std::move(text),
          .Type = std::move(type)};
}

// Spread of brightness in r, as the mean of the squares less the square of the mean. The rectangle
// must be non-empty, because n is the divisor, and must lie inside the picture, because the loops
// do not clip it.
double Variance(const image::Image& img, image::Rect r) {
  double sum = 0, sq = 0;
  int n = 0;
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x, ++n) {
      const double v = testing::Brightness(img.Pixel(x, y));
      sum += v, sq += v * v;
    }
  }
  return sq / n - (sum / n) * (sum / n);
}

// A failed read is reported here and yields an empty string; without that report, checks that a
// text is absent would pass on it.
std::string ReadAll(const image::Image& img) {
  auto lines = ocr::Read(img);
  EXPECT_TRUE(lines) << (lines ? "" : lines.error().message());
  std::string all;
  if (lines) {
    for (const ocr::Result& r : **lines) all += r.Text + "\n";
  }
  return all;
}

// Builds the letter and sets up OCR once for the suite; the shared members are static because
// gtest creates a new fixture object for each test. Input and output pictures are written to the
// build folder, where they can be viewed.
class LetterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ocr::Configure([] { return ocr::NewORT(VELISK_ORT_LIB, VELISK_OCR_MODELS, ocr::Threads()); });
    letter_ = new Letter(MakeLetter());
    dir_ = std::string(VELISK_BINARY_DIR) + "/imagesynth-letter";
    std::filesystem::create_directories(dir_);
    ASSERT_TRUE(base::WriteFileAtomic(dir_ + "/letter.png",
                                      *image::Encode(letter_->page, image::Format::kPNG)));
  }

  std::vector<ImageRedaction> Decisions() const {
    // The order matters: the redaction test takes regions 0 and 1 to be the name and the IBAN. The
    // face has no text and spans x 750 to 910 and y 35 to 210, a little more than was drawn.
    return {{.ImageID = "image",
             .Action = "cover",
             .Regions = {Rough(letter_->name, kName, "NAME"),
                         Rough(letter_->iban, kIBAN, "IBAN"),
                         {.X = 0.75, .Y = 0.05, .W = 0.16, .H = 0.25, .Type = "FACE"}},
             .Reason = "letter"}};
  }

  static image::Image Output(const ImageRedaction& d, const std::string& name) {
    EXPECT_EQ(image::FormatOf(d.Data), image::Format::kJPEG);
    EXPECT_TRUE(base::WriteFileAtomic(dir_ + "/" + name, d.Data));
    auto dec = image::Decode(d.Data);
    return dec ? image::Convert(dec->image, image::Kind::kRGBA) : image::Image{};
  }

  static inline Letter* letter_ = nullptr;
  static inline std::string dir_;
  // Knows only the name. The IBAN has no entry, so its new value is expected from keepFormat
  // instead.
  const anonymize::Replacer replacer_ = anonymize::NewReplacer(
      {{.Type = "NAME", .Original = kName, .Replacement = "Magda Jungbluth"}});
};

// Guards the other tests: if OCR could not read the untouched page, finding no name or IBAN after
// an edit would prove nothing.
TEST_F(LetterTest, TheFixtureReadsBack) {
  const std::string read = testing::Squeeze(ReadAll(letter_->page));
  EXPECT_NE(read.find(testing::Squeeze(kName)), std::string::npos) << read;
  EXPECT_NE(read.find(testing::Squeeze(kIBAN)), std::string::npos) << read;
}

TEST_F(LetterTest, SyntheticRedrawsNameAndIBANAndBlursTheFace) {
  // The editor refers to the client, and s to the editor and the vision model, so this order of
  // declaration also destroys each user before what it uses.
  testing::PaintingEditServer server;
  auto client = provider::NewImageClient(server.URL(), "key", "edit", "Velisk-test");
  ClientEditor editor(*client);
  testing::OCRVision vision;
  const std::string png = *image::Encode(letter_->page, image::Format::kPNG);
  ImageSynth s(Engine{.editor = &editor,
                      .vision = &vision,
                      .pictures =
                          [&](const std::string&) {
                            return base::Result<std::map<std::string, std::string>>(
                                std::map<std::string, std::string>{{"image", png}});
                          }},
               "letter.png", true);
  auto out = s.apply(base::Background(), Decisions(), &replacer_, {});
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].Action, "replace");
  EXPECT_EQ(out[0].Reason, "letter");
  const image::Image got = Output(out[0], "synthetic.jpg");

  // The test calls keepFormat itself and looks for the result on the page, so it relies on the
  // same input giving the same output. The length must stay and each digit must change.
  const std::string newIBAN = keepFormat(kIBAN);
  ASSERT_EQ(newIBAN.size(), kIBAN.size());
  for (size_t i = 0; i < kIBAN.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(kIBAN[i]))) {
      EXPECT_NE(newIBAN[i], kIBAN[i]) << i;
    }
  }
  const std::string read = testing::Squeeze(ReadAll(got));
  std::printf("read after redrawing:\n%s", ReadAll(got).c_str());
  EXPECT_EQ(read.find(testing::Squeeze(kName)), std::string::npos);
  EXPECT_EQ(read.find(testing::Squeeze(kIBAN)), std::string::npos);
  EXPECT_NE(read.find("magdajungbluth"), std::string::npos) << "the name is redrawn";
  EXPECT_NE(read.find(testing::Squeeze(newIBAN)), std::string::npos) << "the IBAN is redrawn";
  EXPECT_NE(read.find("lindenweg"), std::string::npos) << "the rest stays";
  EXPECT_NE(read.find("iban:"), std::string::npos) << "the label stays";
  EXPECT_GE(server.requests, 2);
  EXPECT_GE(vision.checks, 1);
  EXPECT_GE(vision.questions, 1) << "the name has lines above and below";
  EXPECT_LT(Variance(got, letter_->face), Variance(letter_->page, letter_->face) / 4);
}

TEST_F(LetterTest, RedactionCoversWithGrey) {
  testing::PaintingEditServer server;
  auto client = provider::NewImageClient(server.URL(), "key", "edit", "Velisk-test");
  ClientEditor editor(*client);
  testing::OCRVision vision;
  const std::string png = *image::Encode(letter_->page, image::Format::kPNG);
  ImageSynth s(Engine{.editor = &editor,
                      .vision = &vision,
                      .pictures =
                          [&](const std::string&) {
                            return base::Result<std::map<std::string, std::string>>(
                                std::map<std::string, std::string>{{"image", png}});
                          }},
               "letter.png", false);
  const auto in = Decisions();
  auto out = s.apply(base::Background(), in, &replacer_, {});
  ASSERT_EQ(out[0].Action, "replace");
  const image::Image got = Output(out[0], "redaction.jpg");
  // Covering and blurring must work without the image model, although an editor is supplied.
  EXPECT_EQ(server.requests, 0);

  const std::string read = testing::Squeeze(ReadAll(got));
  EXPECT_EQ(read.find(testing::Squeeze(kName)), std::string::npos);
  // Looks for the first group alone, so a number covered only towards its end fails too.
  EXPECT_EQ(read.find("de89"), std::string::npos);
  EXPECT_NE(read.find("lindenweg"), std::string::npos);
  // The located rectangles (kept from the job) are grey 230.
  const auto located = s.locateRegions(base::Background(), "image", letter_->page, in[0].Regions);
  for (int i : {0, 1}) {
    const image::Rect r = located[i].rect;
    ASSERT_FALSE(r.Empty());
    const image::Rect drawn = i == 0 ? letter_->name : letter_->iban;
    EXPECT_LE(r.x0, drawn.x0 + 2) << "region " << i << " covers its text's start";
    EXPECT_GE(r.x1, drawn.x1 - 2) << "region " << i << " covers its text's end";
    int off = 0;
    for (int y = r.y0 + 1; y < r.y1 - 1; ++y) {
      // JPEG coding shifts values slightly and smears edges, hence the skipped one-pixel border
      // and the tolerance of 6 around 230. Fewer than a fiftieth of the area may differ, which is
      // 180 pixels for a 300 × 30 box.
      for (int x = r.x0 + 1; x < r.x1 - 1; ++x) off += std::abs(got.Pixel(x, y)[0] - 230) > 6;
    }
    EXPECT_LT(off, r.Width() * r.Height() / 50) << "region " << i;
  }
  EXPECT_LT(Variance(got, letter_->face), Variance(letter_->page, letter_->face) / 4);
}

}  // namespace
}  // namespace velisk::imagesynth
