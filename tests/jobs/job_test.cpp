/*
 * Runs the anonymising job on small files in a temporary folder and checks the copy it writes, the
 * stored row and report, and the error when it refuses. Each test gets its own database, with a
 * service built from a store sink, the document rewriters and one detector shared by the tests.
 * Tests steer the job by replacing svc_ with a service that has a failing sink, a different
 * rewriter or no store. Run sends an input through AnonymizeInternal into out_; afterwards the
 * tests count the files there and query store_, so a failure is judged by what it left behind as
 * well as by its message.
 */
#include "jobs/job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "../db/temp_dir.h"
#include "base/context.h"
#include "base/file.h"
#include "db/db.h"
#include "engine/engines.h"
#include "jobs/document_images.h"
#include "jobs/job_facts.h"
#include "jobs/store_sink.h"
#include "lite/engine.h"
#include "store/store.h"

namespace velisk::jobs {
namespace {

namespace fs = std::filesystem;

// Holds four values to replace, each once: two names, a phone number and an e-mail address. The
// count of applied replacements checked below rests on this.
constexpr const char* kLetter =
    "Dear Ana Ruiz,\nplease call me at +34 612 345 678 or write to ana.ruiz@example.com.\n"
    "Best regards, Jonas Weber\n";
// The phone number is listed without its country prefix, so a copy that changed only the +34 would
// still be caught.
const std::vector<std::string> kOriginals = {"Ana Ruiz", "612 345 678", "ana.ruiz@example.com",
                                             "Jonas Weber"};

// The static is filled by the first call and shared after that, so the engine is built once for
// these tests. The lambda uses EXPECT because ASSERT works only in functions that return void.
std::shared_ptr<const engine::LiteDetector> Detector() {
  static auto detector = [] {
    auto engine = lite::Engine::New("");
    EXPECT_TRUE(engine) << engine.error().message();
    return engine::NewLiteDetector(std::shared_ptr<const lite::Engine>(std::move(*engine)),
                                   "medium");
  }();
  return detector;
}

// Binary mode writes the bytes as given, which matters for the tests that compare text or use a
// file signature. The stream closes at the end of the statement.
void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// A file that can't be read gives an empty string, so a missing input compares equal before and
// after a run.
std::string Hash(const std::string& path) {
  auto h = store::FileSHA256(path);
  return h ? *h : "";
}

// A folder that was never created counts as zero, so the same check serves jobs refused before and
// after the output folder is made.
int FilesIn(const std::string& dir) {
  if (!fs::exists(dir)) return 0;
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// Refuses each document, to show what the job does when the copy is written but its row can't be
// stored.
class FailingSink : public engine::DocumentSink {
 public:
  base::Status InsertDocument(const base::Context&, const store::Document&) override {
    return base::Fail("disk full");
  }
};

// The format's writer, but its own check reports two originals still in
// the copy.
class LeakyRewriter : public engine::DocumentRewriter {
 public:
  explicit LeakyRewriter(std::unique_ptr<engine::DocumentRewriter> inner)
      : inner_(std::move(inner)) {}
  base::Result<engine::DocumentRewriteResult> Rewrite(const std::string& input,
                                                      const std::string& output,
                                                      const anonymize::Replacer& r) override {
    auto res = inner_->Rewrite(input, output, r);
    // Only a successful rewrite has its count overwritten; an error from the inner writer passes
    // through unchanged.
    if (res) res->LeaksRemaining = 2;
    return res;
  }

 private:
  std::unique_ptr<engine::DocumentRewriter> inner_;
};

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = db::DB::Open(base::Background(), dir_.Join("velisk.db"));
    ASSERT_TRUE(db) << db.error().message();
    db_ = std::move(*db);
    store_ = std::make_unique<store::Store>(*db_);
    svc_ = Service(std::make_shared<StoreSink>(*store_));
    out_ = dir_.Join("out");
  }
  // The sink may be null, which is how a service without a store is made.
  std::shared_ptr<const engine::Service> Service(std::shared_ptr<engine::DocumentSink> sink) {
    return engine::LiteEngine({.Store = std::move(sink), .Rewriter = DocumentRewriters()},
                              Detector());
  }
  // Fixes the output folder and leaves the optional arguments unset, so a test names only what it
  // varies: the input, the mode, the context or the stage callback.
  base::Result<Result> Run(const std::string& input, const std::string& mode = "replacement",
                           const base::Context& ctx = base::Background(),
                           const engine::StageSink& stage = nullptr) {
    return AnonymizeInternal(*svc_, ctx, input, "", mode, nullptr, stage, nullptr, out_, false,
                             false);
  }

