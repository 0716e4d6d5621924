// The ONNX Runtime back end with the real runtime and models, and tiny
// hand-written models for the load checks.
#include "ocr/ort_backend.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "image/tool.h"
#include "ocr/dict.h"
#include "onnx_writer.h"

namespace velisk::ocr {
namespace {

namespace fs = std::filesystem;
using velisk::testing::TempDir;

// Both paths come from the build. The runtime path is also part of an expected error text, so it
// is compared exactly as given here.
const std::string kLib = VELISK_ORT_LIB;
const std::string kModels = VELISK_OCR_MODELS;

// A models folder: each of det, rec, cls linked to the real model or
// written from the given bytes; an empty name leaves that model out.
void Folder(const TempDir& dir, const std::map<std::string, std::string>& fakes,
            const std::string& missing = "") {
  for (const std::string kind : {"det", "rec", "cls"}) {
    fs::create_directories(dir.File(kind));
    const std::string path = dir.File(kind + "/" + kind + ".onnx");
    // The check comes after the folder is created, so a missing model leaves an empty folder and
    // only the file itself is absent.
    if (kind == missing) continue;
    if (auto it = fakes.find(kind); it != fakes.end()) {
      ASSERT_TRUE(base::WriteFileAtomic(path, it->second));
    } else {
      fs::create_symlink(kModels + "/" + kind + "/" + kind + ".onnx", path);
    }
  }
}

// input [N, 3, 48, width] → the mean over channels [N, 48, width].
std::string RecModel(onnx::Dim width) {
  using namespace onnx;
  // Averaging over axis 1 without keeping it turns [N, 3, 48, width] into [N, 48, width]. Read as
  // recogniser output, that is 48 time steps with width classes, so the width chooses the class
  // count.
  return Model({Node("ReduceMean", {"x"}, "y", {IntsAttr("axes", {1}), IntAttr("keepdims", 0)})},
               {Value("x", {std::string("N"), int64_t(3), int64_t(48), width})},
               {Value("y", {std::string("N"), int64_t(48), width})});
}

// input [N, 3, 48, 192] → one mean per line, shaped [N, 1].
std::string OneColumnClassifier() {
  using namespace onnx;
  // The mean keeps its dimensions as [N, 1, 1, 1], and the reshape to {-1, 1} leaves the batch
  // size to be inferred, giving one column per line.
  return Model(
      {Node("ReduceMean", {"x"}, "m", {IntsAttr("axes", {1, 2, 3}), IntAttr("keepdims", 1)}),
       Node("Reshape", {"m", "shape"}, "y")},
      {Value("x", {std::string("N"), int64_t(3), int64_t(48), int64_t(192)})},
      {Value("y", {std::string("N"), int64_t(1)})}, {Int64Tensor("shape", {-1, 1})});
}

std::string TwoInputs() {
  using namespace onnx;
  const std::vector<Dim> dims = {std::string("N"), int64_t(3), int64_t(48), std::string("W")};
  return Model({Node("Add", {"a", "b"}, "y")}, {Value("a", dims), Value("b", dims)},
               {Value("y", dims)});
}

TEST(OrtTest, DictionaryMatchesTheShippedModels) {
  // The two classes beyond the 6623 entries are the blank at index 0 and the space at the last
  // index.
  EXPECT_EQ(Dict().size(), 6623u);
  EXPECT_EQ(RecClasses(), 6625);
  EXPECT_EQ(Dict()[0], "'");
  // A carriage return is removed only in front of a line feed, so the unterminated last line keeps
  // its own; empty lines are skipped, and spaces are kept.
  EXPECT_EQ(ParseDict("a\r\nb\n\nc\r"), (std::vector<std::string>{"a", "b", "c\r"}));
  EXPECT_EQ(ParseDict(" x \r\n"), (std::vector<std::string>{" x "}));
  std::vector<int32_t> labels;
  std::vector<float> probs;
  // Both rows hold a tie, 0.7 at indices 1 and 2 and 0.9 at indices 0 and 2, and the lower index
  // must win.
  const float rows[] = {0.2f, 0.7f, 0.7f, 0.1f, 0.9f, 0.3f, 0.9f, 0.0f};
  argmaxRows(rows, 2, 4, labels, probs);
  EXPECT_EQ(labels, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(probs, (std::vector<float>{0.7f, 0.9f}));
  EXPECT_EQ(Threads(), std::min(4, static_cast<int>(std::thread::hardware_concurrency())));
}

TEST(OrtTest, RuntimeLoadsOncePerProcessFromOnePath) {
  // Sessions are counted for the whole process, so the checks compare with the count at the start
  // instead of with fixed numbers.
  const int before = OpenSessions();
  auto a = NewORT(kLib, kModels, 1);
  ASSERT_TRUE(a) << a.error().message();
  // One session each for detection, recognition and classification.
  EXPECT_EQ(OpenSessions(), before + 3);
  auto b = NewORT(kLib, kModels, 2);
  ASSERT_TRUE(b) << b.error().message();
  (*b)->Close();
  (*b)->Close();  // harmless again
  // Closing b released its own three sessions and, although called twice, did not take the count
  // below the three that a still holds.
  EXPECT_EQ(OpenSessions(), before + 3);
  auto other = NewORT("/opt/elsewhere/libonnxruntime.so", kModels, 1);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(), "onnxruntime already loaded from " + kLib);
  // Destroying a back end without calling Close releases its sessions as well.
  a->reset();
  EXPECT_EQ(OpenSessions(), before);
}

TEST(OrtTest, ModelsThatDoNotFitAreRefusedAndReleased) {
  // The returned back end is a temporary and is destroyed with this statement, so its sessions are
  // gone before the count is taken.
  ASSERT_TRUE(NewORT(kLib, kModels, 1));  // the runtime, so counts below are sessions only
  const int before = OpenSessions();
  struct Case {
    std::string name;
    std::map<std::string, std::string> fakes;
    std::string missing;
    std::string error;  // whole message, or its start when it ends with ": "
  };
  const Case cases[] = {
      {"missing classifier", {}, "cls", "load cls/cls.onnx: "},
      {"rec with another class count",
       {{"rec", RecModel(int64_t(6626))}},
       "",
       "rec/rec.onnx has 6626 classes, the dictionary needs 6625"},
      {"rec with two inputs",
       {{"rec", TwoInputs()}},
       "",
       "rec/rec.onnx: 2 inputs, 1 outputs, want 1 and 1"},
      {"det that is no model", {{"det", "not onnx"}}, "", "load det/det.onnx: "},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Folder(dir, c.fakes, c.missing);
    auto r = NewORT(kLib, dir.path(), 1);
    ASSERT_FALSE(r) << c.name;
    const std::string& msg = r.error().message();
    // An expected text ending in ": " is only a prefix, because the runtime words the rest; the
    // length check makes sure that a cause really follows it.
    if (c.error.ends_with(": ")) {
      EXPECT_EQ(msg.rfind(c.error, 0), 0u) << c.name << ": " << msg;
      EXPECT_GT(msg.size(), c.error.size()) << c.name;
    } else {
      EXPECT_EQ(msg, c.error) << c.name;
    }
    // Sessions opened before the unfit model was met must be released too, or a refused load would
    // leave the count higher.
    EXPECT_EQ(OpenSessions(), before) << c.name;
  }
  TempDir dir;
  // With a symbolic width the class count is unknown at load time, so there is nothing to compare
  // with the dictionary and the model is accepted.
  Folder(dir, {{"rec", RecModel(std::string("W"))}});
  auto loose = NewORT(kLib, dir.path(), 1);
  ASSERT_TRUE(loose) << "a class count that is not fixed loads: " << loose.error().message();
}

TEST(OrtTest, RunsCheckTheOutputShapes) {
  TempDir dir;
  Folder(dir, {{"cls", OneColumnClassifier()}, {"rec", RecModel(std::string("W"))}});
  auto b = NewORT(kLib, dir.path(), 1);
  ASSERT_TRUE(b) << b.error().message();
  // The input has the right size for 4 lines, so the run itself succeeds and the refusal comes
  // from the [4, 1] output.
  auto cls = (*b)->Classify(std::vector<float>(4 * 3 * 48 * 192, 0.5f), 4);
  ASSERT_FALSE(cls);
  EXPECT_EQ(cls.error().message(), "classify: output shape [4 1]");
  // The channel mean as "classes": ties go to the lowest index.
  auto rec = (*b)->Recognize(std::vector<float>(2 * 3 * 48 * 16, 0.25f), 2, 16);
  ASSERT_TRUE(rec) << rec.error().message();
  EXPECT_EQ(rec->steps, 48);
  EXPECT_EQ(rec->labels.size(), 96u);
  EXPECT_EQ(rec->labels[5], 0);
  EXPECT_FLOAT_EQ(rec->probs[5], 0.25f);
  // Ten values cannot fill a 3 × 32 × 32 input, which needs 3072.
  auto bad = (*b)->Detect(std::vector<float>(10), 32, 32);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message().rfind("detect: ", 0), 0u) << bad.error().message();
  (*b)->Close();
  // This input has the right size, so the failure can only come from the back end being closed.
  EXPECT_FALSE((*b)->Detect(std::vector<float>(3 * 32 * 32), 32, 32));
}

TEST(OrtTest, RealModelsAnswerInTheirShapes) {
  auto b = NewORT(kLib, kModels, Threads());
  ASSERT_TRUE(b) << b.error().message();
  // Unequal sides make a swap of height and width visible in the answer.
  auto det = (*b)->Detect(std::vector<float>(3 * 64 * 96, 0.0f), 64, 96);
  ASSERT_TRUE(det) << det.error().message();
  EXPECT_EQ(det->mapH, 64);
  EXPECT_EQ(det->mapW, 96);
  EXPECT_EQ(det->map.size(), 64u * 96);
  auto cls = (*b)->Classify(std::vector<float>(3 * 3 * 48 * 192, 0.0f), 3);
  ASSERT_TRUE(cls) << cls.error().message();
  EXPECT_EQ(cls->size(), 3u);
  auto rec = (*b)->Recognize(std::vector<float>(3 * 48 * 80, 1.0f), 1, 80);
  ASSERT_TRUE(rec) << rec.error().message();
  // The recogniser gives one step for 8 input columns, so a width of 80 yields 10 steps.
  EXPECT_EQ(rec->steps, 10);
  EXPECT_EQ(rec->labels.size(), 10u);
}

}  // namespace
}  // namespace velisk::ocr
