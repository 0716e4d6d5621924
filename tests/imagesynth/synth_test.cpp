// Budgets, the image-edit retry rule, stand-in pictures, leak checks, line
// location and the decisions of one picture, against in-process seams.
#include "imagesynth/synth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <zlib.h>

#include "base/log.h"
#include "image/codec.h"
#include "image/paint.h"
#include "imagesynth/text.h"
#include "test_http.h"
#include "tests/imagesynth/fakes.h"

namespace velisk::imagesynth {
namespace {

using anonymize::ImageRedaction;
using anonymize::ImageRegion;
using testing::SchemaName;
using testing::ScriptedEditor;
using testing::ScriptedVision;

image::Image White(int w, int h) {
  image::Image img = image::Image::New(w, h, image::Kind::kRGBA);
  image::Fill(img, img.bounds(), {255, 255, 255, 255});
  return img;
}

std::string Png(const image::Image& img) { return *image::Encode(img, image::Format::kPNG); }

// A PNG whose header declares 50,000 × 50,000 pixels.
std::string BombPng() {
  // Starts from a real one-pixel PNG and rewrites only its header, so the file stays tiny while
  // the declared size is 2.5 billion pixels.
  std::string png = Png(White(1, 1));
  auto put = [&](size_t at, uint32_t v) {
    // PNG numbers are big-endian: 50000 is 0xC350, so the four bytes written are 00 00 C3 50.
    for (int k = 0; k < 4; ++k) png[at + k] = static_cast<char>(v >> (24 - 8 * k));
  };
  // Eight signature bytes, a four-byte chunk length and the four-byte type IHDR come first, which
  // puts the width at offset 16 and the height at 20.
  put(16, 50000);
  put(20, 50000);
  // The chunk's checksum covers its type and 13 data bytes, 17 in all from offset 12, and is
  // stored right behind them at 29. It must be computed after both sizes are written, or a decoder
  // could reject the file for its checksum rather than its size.
  put(29, crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
  return png;
}

// Records the log lines while alive.
class LogCapture {
 public:
  LogCapture() {
    // The sink holds a pointer to this object, so the capture has to outlive its use as the sink.
    // The mutex lets lines arrive from another thread while Has reads them.
    base::log::SetSinkForTest([this](base::log::Level, std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  // Unhooks the sink before the members are destroyed, so that no later log line reaches a dead
  // object.
  ~LogCapture() { base::log::SetSinkForTest(nullptr); }
  bool Has(std::string_view what) {
    std::lock_guard lock(mu_);
    for (const std::string& l : lines_) {
      if (l.find(what) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST(CheckTest, FortyChecksPerJobAndShortStringsAskNothing) {
  ScriptedVision vision;
  ImageSynth s(Engine{.vision = &vision}, "in.png", false);
  const image::Image pic = White(40, 40);
  for (int i = 0; i < kMaxChecks; ++i) {
    // Both strings are too short to ask about, one of them only after trimming. Such a check
    // succeeds without a request but still uses up one of the job's checks.
    auto r = s.check(base::Background(), pic, {"ab", " x "}, {});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->visible.empty());
  }
  auto r = s.check(base::Background(), pic, {"Johanna Berger"}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the job's image checks are used up");
  EXPECT_TRUE(vision.requests().empty());
  // The refused check is counted as well, hence one more than the limit.
  EXPECT_EQ(s.checks(), kMaxChecks + 1);
}

TEST(CheckImageLeaksTest, RequestAndMatchingOfTheReply) {
  ScriptedVision vision;
  // The reply has prose around the JSON, other letter case, a trailing full stop, a string nobody
  // asked about and only part of a name. Matching has to cope with all of these and return the
  // strings as they were asked.
  vision.answer = [](const chat::ChatRequest&) {
    return std::string(
        "Sure. {\"visible\": [\"johanna berger.\", \"somebody else\"], \"misspelled\": "
        "[\"MAGDA\"]} Done.");
  };
  const Engine engine{.vision = &vision, .max_tokens = 77};
  // Of the four old strings two remain in the request: the padded name is trimmed and its repeat
  // dropped, and "Jo" is too short. "4711" shows that four characters are enough.
  auto r = checkImageLeaks(base::Background(), engine, White(64, 32),
                           {" Johanna Berger ", "Jo", "Johanna Berger", "DE89 3704"},
                           {"Magda Jungbluth", "4711"});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->visible, std::vector<std::string>{"Johanna Berger"});
  EXPECT_EQ(r->misspelled, std::vector<std::string>{"Magda Jungbluth"});

  ASSERT_EQ(vision.requests().size(), 1u);
  const chat::ChatRequest req = vision.requests()[0];
  ASSERT_EQ(req.messages.size(), 2u);
  EXPECT_TRUE(req.messages[0].content.get<std::string>().starts_with(
      "You check an anonymized image for leftover personal data."));
  const base::Json& parts = req.messages[1].content;
  EXPECT_EQ(parts[0]["text"],
            "Strings that must be gone:\n- Johanna Berger\n- DE89 3704\n\nNew texts that should "
            "now be written:\n- Magda Jungbluth\n- 4711");
  EXPECT_TRUE(
      parts[1]["image_url"]["url"].get<std::string>().starts_with("data:image/jpeg;base64,"));
  EXPECT_EQ(req.temperature, 0);
  EXPECT_EQ(req.max_tokens, 77);
  EXPECT_EQ(req.reasoning_effort, "none");
  EXPECT_EQ(req.response_format->type, "json_schema");
  EXPECT_EQ(req.response_format->json_schema, leakCheckSchema());
  EXPECT_EQ(leakCheckSchema()["schema"]["required"], base::Json::array({"visible", "misspelled"}));

  // A reply without JSON has to be an error. Taken as an empty result, it would pass for a picture
  // with nothing left in it.
  vision.answer = [](const chat::ChatRequest&) { return std::string("I cannot tell."); };
  r = checkImageLeaks(base::Background(), engine, White(64, 32), {"Johanna"}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "leak check answer: no JSON object found");

  // A default Engine has no vision model, which must end in an error too and not in a clean
  // result.
  r = checkImageLeaks(base::Background(), Engine{}, White(64, 32), {"Johanna"}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no model to check the image");
}

TEST(EditImageTest, RetryRule) {
  struct Case {
    const char* name;
    std::vector<base::Result<std::string>> answers;
    // Units taken before the call, out of a budget of 40. In the last row this leaves 0, so the
    // first attempt still runs but no retry can.
    int spentBefore;
    int wantCalls;
    // editImage charges only its retries; the first attempt is left to the caller to pay. Three
    // attempts therefore leave 40 - 2 = 38, and a single one leaves 40.
    int wantBudget;
    bool ok;
  } cases[] = {
      {"no credits", {base::Fail("image model: not enough credits (balance 0)")}, 0, 1, 40, false},
      {"time-outs", {base::Fail("image model: context deadline exceeded")}, 0, 3, 38, false},
      {"second try", {base::Fail("image model: HTTP 502"), std::string("png")}, 0, 2, 39, true},
      {"budget spent", {base::Fail("image model: HTTP 502")}, 40, 1, 0, false},
  };
  for (const Case& c : cases) {
    ScriptedEditor editor;
    editor.answers.assign(c.answers.begin(), c.answers.end());
    ImageSynth s(Engine{.editor = &editor}, "in.png", true);
    // Taking 0 units must succeed as well, since most rows spend nothing beforehand.
    ASSERT_TRUE(s.take(c.spentBefore));
    auto r = s.editImage(base::Background(), std::string("img"), "prompt", 64, 64);
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    EXPECT_EQ(editor.calls().size(), size_t(c.wantCalls)) << c.name;
    EXPECT_EQ(s.budget(), c.wantBudget) << c.name;
  }
}

TEST(EditImageTest, TimeOutsOverHTTPAreTriedThreeTimes) {
  velisk::testing::TestHTTPServer server;
  std::atomic<int> requests = 0;
  std::atomic<bool> release = false;
  server.svr.Post("/v1/images/edits", [&](const httplib::Request&, httplib::Response& res) {
    // Counted on arrival, before the wait, so attempts the client gives up on are included.
    ++requests;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    res.status = 500;
  });
  server.Start();
  auto client = provider::NewImageClient(server.URL(), "key", "edit", "test");
  ClientEditor editor(*client);
  // The 300 ms limit holds for each attempt. Were it shared by all of them, the first would use it
  // up and the server would not see three requests.
  ImageSynth s(Engine{.editor = &editor}, "in.png", true, std::chrono::milliseconds(300));
  auto r = s.editImage(base::Background(), std::nullopt, "a cat", 512, 512);
  // Lets the waiting handlers return. It has to come before the server is torn down at the end of
  // the test, as they loop until it is set.
  release = true;
  EXPECT_FALSE(r);
  EXPECT_EQ(requests, 3);
  // Three attempts cost two units, because the first one is not charged by editImage.
  EXPECT_EQ(s.budget(), kEditUnits - 2);
}

TEST(StandInTest, SizeKeepsTheProportions) {
  // The wanted sides are multiples of 16. A long side of 3000 shrinks to 1024 and one of 200 grows
  // to 512, while 1000 stays in between and only rounds from 62.5 to 63 sixteenths, 1008. The
  // short side of 40 is raised to 64, so there the proportions hold only roughly.
  struct Case {
    int w, h, wantW, wantH;
  } cases[] = {{3000, 1500, 1024, 512}, {200, 100, 512, 256}, {40, 1000, 64, 1008}};
  // The answer is 8 × 8 whatever size was asked for, and it must come back byte for byte: it is
  // neither scaled nor encoded again.
  const std::string answer = Png(White(8, 8));
  for (const Case& c : cases) {
    ScriptedEditor editor;
    editor.answers = {answer};
    ImageSynth s(Engine{.editor = &editor}, "in.png", true);
    // Keep and Always are set so that the test can see them cleared: they belong to the old
    // picture and the old action. Reason and Description have to survive.
    const ImageRedaction d{.ImageID = "image",
                           .Action = "blur",
                           .Keep = {{.X = 0.1, .Y = 0.1, .W = 0.1, .H = 0.1}},
                           .Reason = "photo",
                           .Always = true,
                           .Description = "  A man on a bench.  "};
    const ImageRedaction out = s.standIn(base::Background(), White(c.w, c.h), d);
    ASSERT_EQ(editor.calls().size(), 1u);
    const auto call = editor.calls()[0];
    EXPECT_EQ(call.width, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(call.height, c.wantH) << c.w << "x" << c.h;
    EXPECT_FALSE(call.hasImage);
    EXPECT_TRUE(call.prompt.starts_with("A man on a bench. Photorealistic, natural light"));
    EXPECT_EQ(out.Action, "replace");
    EXPECT_EQ(out.Data, answer);
    EXPECT_TRUE(out.Keep.empty());
    EXPECT_FALSE(out.Always);
    EXPECT_EQ(out.Reason, "photo");
    // Trimming is for the prompt only; the decision keeps its description with the spaces.
    EXPECT_EQ(out.Description, d.Description);
    // standIn pays for the first attempt itself, unlike a direct editImage call.
    EXPECT_EQ(s.budget(), kEditUnits - 1);
  }
}

TEST(StandInTest, FailuresKeepTheDecision) {
  const ImageRedaction d{.ImageID = "image", .Action = "blur", .Description = "A dog."};
  // One answer is no picture at all, the other a valid header with a huge size. Both must end the
  // same way, with the blur decision still in force.
  for (std::string answer : {std::string("not a picture"), BombPng()}) {
    ScriptedEditor editor;
    editor.answers = {answer};
    ImageSynth s(Engine{.editor = &editor}, "in.png", true);
    LogCapture logs;
    EXPECT_EQ(s.standIn(base::Background(), White(100, 100), d), d);
    EXPECT_TRUE(logs.Has("anonymize.image_standin_undecodable"));
  }
  ScriptedEditor editor;
  ImageSynth s(Engine{.editor = &editor}, "in.png", true);
  // With every unit spent, standIn cannot pay for its first attempt, so the editor is not called
  // at all.
  ASSERT_TRUE(s.take(kEditUnits));
  EXPECT_EQ(s.standIn(base::Background(), White(100, 100), d), d);
  EXPECT_TRUE(editor.calls().empty());
}

TEST(ReplacementForTest, Cases) {
  // The second original has a leading space, yet it has to match "ACME GMBH." in the table:
  // neither outer spaces nor letter case may prevent a match.
  const anonymize::Replacer r = anonymize::NewReplacer(
      {{.Type = "NAME", .Original = "Johanna Berger", .Replacement = "Magda Jungbluth"},
       {.Type = "ORG", .Original = " ACME GmbH", .Replacement = "Nordlicht AG"}});
  struct Case {
    const anonymize::Replacer* r;
    const char* text;
    const char* type;
    // Text all in capitals gets its replacement in capitals, while lower-case text gets it as
    // listed. Empty means that there is nothing to write in its place, as for a date or an address
    // without a listed replacement.
    std::string want;
    // The spelling found in the picture's text, not the listed one, since this is what a later
    // check has to look for.
    std::vector<std::string> originals;
  } cases[] = {
      {&r, "Johanna Berger", "NAME", "Magda Jungbluth", {"Johanna Berger"}},
      {&r, "Dear Johanna Berger,", "NAME", "Dear Magda Jungbluth,", {"Johanna Berger"}},
      {&r, "ACME GMBH.", "ORG", "NORDLICHT AG.", {"ACME GMBH"}},
      {&r, "acme gmbh", "ORG", "Nordlicht AG", {"acme gmbh"}},
      {&r, "DE89 3704 0044", "IBAN", keepFormat("DE89 3704 0044"), {"DE89 3704 0044"}},
      {&r, "12.03.1980", "DATE", "", {}},
      {&r, "Berlin", "ADDRESS", "", {}},
      {nullptr, "4711 0815", "ID", keepFormat("4711 0815"), {"4711 0815"}},
  };
  for (const Case& c : cases) {
    // The table calls keepFormat for its expected values, so the test relies on it giving the same
    // result for the same text each time. The null replacer shows that numbers get one without any
    // list.
    const Replacement got = replacementFor(c.r, c.text, c.type);
    EXPECT_EQ(got.replacement, c.want) << c.text;
    EXPECT_EQ(got.originals, c.originals) << c.text;
  }
}

// Pictures of 512 × 256 pixels, so that the regions' fractions are exact.
// Three lines of two box words; "Jane Doe" is the middle one.
image::Image ThreeLines() {
  image::Image img = White(512, 256);
  // Each line is 14 rows high with 16 blank rows below it, so the lines occupy rows 80 to 94, 110
  // to 124 and 140 to 154, ends excluded.
  for (int y : {80, 110, 140}) {
    // Two words, 28 and 24 pixels wide, with a gap of 6, narrow enough for them to count as one
    // line.
    image::Fill(img, {100, y, 128, y + 14}, {0, 0, 0, 255});
    image::Fill(img, {134, y, 158, y + 14}, {0, 0, 0, 255});
  }
  return img;
}

// In pixels this is 95..195 × 108..126. Extended by its own 18 rows either way it spans 90 to 144
// and so touches all three lines, which is why the model has to be asked.
const ImageRegion kMiddle{.X = 95 / 512.0,
                          .Y = 108 / 256.0,
                          .W = 100 / 512.0,
                          .H = 18 / 256.0,
                          .Text = "Jane Doe",
                          .Type = "NAME"};
// Has no text, so there is nothing to ask about it; the tests count one question for the two
// regions together.
const ImageRegion kFace{.X = 0.7, .Y = 0.1, .W = 0.2, .H = 0.3, .Type = "FACE"};

TEST(LocateRegionsTest, WhichLineAnswers) {
  struct Case {
    const char* name;
    base::Result<std::string> answer;
    // An answer of 0 or beyond the three boxes is a readable reply that settles nothing, so it is
    // uncertain but not logged. A failed call or a reply without JSON is both.
    bool onLine, uncertain, logged;
  } cases[] = {
      {"box 2", std::string("{\"box\": 2}"), true, false, false},
      {"box 0", std::string("{\"box\": 0}"), false, true, false},
      {"out of range", std::string("{\"box\": 4}"), false, true, false},
      {"error", base::Fail("model down"), false, true, true},
      {"prose", std::string("the second one"), false, true, true},
  };
  for (const Case& c : cases) {
    ScriptedVision vision;
    vision.answer = [&](const chat::ChatRequest&) { return c.answer; };
    ImageSynth s(Engine{.vision = &vision}, "in.png", false);
    LogCapture logs;
    auto got = s.locateRegions(base::Background(), "image", ThreeLines(), {kMiddle, kFace});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].onLine, c.onLine) << c.name;
    EXPECT_EQ(got[0].uncertain, c.uncertain) << c.name;
    EXPECT_EQ(logs.Has("anonymize.image_locate_failed"), c.logged) << c.name;
    if (c.onLine) {
      // The ink of the middle line, 100..158 × 110..124, with 2 pixels added on each side.
      EXPECT_EQ(got[0].rect, (image::Rect{98, 108, 160, 126})) << c.name;
    } else {
      // Spans the lines within one region height (18 rows) above and below.
      EXPECT_EQ(got[0].rect, (image::Rect{93, 78, 197, 156})) << c.name;
    }
    // The face keeps its rectangle and no flag.
    EXPECT_EQ(got[1].rect, regionRect({0, 0, 512, 256}, kFace));
    EXPECT_FALSE(got[1].onLine || got[1].uncertain);

    ASSERT_EQ(vision.requests().size(), 1u) << c.name;
    const chat::ChatRequest req = vision.requests()[0];
    EXPECT_EQ(SchemaName(req), "which_line");
    EXPECT_EQ(req.messages[1].content[0]["text"], "Text: \"Jane Doe\"");
    // A question counts when it is asked, whatever comes of the answer.
    EXPECT_EQ(s.locates(), 1);
  }
}

TEST(LocateRegionsTest, QuestionsRunOutAndLocationsAreReused) {
  ScriptedVision vision;
  vision.answer = [](const chat::ChatRequest&) { return std::string("{\"box\": 2}"); };
  ImageSynth s(Engine{.vision = &vision}, "in.png", false);
  // Uses up all questions beforehand, so the next location has to do without the model and is
  // treated like an unanswered one.
  for (int i = 0; i < kMaxLocates; ++i) ASSERT_TRUE(s.takeLocate());
  auto got = s.locateRegions(base::Background(), "image", ThreeLines(), {kMiddle});
  EXPECT_TRUE(got[0].uncertain);
  EXPECT_TRUE(vision.requests().empty());

  // The same image id with as many regions: the first location, whatever
  // the regions say now.
  const ImageRegion elsewhere{.X = 0.5, .Y = 0.5, .W = 0.1, .H = 0.1, .Text = "x"};
  auto again = s.locateRegions(base::Background(), "image", ThreeLines(), {elsewhere});
  EXPECT_EQ(again[0].rect, got[0].rect);
  // The flag is stored with the rectangle; a reused location must not look more certain than it
  // was.
  EXPECT_TRUE(again[0].uncertain);
}

// One "Jane Doe" line alone and a face: located without a question.
image::Image OneLine() {
  image::Image img = White(512, 256);
  image::Fill(img, {100, 100, 128, 114}, {0, 0, 0, 255});
  image::Fill(img, {134, 100, 158, 114}, {0, 0, 0, 255});
  for (int y = 30; y < 120; ++y) {
    for (int x = 380; x < 500; ++x) {
      uint8_t* p = img.Pixel(x, y);
      // Red changes by 37 from one column to the next, or by 219 where it wraps at 256. Both are
      // well over the step of 20 that the blur test counts.
      p[0] = uint8_t((x * 37 + y * 11) % 256), p[1] = uint8_t((x * 13) % 256), p[2] = 90;
    }
  }
  return img;
}

// In pixels 95..195 × 97..117, a little larger than the ink at 100..158 × 100..114.
const ImageRegion kName{.X = 95 / 512.0,
                        .Y = 97 / 256.0,
                        .W = 100 / 512.0,
                        .H = 20 / 256.0,
                        .Text = "Jane Doe",
                        .Type = "NAME"};
const ImageRegion kPhoto{
    .X = 380 / 512.0, .Y = 30 / 256.0, .W = 120 / 512.0, .H = 90 / 256.0, .Type = "FACE"};

const anonymize::Replacer& JaneReplacer() {
  // Static because redraw takes its address; the object has to outlive each call.
  static const anonymize::Replacer r =
      anonymize::NewReplacer({{.Type = "NAME", .Original = "Jane Doe", .Replacement = "Anna Roe"}});
  return r;
}

// An editor that paints a dark bar over the middle of the crop it gets.
base::Result<std::string> PaintBar(const testing::EditCall& call, const std::string& png) {
  auto d = image::Decode(png);
  if (!d) return base::Fail(d.error());
  image::Image img = d->image;
  // Covers the middle fifth of the rows and runs to the right edge, well past the end of the old
  // text. There the source is white, so a dark pixel can only come from the edit.
  image::Fill(img, {img.width / 3, img.height * 2 / 5, img.width, img.height * 3 / 5},
              {20, 20, 20, 255});
  // Checked on each call, so a test using this editor also verifies that the prompt names both the
  // old and the new text.
  EXPECT_TRUE(call.prompt.find("replace the text \"Jane Doe\" with \"Anna Roe\"") !=
              std::string::npos);
  return Png(img);
}

double MeanGreyDistance(const image::Image& img, image::Rect r) {
  double sum = 0;
  int n = 0;
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x, ++n) {
      // Covers are painted in a grey of 230. An evenly covered area gives about 0, untouched white
      // 25 and black ink 230.
      for (int k = 0; k < 3; ++k) sum += std::abs(int(img.Pixel(x, y)[k]) - 230);
    }
  }
  return sum / (3.0 * n);
}

image::Image DecodeData(const ImageRedaction& d) {
  // EXPECT is used because ASSERT cannot return from a function that has a result.
  auto dec = image::Decode(d.Data);
  EXPECT_TRUE(dec) << (dec ? "" : dec.error().message());
  return dec ? image::Convert(dec->image, image::Kind::kRGBA) : image::Image{};
}

TEST(RedrawTest, EditsThatCannotBeUsedAreCovered) {
  struct Case {
    const char* name;
    std::function<base::Result<std::string>(const testing::EditCall&, const std::string&)> answer;
    const char* log;
  } cases[] = {
      {"undecodable", [](auto&, auto&) { return std::string("garbage"); }, "image model answer"},
      {"huge", [](auto&, auto&) { return BombPng(); }, "image too large"},
      {"failed", [](auto&, auto&) { return base::Fail("not enough credits"); },
       "image_edit_failed"},
  };
  for (const Case& c : cases) {
    ScriptedEditor editor;
    editor.answer = c.answer;
    ScriptedVision vision;
    ImageSynth s(Engine{.editor = &editor, .vision = &vision}, "in.png", true);
    LogCapture logs;
    const ImageRedaction d{.ImageID = "image", .Action = "cover", .Regions = {kName, kPhoto}};
    const ImageRedaction out = s.redraw(base::Background(), OneLine(), &JaneReplacer(), d);
    EXPECT_EQ(out.Action, "replace") << c.name;
    // None of these failures is worth a second attempt: the text is covered at once.
    EXPECT_EQ(editor.calls().size(), 1u) << c.name;
    if (*c.log) {
      EXPECT_TRUE(logs.Has(c.log)) << c.name;
    }
    const image::Image got = DecodeData(out);
    // One pixel more than the ink on each side, so ink left at an edge would raise the mean as
    // well.
    EXPECT_LT(MeanGreyDistance(got, {99, 99, 159, 115}), 6) << c.name << ": covered";
    // The new text was not drawn, so the check has none to read.
    ASSERT_EQ(vision.requests().size(), 1u);
    EXPECT_EQ(vision.requests()[0].messages[1].content[0]["text"],
              "Strings that must be gone:\n- Jane Doe")
        << c.name;
  }
}

TEST(RedrawTest, RedrawnTextIsPastedInsideItsBandOnly) {
  ScriptedEditor editor;
  editor.answer = PaintBar;
  ScriptedVision vision;
  ImageSynth s(Engine{.editor = &editor, .vision = &vision}, "in.png", true);
  const image::Image pic = OneLine();
  const ImageRedaction d{.ImageID = "image", .Action = "cover", .Regions = {kName, kPhoto}};
  const ImageRedaction out = s.redraw(base::Background(), pic, &JaneReplacer(), d);
  ASSERT_EQ(out.Action, "replace");
  EXPECT_EQ(out.Regions, d.Regions);
  // One edit, for the name; the face is blurred without the model.
  EXPECT_EQ(s.budget(), kEditUnits - 1);
  const image::Image got = DecodeData(out);
  // The bar shows at the text's rows, never above the band.
  EXPECT_LT(got.Pixel(170, 107)[0], 80);
  EXPECT_GT(got.Pixel(170, 80)[0], 230);
  // Here the edit was used, so the new text is listed too, unlike after a cover.
  EXPECT_EQ(vision.requests()[0].messages[1].content[0]["text"],
            "Strings that must be gone:\n- Jane Doe\n\nNew texts that should now be written:\n- "
            "Anna Roe");
  // The face is blurred: its busy pattern is gone.
  auto steps = [](const image::Image& img) {
    // Counts the jumps between neighbouring pixels on one row through the face, 80 comparisons in
    // all.
    int n = 0;
    for (int x = 400; x < 480; ++x)
      n += std::abs(int(img.Pixel(x + 1, 70)[0]) - img.Pixel(x, 70)[0]) > 20;
    return n;
  };
  EXPECT_GT(steps(pic), 50);
  EXPECT_LT(steps(got), 5);
}

TEST(RedrawTest, AMisspelledValueIsEditedOnceMore) {
  std::atomic<int> edits = 0;
  ScriptedEditor editor;
  // The first answer paints a bar high in the crop, the second one lower.
  editor.answer = [&](const testing::EditCall&,
                      const std::string& png) -> base::Result<std::string> {
    image::Image img = image::Convert(image::Decode(png)->image, image::Kind::kRGBA);
    // The first bar takes the tenth of the crop just above its middle, the second the tenth just
    // below, so the two never overlap and each can be told from the other.
    const int y = ++edits == 1 ? img.height * 2 / 5 : img.height / 2;
    image::Fill(img, {img.width / 3, y, img.width, y + img.height / 10}, {20, 20, 20, 255});
    return Png(img);
  };
  ScriptedVision vision;
  std::atomic<int> checks = 0;
  vision.answer = [&](const chat::ChatRequest&) {
    // The first check names the new text in lower case, which must still be matched to "Anna Roe"
    // and lead to a second edit.
    return std::string(++checks == 1 ? "{\"visible\": [], \"misspelled\": [\"anna roe\"]}"
                                     : "{\"visible\": [], \"misspelled\": []}");
  };
  ImageSynth s(Engine{.editor = &editor, .vision = &vision}, "in.png", true);
  LogCapture logs;
  const image::Image pic = OneLine();
  const ImageRedaction d{.ImageID = "image", .Action = "cover", .Regions = {kName}};
  const ImageRedaction out = s.redraw(base::Background(), pic, &JaneReplacer(), d);
  ASSERT_EQ(out.Action, "replace");
  EXPECT_EQ(edits, 2);
  // The repeated edit is paid for like the first.
  EXPECT_EQ(s.budget(), kEditUnits - 2);
  EXPECT_TRUE(logs.Has("anonymize.image_redrawn_misspelled"));
  ASSERT_EQ(vision.requests().size(), 2u);
  EXPECT_EQ(vision.requests()[1].messages[1].content[0]["text"],
            "Strings that must be gone:\n- Jane Doe");
  // Only the second bar shows: the first one's pixels went back to the source.
  const image::Image got = DecodeData(out);
  int firstBar = 0, secondBar = 0;
  // Row 99 lies just above the old ink, row 109 inside it. In these 80 columns the source itself
  // has only 8 + 24 = 32 dark pixels on row 109, so more than 60 proves that the second bar is
  // there.
  for (int x = 120; x < 200; ++x) {
    firstBar += got.Pixel(x, 99)[0] < 100;
    secondBar += got.Pixel(x, 109)[0] < 100;
  }
  EXPECT_EQ(firstBar, 0);
  EXPECT_GT(secondBar, 60);
}

TEST(RedrawTest, FirstCheckFailingGivesTheCoveredSource) {
  ScriptedEditor editor;
  editor.answer = PaintBar;
  ScriptedVision vision;
  // The edit succeeds but cannot be verified, so redraw must not return it and starts again from
  // the source.
  vision.answer = [](const chat::ChatRequest&) {
    return base::Result<std::string>(base::Fail("down"));
  };
  ImageSynth s(Engine{.editor = &editor, .vision = &vision}, "in.png", true);
  LogCapture logs;
  const ImageRedaction d{.ImageID = "image", .Action = "cover", .Regions = {kName, kPhoto}};
  const ImageRedaction out = s.redraw(base::Background(), OneLine(), &JaneReplacer(), d);
  ASSERT_EQ(out.Action, "replace");
  EXPECT_TRUE(logs.Has("anonymize.image_check_failed"));
  const image::Image got = DecodeData(out);
  // The model rectangle (95..195 × 97..117) grown by half its height.
  EXPECT_LT(MeanGreyDistance(got, {86, 88, 204, 126}), 6);
  // The grown rectangle ends at column 205, so this pixel belongs to the source and would be dark
  // if the edited picture had been used.
  EXPECT_GT(got.Pixel(220, 107)[0], 240) << "the edited bar is not in it";
}

TEST(RedrawTest, StillVisibleAfterTwoRoundsBlursTheWholePicture) {
  ScriptedVision vision;
  vision.answer = [](const chat::ChatRequest&) {
    return std::string("{\"visible\": [\"Jane Doe\", \"Hidden Name\"], \"misspelled\": []}");
  };
  ImageSynth s(Engine{.vision = &vision}, "in.png", true);  // no editor: covers only
  LogCapture logs;
  // Starts right of the picture, so there is nothing to cover, yet its text still has to be looked
  // for.
  const ImageRegion outside{.X = 1.5, .Y = 0, .W = 0.1, .H = 0.1, .Text = "Hidden Name"};
  const ImageRedaction d{
      .ImageID = "image", .Action = "cover", .Regions = {kName, outside}, .Reason = "letter"};
  const ImageRedaction out = s.redraw(base::Background(), OneLine(), &JaneReplacer(), d);
  // The fallback drops the regions and carries no picture data: a blur without regions applies to
  // the whole picture.
  EXPECT_EQ(out, (ImageRedaction{.ImageID = "image", .Action = "blur", .Reason = "letter"}));
  // One check of the first result and one after each of the two rounds of further covering.
  EXPECT_EQ(vision.requests().size(), 3u);
  EXPECT_TRUE(logs.Has("anonymize.image_check_still_visible"));
  EXPECT_EQ(vision.requests()[1].messages[1].content[0]["text"],
            "Strings that must be gone:\n- Jane Doe\n- Hidden Name");
}

TEST(RedrawTest, CancelledAfterLocatingKeepsTheDecision) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  ScriptedVision vision;
  vision.answer = [&, cancel = cancel](const chat::ChatRequest& req) {
    // Cancels while the question is being answered, so a usable answer arrives in a context that
    // is already done.
    if (SchemaName(req) == "which_line") cancel();
    return std::string("{\"box\": 2}");
  };
  ScriptedEditor editor;
  editor.answer = PaintBar;
  ImageSynth s(Engine{.editor = &editor, .vision = &vision}, "in.png", true);
  const ImageRedaction d{.ImageID = "image", .Action = "cover", .Regions = {kMiddle}};
  // The answer named a valid box, but a cancelled job has to hand back the decision as it came,
  // not partly worked.
  EXPECT_EQ(s.redraw(ctx, ThreeLines(), &JaneReplacer(), d), d);
  EXPECT_TRUE(editor.calls().empty());
  // The interrupted location was not kept: a later job asks again.
  auto again = s.locateRegions(base::Background(), "image", ThreeLines(), {kMiddle});
  // One question from the cancelled run and one from this call; a stored location would have left
  // it at one.
  EXPECT_EQ(vision.requests().size(), 2u);
  EXPECT_TRUE(again[0].onLine);
}

TEST(ApplyTest, OnlyDecisionsWithTextAreWorked) {
  ScriptedVision vision;
  const std::string png = Png(OneLine());
  // Maps image ids to encoded files. The id "missing" is left out, so its decision has no picture
  // to work on.
  Engine engine{.vision = &vision, .pictures = [&](const std::string& path) {
                  EXPECT_EQ(path, "in.png");
                  return base::Result<std::map<std::string, std::string>>(
                      std::map<std::string, std::string>{{"image", png}, {"bomb", BombPng()}});
                }};
  ImageSynth s(engine, "in.png", true);  // synthetic, but no editor
  const std::vector<ImageRedaction> in = {
      {.ImageID = "image", .Action = "none", .Regions = {kName}},
      {.ImageID = "image", .Action = "blur", .Regions = {kPhoto}},
      {.ImageID = "image", .Action = "blur", .Description = "A man on a bench."},
      {.ImageID = "bomb", .Action = "cover", .Regions = {kName}},
      {.ImageID = "missing", .Action = "cover", .Regions = {kName}},
      {.ImageID = "image", .Action = "cover", .Regions = {kName, kPhoto}},
  };
  std::vector<std::string> stages;
  LogCapture logs;
  auto out = s.apply(base::Background(), in, &JaneReplacer(),
                     [&](const std::string& stage, const std::string& detail) {
                       stages.push_back(stage + " " + detail);
                     });
  ASSERT_EQ(out.size(), in.size());
  // Each decision except the last must come back unchanged and in its place, including those whose
  // picture is refused or absent.
  for (size_t i = 0; i + 1 < in.size(); ++i) EXPECT_EQ(out[i], in[i]) << i;
  EXPECT_EQ(out.back().Action, "replace");
  // Three decisions have regions with text and an action to carry out: the huge one, the missing
  // one and the last. The first two keep their numbers but report no stage, so the only message
  // says 3/3.
  EXPECT_EQ(stages, std::vector<std::string>{"synthesizing_images image 3/3"});
  EXPECT_TRUE(logs.Has("anonymize.image_synth_decode_failed")) << "the huge picture is refused";

  // Nothing to work: the pictures are not even read.
  ImageSynth idle(
      Engine{.pictures =
                 [](const std::string&) {
                   ADD_FAILURE() << "pictures read";
                   return base::Result<std::map<std::string, std::string>>(base::Fail("x"));
                 }},
      "in.png", false);
  // A null replacer and an empty progress callback are accepted here.
  EXPECT_EQ(idle.apply(base::Background(), {in[0], in[1], in[2]}, nullptr, {}),
            (std::vector<ImageRedaction>{in[0], in[1], in[2]}));
}

}  // namespace
}  // namespace velisk::imagesynth
