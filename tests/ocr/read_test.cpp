// The whole road with the real models: a letter rendered by ImageMagick with
// a Debian font is read back with its words and boxes, through the engine
// and through "velisk ocr".
#include <gtest/gtest.h>

#include <algorithm>

#include <zlib.h>

#include "base/file.h"
#include "base/json.h"
#include "base/utf8.h"
#include "image/codec.h"
#include "image/tool.h"
#include "ocr/engine.h"
#include "ocr/ort_backend.h"

namespace velisk::ocr {
namespace {

using velisk::testing::RunTool;
using velisk::testing::TempDir;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Expected {
  std::string text;
  std::string annotate;  // ImageMagick's -annotate geometry
};

// A letter at 150 dpi: name, address, date, an IBAN, a line turned by half
// and a line running downwards.
const std::vector<Expected> kLetter = {
    {"Maria Schneider", "+120+160"},
    {"Lindenstrasse 12, 10115 Berlin", "+120+215"},
    {"Berlin, 14 March 2024", "+120+330"},
    {"Dear Mr Becker,", "+120+450"},
    {"please transfer the deposit to my account", "+120+530"},
    {"IBAN DE89 3704 0044 0532 0130 00", "+120+600"},
    {"Kind regards from Hamburg", "180x180+900+800"},
    {"Invoice 2024-0117", "90x90+1100+1000"},
};

std::u32string Runes(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto r = base::utf8::Decode(s, i);
    out.push_back(r.cp);
    i += r.len;
  }
  return out;
}

size_t EditDistance(std::string_view a8, std::string_view b8) {
  const std::u32string a = Runes(a8), b = Runes(b8);
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

std::string NoSpaces(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

class ReadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    std::vector<std::string> args = {"-size",      "1240x1754", "xc:white", "-font", kFont,
                                     "-pointsize", "40",        "-fill",    "black"};
    for (const Expected& e : kLetter) args.insert(args.end(), {"-annotate", e.annotate, e.text});
    args.push_back(dir_->File("letter.png"));
    auto r = RunTool("convert", args);
    ASSERT_TRUE(r && r->status.Success());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void TearDown() override { Configure(nullptr); }

  static image::Image Page() {
    auto bytes = base::ReadFile(dir_->File("letter.png"));
    EXPECT_TRUE(bytes);
    auto d = image::Decode(*bytes);
    EXPECT_TRUE(d);
    return d->image;
  }

  static TempDir* dir_;
};

TempDir* ReadTest::dir_ = nullptr;

// True when some pixel of the rectangle is dark ink.
bool InkIn(const image::Image& img, int x0, int y0, int x1, int y1) {
  for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x) {
      if (img.Pixel(x, y)[0] < 110) return true;
    }
  }
  return false;
}

// Runs [first, last + 1) of ink columns (rows for a vertical line) inside a
// line's box, split where more than 8 clean columns separate them.
std::vector<std::pair<int, int>> InkRuns(const image::Image& img, const BBox& box, bool vertical) {
  const int a0 = int(vertical ? box.Y1 : box.X1), a1 = int(vertical ? box.Y2 : box.X2);
  const int b0 = int(vertical ? box.X1 : box.Y1), b1 = int(vertical ? box.X2 : box.Y2);
  std::vector<std::pair<int, int>> runs;
  int gap = 1000;
  for (int a = a0; a <= a1; ++a) {
    const bool ink = vertical ? InkIn(img, b0, a, b1, a + 1) : InkIn(img, a, b0, a + 1, b1);
    if (!ink) {
      ++gap;
      continue;
    }
    if (gap > 8) runs.emplace_back(a, a + 1);
    runs.back().second = a + 1;
    gap = 0;
  }
  return runs;
}

