/*
 * Runs the rewrite command, which reads a source file and writes a changed copy, and checks both
 * the copy and the JSON line of counts. Put writes the inputs and Run captures the command's
 * output. The CSV tests compare the copy byte for byte, while the picture tests cover the left
 * half of a white image and compare one pixel from each half. Bad input must give a message and
 * leave an existing destination unchanged.
 */
#include "app/rewrite_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "../db/temp_dir.h"
#include "base/file.h"
#include "base/json.h"
#include "capture.h"
#include "image/codec.h"

namespace velisk::app {
namespace {

class RewriteCommand : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::string& data) {
    std::string path = dir_.Join(name);
    EXPECT_TRUE(base::WriteFileAtomic(path, data));
    return path;
  }

  Captured Run(const RewriteOptions& opt) {
    return RunCaptured([&](std::FILE* o, std::FILE* e) { return RunRewrite(opt, o, e); });
  }

  velisk::testing::TempDir dir_;
};

const char kPairs[] = R"([
  {"type": "NAME", "original": "Ana Ruiz", "replacement": "[NAME_1]"},
  {"type": "EMAIL", "original": "ana@x.org", "replacement": "eva@y.org"}
])";

TEST_F(RewriteCommand, WritesTheCopyByExtensionAndPrintsTheCounts) {
  RewriteOptions opt{.pairs = Put("pairs.json", kPairs),
                     .input = Put("in.csv", "\xEF\xBB\xBFname,email\r\nAna Ruiz,ana@x.org\r\n"),
                     .output = dir_.Join("out.csv")};
  Captured c = Run(opt);
  ASSERT_EQ(c.rc, 0) << c.err;
  // The byte order mark and the CRLF line ends must come through unchanged; only the two cells
  // differ.
  EXPECT_EQ(base::ReadFile(opt.output).value_or(""),
            "\xEF\xBB\xBFname,email\r\n[NAME_1],eva@y.org\r\n");
  auto j = base::ParseJson(c.out);
  ASSERT_TRUE(j) << c.out;
  EXPECT_EQ((*j)["output"], opt.output);
  // One name and one address were replaced.
  EXPECT_EQ((*j)["applied"], 2);
}

TEST_F(RewriteCommand, APlanSendsOnlyItsActiveColumnsThroughTheirRules) {
  // Only "email" is an active rule: its whole cell is replaced; the name
  // column stays as it is, since the plan governs the table.
  const char plan[] = R"({"seed": 7,
    "tables": [{"sheet": "", "header_row": 0, "first_data_row": 1, "last_data_row": 2,
                "col_start": 0, "columns": ["name", "email"]}],
    "columns": [{"sheet": "", "index": 1, "name": "email", "is_pii": true, "enabled": true},
                {"sheet": "", "index": 0, "name": "name", "is_pii": true, "enabled": false}]})";
  RewriteOptions opt{.pairs = Put("pairs.json", kPairs),
                     .plan = Put("plan.json", plan),
                     .input = Put("in.csv", "name,email\nAna Ruiz,ana@x.org\nBo,bo@x.org\n"),
                     .output = dir_.Join("out.csv")};
  Captured c = Run(opt);
  ASSERT_EQ(c.rc, 0) << c.err;
  EXPECT_EQ(base::ReadFile(opt.output).value_or(""),
            "name,email\nAna Ruiz,eva@y.org\nBo,bo@x.org\n");
}

// A white 40 x 20 PNG.
std::string WhitePNG() {
  image::Image white = image::Image::New(40, 20, image::Kind::kRGB);
  std::fill(white.pix.begin(), white.pix.end(), 0xFF);
  auto png = image::Encode(white, image::Format::kPNG);
  EXPECT_TRUE(png) << png.error().message();
  return png.value_or("");
}

// The red value of two pixels of a written picture: one in the left half, one in the right.
std::pair<int, int> LeftRight(const std::string& path) {
  auto out = image::Decode(base::ReadFile(path).value_or(""));
  EXPECT_TRUE(out) << out.error().message();
  if (!out) return {-1, -1};
  // Converted first, because a written picture may decode to another kind; after this, index 0 is
  // the red value.
  const image::Image rgb = image::Convert(out->image, image::Kind::kRGB);
  // The picture is 40 pixels wide and a region of width 0.5 ends at x = 20, so 5 and 35 lie well
  // inside the two halves.
  return {rgb.Pixel(5, 10)[0], rgb.Pixel(35, 10)[0]};
}

