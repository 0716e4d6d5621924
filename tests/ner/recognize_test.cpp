/*
 * Runs the model in VELISK_NER_MODEL over whole texts and checks the labels, scores and byte
 * offsets of the spans, then checks the errors Tagger::Load gives for damaged model directories.
 * The recognition tests share the one tagger held by Model(), and Persons() turns a result into
 * plain substrings. The loading test works on copies in a temporary directory and leaves the real
 * model as it is.
 */
#include "ner/recognize.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/utf8.h"

namespace velisk::ner {
namespace {

const std::vector<std::string> kAll = {"person", "organization", "city"};

// The local static is initialised on the first call only, so the model is loaded once and later
// calls return the same tagger.
const Tagger& Model() {
  static const std::unique_ptr<Tagger> t = [] {
    auto loaded = Tagger::Load(VELISK_NER_MODEL);
    EXPECT_TRUE(loaded) << loaded.error().message();
    return loaded ? std::move(*loaded) : nullptr;
  }();
  return *t;
}

// Cuts each span out of the text by its byte offsets, so a wrong offset shows up as a wrong name.
// A failed call is recorded as a test failure and gives an empty list.
std::vector<std::string> Persons(std::string_view text) {
  auto spans = Recognize(Model(), text, {"person"}, 0.35);
  EXPECT_TRUE(spans) << spans.error().message();
  std::vector<std::string> out;
  for (const Span& s : spans ? *spans : std::vector<Span>{}) {
    out.emplace_back(text.substr(s.start, s.end - s.start));
  }
  return out;
}

TEST(Recognize, PersonNamesInProseOfSeveralLanguages) {
  struct Case {
    const char* text;
    std::vector<std::string> persons;
  };
  // Offsets must count bytes: "Jürgen Habermann" is 16 characters but 17 bytes long in UTF-8. The
  // last text holds no name and guards against false finds.
  const Case cases[] = {
      {"Yesterday Margaret Thornbury met the mayor to discuss the new bridge.",
       {"Margaret Thornbury"}},
      {"Gestern hat Jürgen Habermann in Hamburg einen Vortrag gehalten.", {"Jürgen Habermann"}},
      {"El abogado Joaquín Ferrández presentó el recurso ante el tribunal.", {"Joaquín Ferrández"}},
      {"Il dottor Giuseppe Lombardini ha firmato il referto ieri mattina.",
       {"Giuseppe Lombardini"}},
      {"The invoice for the new printer is attached.", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Persons(c.text), c.persons) << c.text;
}

TEST(Recognize, OnlyTheLabelsAskedForAndNotBelowTheThreshold) {
  const std::string text = "Margaret Thornbury works for Siemens in Munich.";
  auto none = Recognize(Model(), text, {"email address"}, 0.35);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto strict = Recognize(Model(), text, kAll, 1.0);
  ASSERT_TRUE(strict);
  EXPECT_TRUE(strict->empty());
  // Threshold 0 should let spans through, and the check that some came back keeps the loop below
  // from passing without testing anything.
  auto all = Recognize(Model(), text, kAll, 0.0);
  ASSERT_TRUE(all);
  EXPECT_FALSE(all->empty());
  for (const Span& s : *all) {
    EXPECT_NE(std::find(kAll.begin(), kAll.end(), s.label), kAll.end()) << s.label;
    EXPECT_GE(s.score, 0.0);
    EXPECT_LE(s.score, 1.0);
  }
}

// A long text is read in pieces and windows: every copy of a sentence is
// tagged as the sentence alone is, at its own offset.
TEST(Recognize, LongTextsGiveTheSameSpansAtEveryCopy) {
  const std::string sentence = "Yesterday Margaret Thornbury met the mayor to discuss the bridge. ";
  const auto alone = Recognize(Model(), sentence, {"person"}, 0.35);
  ASSERT_TRUE(alone);
  ASSERT_EQ(alone->size(), 1u);
  std::string text;
  // Rounded down to whole sentences, so the text is at most three times kPieceBytes long.
  const size_t copies = 3 * kPieceBytes / sentence.size();
  for (size_t i = 0; i < copies; ++i) text += sentence;
  auto spans = Recognize(Model(), text, {"person"}, 0.35);
  ASSERT_TRUE(spans);
  size_t matching = 0;
  for (const Span& s : *spans) {
    // Start of the copy the span begins in. The sentence is 66 bytes long, so a span starting at
    // 142 belongs to the copy at 132 and has offset 10 within it.
    const size_t at = s.start - s.start % sentence.size();
    matching += s.start - at == (*alone)[0].start && s.end - at == (*alone)[0].end;
  }
  // A copy cut by a piece boundary may differ; all others match.
  EXPECT_GE(matching + 3, copies);
  // The upper bound catches names reported twice or split in many copies, which the count of
  // matches alone would let pass.
  EXPECT_LE(spans->size(), copies + 3);
}

TEST(Recognize, InvalidUTF8KeepsByteOffsets) {
  // The name lies at bytes 24 to 42. Offsets taken from a text where the two invalid bytes before
  // it had become three-byte replacement characters would be 4 too high.
  const std::string text = "Bad \xff\xfe bytes. Yesterday Margaret Thornbury met the mayor \xc3.";
  auto spans = Recognize(Model(), text, {"person"}, 0.35);
  ASSERT_TRUE(spans);
  ASSERT_EQ(spans->size(), 1u);
  EXPECT_EQ(text.substr((*spans)[0].start, (*spans)[0].end - (*spans)[0].start),
            "Margaret Thornbury");
}

TEST(Tagger, ModelFilesThatDoNotLoad) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("ner-bad-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The other model files are good copies, so in the cases below only ner.onnx can cause the
  // failure.
  for (const char* f : {"ner-tags.txt", "ner-chars.txt", "ner-case.txt"}) {
    fs::copy_file(fs::path(VELISK_NER_MODEL) / f, dir / f, fs::copy_options::overwrite_existing);
  }
  struct Case {
    const char* name;
    std::string content;  // of ner.onnx; "-" for no file
    const char* want;
  };
  const Case cases[] = {
      {"missing", "-", "load model: ner.onnx: cannot open"},
      {"empty", "", "load model: ner.onnx: empty file"},
      {"corrupt", "not a model at all", "load model: ner.onnx: "},
  };
  for (const Case& c : cases) {
    // Removes what the case before wrote; for "-" nothing takes its place.
    fs::remove(dir / "ner.onnx");
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before Load reads it.
    if (c.content != "-") std::ofstream(dir / "ner.onnx", std::ios::binary) << c.content;
    auto t = Tagger::Load(dir.string());
    ASSERT_FALSE(t) << c.name;
    EXPECT_TRUE(t.error().message().starts_with(c.want)) << c.name << ": " << t.error().message();
  }
  // ner.onnx still holds the corrupt bytes of the last case, so the message expected below also
  // shows that a bad case table is reported ahead of a bad model.
  std::ofstream(dir / "ner-case.txt") << "U zz 41\n";
  auto t = Tagger::Load(dir.string());
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "load model: ner-case.txt: line 1: not a hex code point: \"zz\"");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velisk::ner