  // Members are destroyed from last to first, so the service goes before the store, the store
  // before the database, and the temporary folder last.
  testing::TempDir dir_;
  std::unique_ptr<db::DB> db_;
  std::unique_ptr<store::Store> store_;
  std::shared_ptr<const engine::Service> svc_;
  std::string out_;
};

TEST_F(JobTest, TextJobWritesTheCopyAndStoresRowReportAndPairs) {
  const std::string input = dir_.Join("Letter to Ana Ruiz.txt");
  WriteFile(input, kLetter);
  const std::string before = Hash(input);
  std::vector<std::string> stages;
  // The context carries the facts object into the job, and the test reads it after the run.
  auto [ctx, facts] = WithJobFacts(base::Background());
  auto res = Run(input, "replacement", ctx,
                 [&](std::string_view s, std::string_view) { stages.emplace_back(s); });
  ASSERT_TRUE(res) << res.error().message();

  // Named from the anonymised stem and the document id; no original in it.
  const std::string name = fs::path(res->Entry.OutputPath).filename().string();
  // The name inside the file name must be replaced too, so the input is deliberately called after
  // a person.
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(Letter to \[NAME_\d+\]__[0-9a-f]{8}\.txt)")))
      << name;
  // The first double underscore ends the stem, as a placeholder such as [NAME_1] has only a single
  // one. In "Letter to [NAME_1]__0a1b2c3d.txt" the eight characters after it are 0a1b2c3d, the
  // start of the document id.
  EXPECT_EQ(name.substr(name.find("__") + 2, 8), res->Entry.ID.substr(0, 8));
  auto written = base::ReadFile(res->Entry.OutputPath);
  ASSERT_TRUE(written);
  for (const std::string& o : kOriginals) EXPECT_EQ(written->find(o), std::string::npos) << o;
  EXPECT_NE(written->find("[EMAIL_1]"), std::string::npos) << *written;
  EXPECT_EQ(Hash(input), before);
  EXPECT_EQ(res->LeaksRemaining, 0);
  // Two names, one phone number and one e-mail address, each occurring once in the letter.
  EXPECT_EQ(res->Applied, 4);
  EXPECT_EQ(FilesIn(out_), 1);  // no temporary file left

  auto row = store_->GetDocument(base::Background(), 1, res->Entry.ID);
  ASSERT_TRUE(row) << row.error().message();
  // The stored hash is that of the finished copy on disk, so the row can be matched to its file.
  EXPECT_EQ(row->OutputSHA256, Hash(res->Entry.OutputPath));
  EXPECT_EQ(row->Mode, "replacement");
  EXPECT_EQ(row->EntityCount, static_cast<int64_t>(res->Mappings.size()));
  // The row's name is the file name without the id: "Letter to [NAME_1]__0a1b2c3d.txt" is stored
  // as "Letter to [NAME_1].txt".
  EXPECT_EQ(row->AnonymizedName, name.substr(0, name.find("__")) + ".txt");
  auto report = store_->GetDocumentReport(base::Background(), res->Entry.ID);
  ASSERT_TRUE(report) << report.error().message();
  // The report keeps the source text as it was read, with the originals still in it.
  EXPECT_EQ(report->ExtractedText, kLetter);
  EXPECT_EQ(report->OutputBytes, static_cast<int64_t>(written->size()));
  EXPECT_EQ(report->LeaksRemaining, 0);

  // The pairs are recorded by a separate call after the run, under the id the job gave the
  // document.
  ASSERT_TRUE(RecordPairs(base::Background(), *store_, res->Entry.ID, res->Mappings));
  auto pairs = store_->ListReplacements(base::Background(), res->Entry.ID);
  ASSERT_TRUE(pairs);
  EXPECT_EQ(pairs->size(), res->Mappings.size());

  // Extraction must be announced first and storing last, with the rewrite somewhere between them.
  EXPECT_EQ(stages.front(), "extracting");
  EXPECT_NE(std::find(stages.begin(), stages.end(), "rewriting"), stages.end());
  EXPECT_EQ(stages.back(), "persisting");
  EXPECT_EQ(facts->Pages(), 0);
}

TEST_F(JobTest, LeaksTheWriterFoundReachTheResultAndTheStoredReport) {
  svc_ =
      engine::LiteEngine({.Store = std::make_shared<StoreSink>(*store_),
                          .Rewriter =
                              [](const std::string& path) {
                                // The service asks for a writer by path. The real one for that
                                // path is made first and then wrapped, so the copy is written as
                                // usual and only the reported count differs.
                                return std::make_unique<LeakyRewriter>(DocumentRewriters()(path));
                              }},
                         Detector());
  const std::string input = dir_.Join("letter.txt");
  WriteFile(input, kLetter);
  auto res = Run(input);
  ASSERT_TRUE(res) << res.error().message();
  // Leaks do not fail the job. The count of 2 has to arrive unchanged in the result, its JSON, the
  // stored report and the report's JSON.
  EXPECT_EQ(res->LeaksRemaining, 2);
  EXPECT_EQ(ResultJson(*res)["leaks_remaining"], 2);
  auto report = store_->GetDocumentReport(base::Background(), res->Entry.ID);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->LeaksRemaining, 2);
  EXPECT_EQ(store::ToJson(*report)["leaks_remaining"], 2);
}