TEST_F(RewriteCommand, RegionsArePaintedOnAnImageWithoutPairs) {
  RewriteOptions opt{.regions = Put("regions.json", R"([{"x": 0, "y": 0, "w": 0.5, "h": 1}])"),
                     .input = Put("in.png", WhitePNG()),
                     .output = dir_.Join("out.png")};
  Captured c = Run(opt);
  ASSERT_EQ(c.rc, 0) << c.err;
  // Without pairs the summary holds just the path and the number of painted regions.
  EXPECT_EQ(c.out, "{\"output\":\"" + opt.output + "\",\"painted\":1}\n");
  EXPECT_EQ(LeftRight(opt.output), std::make_pair(0, 255));  // left half black
}

TEST_F(RewriteCommand, DecisionsReachTheImageWriter) {
  // The action in capitals and the region's fractions come through the file.
  RewriteOptions opt{.pairs = Put("pairs.json", "[]"),
                     .decisions = Put("decisions.json", R"([{"image_id": "image", "action": "COVER",
                        "regions": [{"x": 0, "y": 0, "w": 0.5, "h": 1}]}])"),
                     .input = Put("in.png", WhitePNG()),
                     .output = dir_.Join("out.jpg")};
  Captured c = Run(opt);
  ASSERT_EQ(c.rc, 0) << c.err;
  auto j = base::ParseJson(c.out);
  ASSERT_TRUE(j) << c.out;
  EXPECT_EQ((*j)["image_hits"], 1);
  // The source is a PNG, so these first bytes show that the destination's extension chose the
  // format.
  EXPECT_EQ(base::ReadFile(opt.output).value_or("").substr(0, 3), "\xFF\xD8\xFF");  // JPEG
  auto [left, right] = LeftRight(opt.output);
  // Limits rather than exact values, because JPEG is lossy and may shift a pixel a little.
  EXPECT_LT(left, 240);  // covered in light grey
  EXPECT_GT(right, 250);
}

TEST_F(RewriteCommand, BadInputIsNamedAndLeavesTheDestinationAsItWas) {
  const std::string pairs = Put("pairs.json", kPairs);
  const std::string csv = Put("in.csv", "name\nAna Ruiz\n");
  struct Case {
    const char* name;
    RewriteOptions opt;
    std::string want;  // the start of the message
  } cases[] = {
      {"no pairs", {.input = csv}, "velisk rewrite: --pairs is required (or --regions)"},
      {"missing pairs", {.pairs = dir_.Join("none.json"), .input = csv}, "velisk rewrite: pairs: "},
      {"pairs not json",
       {.pairs = Put("bad.json", "[{"), .input = csv},
       "velisk rewrite: pairs " + dir_.Join("bad.json") + ": "},
      {"plan not an object",
       {.pairs = pairs, .plan = Put("plan.json", "[]"), .input = csv},
       "velisk rewrite: plan " + dir_.Join("plan.json") + ": not an object"},
      {"regions not an array",
       {.regions = Put("r.json", "{}"), .input = csv},
       "velisk rewrite: regions " + dir_.Join("r.json") + ": not an array"},
      {"unreadable source",
       {.pairs = pairs, .input = dir_.Join("none.csv")},
       "velisk rewrite: read: "},
      {"not a zip",
       {.pairs = pairs, .input = Put("fake.docx", "name\nAna Ruiz\n")},
       "velisk rewrite: "},
  };
  // Not const, since each case gets its destination below. Every case must fail before that file
  // is touched.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written afresh for each case, so one case cannot affect the check of the next.
    const std::string dest = Put("dest.out", "before");
    c.opt.output = dest;
    Captured got = Run(c.opt);
    EXPECT_EQ(got.rc, 1);
    EXPECT_EQ(got.out, "");
    // Only the start is compared; what follows can be the system's or the parser's own words.
    EXPECT_EQ(got.err.rfind(c.want, 0), 0u) << got.err;
    EXPECT_EQ(base::ReadFile(dest).value_or(""), "before");
  }
}

}  // namespace
}  // namespace velisk::app