TEST_F(ReadTest, LetterIsReadBackWithWordsAndBoxes) {
  const image::Image page = Page();
  Configure([] { return NewORT(VELISK_ORT_LIB, VELISK_OCR_MODELS, Threads()); });
  auto lines = Read(page);
  ASSERT_TRUE(lines) << lines.error().message();
  const std::vector<Result>& got = **lines;

  size_t errors = 0, errorsNoSpace = 0, chars = 0, charsNoSpace = 0;
  int mismatched = 0;
  std::vector<bool> used(got.size(), false);
  for (const Expected& e : kLetter) {
    size_t best = got.size(), bestDist = SIZE_MAX;
    for (size_t i = 0; i < got.size(); ++i) {
      const size_t d = EditDistance(e.text, got[i].Text);
      if (!used[i] && d < bestDist) best = i, bestDist = d;
    }
    ASSERT_LT(best, got.size()) << e.text;
    used[best] = true;
    const Result& r = got[best];
    errors += bestDist;
    errorsNoSpace += EditDistance(NoSpaces(e.text), NoSpaces(r.Text));
    chars += Runes(e.text).size();
    charsNoSpace += Runes(NoSpaces(e.text)).size();
    std::printf("read %-45s as %-45s score %.3f\n", ("\"" + e.text + "\"").c_str(),
                ("\"" + r.Text + "\"").c_str(), r.Confidence);
    // Each line nearly right, spaces aside (the model may run words together).
    EXPECT_LE(EditDistance(NoSpaces(e.text), NoSpaces(r.Text)) * 10, Runes(e.text).size())
        << e.text << " read as " << r.Text;

    // The words as the page shows them: runs of ink along the line inside
    // the line's box, split at gaps wider than a letter gap. Each word box
    // must cover most of its run and little else.
    const bool vertical = r.BBox.Y2 - r.BBox.Y1 > r.BBox.X2 - r.BBox.X1;
    const bool reversed = e.annotate.starts_with("180");
    std::vector<std::pair<int, int>> runs = InkRuns(page, r.BBox, vertical);
    if (reversed) std::reverse(runs.begin(), runs.end());
    if (runs.size() != r.Words.size()) {
      ++mismatched;
      continue;
    }
    for (size_t k = 0; k < runs.size(); ++k) {
      const BBox& b = r.Words[k].BBox;
      const double lo = vertical ? b.Y1 : b.X1, hi = vertical ? b.Y2 : b.X2;
      const double overlap =
          std::min(hi, double(runs[k].second)) - std::max(lo, double(runs[k].first));
      const double run = runs[k].second - runs[k].first;
      EXPECT_GE(overlap, 0.7 * run) << r.Words[k].Text << " covers too little of its word";
      EXPECT_LE(hi - lo, run + 12) << r.Words[k].Text << " reaches past its word";
    }
  }
  // Only a line whose spaces the model missed may hold fewer words.
  EXPECT_LE(mismatched, 1);
  for (size_t i = 0; i < got.size(); ++i) {
    if (!used[i])
      errors += Runes(got[i].Text).size(), errorsNoSpace += Runes(NoSpaces(got[i].Text)).size();
  }
  const double cer = double(errors) / chars, cerNoSpace = double(errorsNoSpace) / charsNoSpace;
  std::printf("character error rate %.2f %% (%zu of %zu), without spaces %.2f %% (%zu of %zu)\n",
              100 * cer, errors, chars, 100 * cerNoSpace, errorsNoSpace, charsNoSpace);
  EXPECT_LT(cer, 0.05);

  // Names and numbers come out whole, in reading order of their lines.
  auto find = [&](const std::string& word) {
    for (const Result& r : got) {
      for (const Word& w : r.Words) {
        if (w.Text == word) return true;
      }
    }
    return false;
  };
  for (const char* word :
       {"Maria", "Schneider", "Berlin", "2024", "Becker,", "Hamburg", "Invoice"}) {
    EXPECT_TRUE(find(word)) << word;
  }
  EXPECT_EQ(got.front().Line(), "Maria Schneider");
}

TEST_F(ReadTest, DevelopmentCommandPrintsTheLinesAsJson) {
  auto run = RunTool(VELISK_BIN, {"ocr", dir_->File("letter.png")}, true);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->status.Success()) << run->err;
  auto doc = base::ParseJson(run->out);
  ASSERT_TRUE(doc) << run->out;
  EXPECT_EQ((*doc)["width"], 1240);
  const auto& lines = (*doc)["lines"];
  ASSERT_EQ(lines.size(), kLetter.size());
  EXPECT_EQ(lines[0]["text"], "Maria Schneider");
  EXPECT_EQ(lines[0]["polygon"].size(), 4u);
  EXPECT_EQ(lines[0]["words"][1]["text"], "Schneider");
  EXPECT_GT(lines[0]["words"][1]["bbox"]["x1"].get<double>(), lines[0]["bbox"]["x1"].get<double>());

  // A small file that claims a gigantic picture is refused before decoding.
  auto bomb = image::Encode(image::Image::New(16, 16, image::Kind::kGray), image::Format::kPNG);
  ASSERT_TRUE(bomb);
  std::string bytes = *bomb;
  for (size_t at : {16, 20}) bytes.replace(at, 4, std::string("\x00\x00\xea\x60", 4));
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17);
  bytes.replace(29, 4, std::string{char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)});
  ASSERT_TRUE(base::WriteFileAtomic(dir_->File("bomb.png"), bytes));
  auto refused = RunTool(VELISK_BIN, {"ocr", dir_->File("bomb.png")}, true);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status.code, 1);
  EXPECT_EQ(refused->err,
            "velisk ocr: decode image: png: 60000x60000 pixels: image too large (limit 100000000 "
            "pixels)\n");
  EXPECT_EQ(refused->out, "");

  auto nolib =
      RunTool(VELISK_BIN,
              {"ocr", "--lib", "/nonexistent/libonnxruntime.so", dir_->File("letter.png")}, true);
  ASSERT_TRUE(nolib);
  EXPECT_EQ(nolib->status.code, 1);
  EXPECT_NE(nolib->err.find("velisk ocr: ocr: not available\nload onnxruntime: "),
            std::string::npos)
      << nolib->err;
}

}  // namespace
}  // namespace velisk::ocr