// Both copies come from the same stem, so the second run must get a name of its own and not
// overwrite the first.
TEST_F(JobTest, TwoJobsOnOneFileWriteTwoFiles) {
  const std::string input = dir_.Join("letter.txt");
  WriteFile(input, kLetter);
  auto a = Run(input);
  auto b = Run(input, "redaction");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->Entry.OutputPath, b->Entry.OutputPath);
  auto redacted = base::ReadFile(b->Entry.OutputPath);
  ASSERT_TRUE(redacted);
  EXPECT_NE(redacted->find("[REDACTED]"), std::string::npos) << *redacted;
  EXPECT_EQ(FilesIn(out_), 2);
}

TEST_F(JobTest, BadInputFailsClearlyAndLeavesTheOriginal) {
  const std::string letter = dir_.Join("letter.txt");
  WriteFile(letter, kLetter);
  // White space alone counts as no text.
  WriteFile(dir_.Join("x.txt"), "  \n\t\n");
  WriteFile(dir_.Join("notes.xyz"), kLetter);
  // A regular file stands where a parent folder is needed, so creating blocker/out has to fail.
  WriteFile(dir_.Join("blocker"), "a file where a folder should be");
  // Quoting that breaks half-way: every later row would be one cell.
  WriteFile(dir_.Join("broken.csv"), "id,name,note\n1,Ana Ruiz,ok\n2,Bo Li,\"open\n3,Cy Dee,x\n");
  struct Case {
    std::string input, mode, outDir, error;
  };
  const std::vector<Case> cases = {
      {dir_.Join("missing.txt"), "replacement", out_, "stat input: "},
      {letter, "Redaction", out_, "invalid mode \"Redaction\""},
      {letter, "redact", out_, "invalid mode \"redact\""},
      {dir_.Join("x.txt"), "replacement", out_, "no text extracted from x.txt"},
      {letter, "replacement", dir_.Join("blocker") + "/out", "mkdir output: "},
      {dir_.Join("notes.xyz"), "replacement", out_, "no rewriter for .xyz"},
      {dir_.Join("broken.csv"), "replacement", out_,
       "rewrite: parse csv: line 3: quoted field is never closed"},
  };
  for (const Case& c : cases) {
    const std::string before = Hash(c.input);
    auto res = AnonymizeInternal(*svc_, base::Background(), c.input, "", c.mode, nullptr, nullptr,
                                 nullptr, c.outDir, false, false);
    ASSERT_FALSE(res) << c.input << " " << c.mode;
    // Only the start of the message is compared, as the rest may hold text from the system.
    EXPECT_TRUE(res.error().message().starts_with(c.error))
        << c.error << " vs " << res.error().message();
    EXPECT_EQ(Hash(c.input), before) << c.input;
  }
  // Also covers the CSV case, which fails as late as the rewrite and must not leave a partial
  // copy.
  EXPECT_EQ(FilesIn(out_), 0);
  auto rows = store_->ListDocuments(base::Background(), 1);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
}

// The copy is written before its row is stored. When storing fails the job returns an error, yet
// the finished file stays in the folder.
TEST_F(JobTest, StoreFailureKeepsTheOutput) {
  const std::string input = dir_.Join("letter.txt");
  WriteFile(input, kLetter);
  svc_ = Service(std::make_shared<FailingSink>());
  auto res = Run(input);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "store doc: disk full");
  EXPECT_EQ(FilesIn(out_), 1);
}

TEST_F(JobTest, TextLikeTypesTheFolderWalkTakesAreWrittenAsText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"notes.yaml", "author: Ana Ruiz\nmail: ana.ruiz@example.com\n"},
      {"notes.yml", "author: Ana Ruiz\nmail: ana.ruiz@example.com\n"},
      {"notes.rtf", "{\\rtf1\\ansi Dear Ana Ruiz, write to ana.ruiz@example.com.\\par}\n"},
      {"notes.htm", "<p>Dear Ana Ruiz, write to ana.ruiz@example.com.</p>\n"},
      {"NOTES.YML", "author: Ana Ruiz\nmail: ana.ruiz@example.com\n"},
  };
  for (const auto& [name, content] : cases) {
    const std::string input = dir_.Join(name);
    WriteFile(input, content);
    auto res = Run(input);
    ASSERT_TRUE(res) << name << ": " << res.error().message();
    auto out = base::ReadFile(res->Entry.OutputPath);
    ASSERT_TRUE(out) << name;
    // Compares from the first dot on, so NOTES.YML must give a copy ending in .YML, with the case
    // kept.
    EXPECT_TRUE(res->Entry.OutputPath.ends_with(name.substr(name.find('.')))) << name;
    EXPECT_EQ(out->find("ana.ruiz@example.com"), std::string::npos) << name << ": " << *out;
    EXPECT_EQ(out->find("Ana Ruiz"), std::string::npos) << name << ": " << *out;
    // Only the values change: the format's own marks stay.
    EXPECT_EQ(out->front(), content.front()) << name << ": " << *out;
    EXPECT_EQ(out->back(), '\n') << name;
  }
}

TEST_F(JobTest, InputsThatAreNoFileOrNotTheirFormatFailAtOnce) {
  const std::string fifo = dir_.Join("pipe.txt"), folder = dir_.Join("x.pdf");
  // A job that opened the pipe would wait for a writer forever.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  // The bytes begin with the PNG signature under a .pdf name, so the refusal has to come from the
  // content and not from the extension.
  WriteFile(dir_.Join("scan.pdf"), "\x89PNG\r\n\x1a\n rest of a picture");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {fifo, fifo + " is a named pipe, not a file"},
      {folder, folder + " is a folder, not a file"},
      {dir_.Join("scan.pdf"), dir_.Join("scan.pdf") + " is a PNG image, not a PDF"},
  };
  for (const auto& [input, want] : cases) {
    auto res = Run(input);
    ASSERT_FALSE(res) << input;
    EXPECT_EQ(res.error().message(), want);
  }
  EXPECT_EQ(FilesIn(out_), 0);
}

TEST_F(JobTest, NoStoreIsAFailureBeforeAnyWork) {
  const std::string input = dir_.Join("letter.txt");
  WriteFile(input, kLetter);
  svc_ = Service(nullptr);
  auto res = Run(input);
  ASSERT_FALSE(res);
  // Matched by error identity, not by its wording, so callers can tell this case from others.
  EXPECT_TRUE(base::Is(res.error(), ErrNoStore)) << res.error().message();
  EXPECT_EQ(FilesIn(out_), 0);
}

// Cancelling from inside the stage callback hits the same point in each run, with no timing
// involved: the rewrite has been announced but no copy may appear.
TEST_F(JobTest, CancelledBeforeTheRewriteWritesNothing) {
  const std::string input = dir_.Join("letter.txt");
  WriteFile(input, kLetter);
  const std::string before = Hash(input);
  auto [ctx, cancel] = base::WithCancel(base::Background());
  auto res = Run(input, "replacement", ctx, [&cancel](std::string_view s, std::string_view) {
    if (s == "rewriting") cancel();
  });
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "context canceled");
  EXPECT_EQ(FilesIn(out_), 0);
  EXPECT_EQ(Hash(input), before);
}

TEST_F(JobTest, SyntheticModeDrawsValues) {
  const std::string input = dir_.Join("letter.txt");
  WriteFile(input, kLetter);
  auto res = Run(input, "synthetic");
  ASSERT_TRUE(res) << res.error().message();
  auto written = base::ReadFile(res->Entry.OutputPath);
  ASSERT_TRUE(written);
  for (const std::string& o : kOriginals) EXPECT_EQ(written->find(o), std::string::npos) << o;
  // Synthetic mode puts invented values in the text, so no placeholder may show up.
  EXPECT_EQ(written->find("[NAME_"), std::string::npos) << *written;
}

}  // namespace
}  // namespace velisk::jobs
