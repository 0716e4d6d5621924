// Restores of real files: each fixture is anonymised the way the job does it
// (the format writer with the pairs, a document row and its pairs in a real
// velisk.db), then turned back with `velisk restore` and read with outside
// tools.
#include "restore/restore.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "../app/capture.h"
#include "app/restore_command.h"
#include "base/file.h"
#include "base/json.h"
#include "base/random.h"
#include "db/db.h"
#include "engine/engines.h"
#include "jobs/job.h"
#include "jobs/store_sink.h"
#include "restore/pairs.h"
#include "restore/store_sink.h"
#include "rewrite/adapter.h"
#include "run_tool.h"
#include "storage/paths.h"
#include "store/store.h"
#include "test_http.h"

namespace velisk::restore {
namespace {

namespace fs = std::filesystem;
using anonymize::Mapping;

// The script does two jobs: "make" writes the office fixtures into a folder, and "text" prints the
// text of one file.
const std::string kScript = std::string(VELISK_SOURCE_DIR) + "/tests/restore/office_text.py";

// The pairs of the fixtures, original → fake.
const std::vector<Mapping> kPairs = {
    {.Type = "NAME", .Original = "Anna Berger", .Replacement = "Lena Vogt"},
    {.Type = "NAME", .Original = "Karl Hofmann", .Replacement = "Jonas Weber"},
    {.Type = "EMAIL",
     .Original = "anna.berger@example.org",
     .Replacement = "lena.vogt@example.com"},
    {.Type = "EMAIL", .Original = "karl@example.net", .Replacement = "jonas@example.com"},
};

// A failed read marks the test as failed but returns an empty string, so the caller carries on and
// its own comparison also reports.
std::string Slurp(const std::string& path) {
  auto data = base::ReadFile(path);
  EXPECT_TRUE(data) << path;
  return data ? *data : "";
}

// Binary mode keeps the line ends as given. The stream is a temporary, so the file is closed when
// the statement ends and the next step can read it.
void Put(const std::string& path, std::string_view data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Runs an outside program and returns its standard output. Both a program that could not be run
// and a non-zero exit code fail the test, with the error text of whichever happened.
std::string Tool(const std::string& program, const std::vector<std::string>& args) {
  auto r = testing::RunTool(program, args);
  EXPECT_TRUE(r && r->code == 0) << program << ": " << (r ? r->err : r.error().message());
  return r ? r->out : "";
}

// A text layer read by an outside reader.
std::string ReadBack(const std::string& path) {
  if (path.ends_with(".pdf")) return Tool("pdftotext", {"-layout", path, "-"});
  return Tool("/usr/bin/python3", {kScript, "text", path});
}

std::string WithoutSpace(std::string s) {
  // isspace is undefined for negative values, so the bytes are taken as unsigned char.
  std::erase_if(s, [](unsigned char c) { return std::isspace(c) != 0; });
  return s;
}

// Gives each test its own folder with a real database in it. Tests usually write a file, call
// Anonymise to create the copy and its records, then call Restore, which runs the command and has
// to find those records by itself. The engine svc_ is built without a model client, so it serves
// only the restores that work from known pairs.
class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the template must be an array that can be
    // changed.
    char tmpl[] = "/tmp/velisk-restore-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    // The paths are resolved after XDG_CONFIG_HOME is set. The variable stays set because the
    // restore command is given no paths, yet must open the same database as the test.
    auto paths = storage::Resolve();
    ASSERT_TRUE(paths);
    paths_ = *paths;
    ASSERT_TRUE(paths_.EnsureDirs());
    auto db = db::DB::Open(base::Background(), paths_.AppDir + "/velisk.db");
    ASSERT_TRUE(db) << db.error().message();
    db_ = std::move(*db);
    store_ = std::make_unique<store::Store>(*db_);
    svc_ = engine::NewWithModelTag(nullptr, paths_, std::make_shared<StoreSink>(*store_),
                                   rewrite::Factory(), "", false);
  }
  void TearDown() override {
    // The store works on *db_, so it is released first; the folder holding the database file goes
    // last.
    store_.reset();
    db_.reset();
    fs::remove_all(dir_);
  }

  // What the job leaves behind: the anonymised copy in velisk-out/, its
  // document row (with the output's hash) and its pairs.
  std::string Anonymise(const std::string& original, const std::vector<Mapping>& pairs,
                        const std::string& mode = "synthetic") {
    fs::create_directories(dir_ + "/velisk-out");
    const std::string name = fs::path(original).filename();
    // For example, "letter.txt" becomes "velisk-out/letter__001.txt".
    const std::string out = dir_ + "/velisk-out/" + fs::path(original).stem().string() + "__001" +
                            fs::path(original).extension().string();
    // The factory picks the writer by the file's path, so the same helper serves text, tables,
    // office files and PDF.
    auto writer = rewrite::Factory()(original);
    auto res = writer->Rewrite(original, out, anonymize::NewReplacer(pairs));
    EXPECT_TRUE(res) << res.error().message();
    auto hash = store::FileSHA256(out);
    EXPECT_TRUE(hash);
    // A restore is handed only the output file, so the row carries that file's path and hash along
    // with the original's name and the mode.
    store::Document doc{.ID = base::NewUUID(),
                        .UserID = 1,
                        .OrgID = 1,
                        .OriginalName = name,
                        .OriginalPath = original,
                        .AnonymizedName = fs::path(out).filename(),
                        .OutputPath = out,
                        .Mode = mode,
                        .ProfileID = "p1",
                        .ProfileName = "Default",
                        .OutputSHA256 = hash ? *hash : ""};
    // The pairs refer to the document by its ID, so the row is stored before them.
    EXPECT_TRUE(store_->InsertDocument(base::Background(), doc));
    std::vector<store::Replacement> stored;
    for (const auto& m : pairs) {
      stored.push_back({.DocumentID = doc.ID,
                        .EntityType = m.Type,
                        .Original = m.Original,
                        .Replacement = m.Replacement,
                        .Generator = "synthetic"});
    }
    EXPECT_TRUE(store_->InsertReplacements(base::Background(), doc.ID, stored));
    // Kept for tests that check which document a restored copy names as its source.
    last_doc_ = doc.ID;
    return out;
  }

  // Runs the restore command within the test process and captures its exit code and both streams.
  // Output is always JSON, so that Entry can read it. With default options the stored pairs are
  // used.
  app::Captured Restore(std::vector<std::string> files, app::RestoreOptions o = {}) {
    o.files = std::move(files);
    o.json = true;
    return app::RunCaptured(
        [&](std::FILE* out, std::FILE* err) { return app::RunRestore(o, out, err); });
  }

  // The one file entry of a --json run.
  base::Json Entry(const app::Captured& c) {
    auto j = base::ParseJson(c.out);
    EXPECT_TRUE(j) << c.out << c.err;
    // A report that cannot be parsed, or that does not have exactly one entry, gives an empty
    // object.
    if (!j || (*j)["files"].size() != 1) return base::Json::object();
    return (*j)["files"][0];
  }

  std::string dir_;
  storage::Paths paths_;
  std::unique_ptr<db::DB> db_;
  std::unique_ptr<store::Store> store_;
  engine::Service svc_;
  std::string last_doc_;
};

TEST_F(RestoreTest, PlainTextAndCSVComeBackByteForByte) {
  // The contents are chosen to break a restore that tidies up: mixed line ends, a byte that is not
  // valid UTF-8, quoted CSV fields with doubled quotes, and a row of bare separators. "Annabel
  // Bergers" contains pieces of a known name and has to stay as it is.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"letter.txt",
       "Dear Anna Berger,\r\nKarl Hofmann (karl@example.net) met Anna Berger.\n"
       "Write to anna.berger@example.org; Annabel Bergers stays.\n\xff tail"},
      {"members.csv",
       "name,email,note\r\n\"Berger, Anna\",anna.berger@example.org,\"said \"\"hi\"\"\"\r\n"
       "Anna Berger,karl@example.net,Karl Hofmann\r\n;;,,\r\n"},
      {"members.tsv", "name\temail\nKarl Hofmann\tkarl@example.net\n"},
  };
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    const std::string original = dir_ + "/" + name;
    Put(original, content);
    const std::string anonymised = Anonymise(original, kPairs);
    // This name occurs in all three files. Without the check, a rewrite that changed nothing would
    // pass the comparison at the end.
    ASSERT_EQ(Slurp(anonymised).find("Karl Hofmann"), std::string::npos);

    auto c = Restore({anonymised});
    ASSERT_EQ(c.rc, 0) << c.out << c.err;
    base::Json e = Entry(c);
    EXPECT_EQ(e["error"], "");
    EXPECT_GT(e["restored"].get<int64_t>(), 0);
    const std::string restored = e["output"];
    // With no output folder given, the copy goes into "velisk-restored" next to the anonymised
    // file.
    EXPECT_EQ(fs::path(restored).parent_path(), fs::path(dir_ + "/velisk-out/velisk-restored"));
    // The original name ends the new one after two underscores: for "letter.txt" with its 10
    // characters, the last 12 must read "__letter.txt".
    EXPECT_EQ(restored.substr(restored.size() - name.size() - 2), "__" + name);
    EXPECT_EQ(Slurp(restored), content);
    EXPECT_EQ(Slurp(original), content);  // the original is never touched
  }
}

// A table through the job and back: the synthetic copy, made column by
// column, and its stored pairs give the file back byte for byte. Twelve
// cities and sixty close birth dates would share fakes (and so be ambiguous)
// unless each fake is drawn for one original only.
TEST_F(RestoreTest, TableThroughTheJobComesBackByteForByte) {
  const char* given[] = {"Eleanor", "Rupert",  "Priya",  "Tobias", "Imogen",
                         "Callum",  "Harriet", "Oliver", "Freya",  "Alistair"};
  const char* family[] = {"Whitcombe", "Ashdown",    "Kendrick", "Fairweather",
                          "Blackwood", "Pennington", "Hartley"};
  const char* cities[] = {"Oxford", "Cambridge", "Bristol", "Leeds",   "York",    "Edinburgh",
                          "Bath",   "Durham",    "Exeter",  "Norwich", "Chester", "Lincoln"};
  std::string csv = "first_name,last_name,email,city,date_of_birth\r\n";
  for (int i = 0; i < 60; ++i) {
    // Ten first names and seven surnames repeat together only after 70 rows, so all 60 full names
    // differ while each part occurs many times.
    const std::string g = given[i % 10], f = family[i % 7];
    std::string mail = g + "." + f + std::to_string(i) + "@example.org";
    for (char& c : mail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Year, month and day repeat together only after 84 rows, which gives 60 different dates. Row
    // 13, for example, gets 1961-02-14: 60 + 1, 1 + 1 and 1 + 13.
    csv += fmt::format("{},{},{},{},19{:02}-{:02}-{:02}\r\n", g, f, mail, cities[i % 12],
                       60 + i % 3, 1 + i % 12, 1 + i % 28);
  }
  const std::string original = dir_ + "/members.csv";
  Put(original, csv);
  // The fixture's engine uses the restore sink and plain writers; this test builds one with the
  // job's own sink and rewriters.
  engine::Service svc =
      engine::NewWithModelTag(nullptr, paths_, std::make_shared<jobs::StoreSink>(*store_),
                              jobs::DocumentRewriters(), "", false);
  const base::Context ctx = base::Background();
  auto res = jobs::Anonymize(svc, ctx, original, "", "synthetic", nullptr, nullptr,
                             dir_ + "/velisk-out", true, false);
  ASSERT_TRUE(res) << res.error().message();
  // If the table had been treated as running text, the test would not cover the column-wise fakes,
  // so an empty plan ends it here.
  ASSERT_FALSE(res->Entry.ColumnPlanJSON.empty());  // the columnar road
  // The restore reads its pairs from the store, so the job's mappings are recorded there before it
  // runs.
  ASSERT_TRUE(jobs::RecordPairs(ctx, *store_, res->Entry.ID, res->Mappings));
  const std::string anonymised = Slurp(res->Entry.OutputPath);
  EXPECT_EQ(anonymised.find("Whitcombe"), std::string::npos) << anonymised;

  auto c = Restore({res->Entry.OutputPath});
  ASSERT_EQ(c.rc, 0) << c.out << c.err;
  base::Json e = Entry(c);
  EXPECT_EQ(e["error"], "");
  EXPECT_EQ(Slurp(e["output"]), csv);
}

TEST_F(RestoreTest, OfficeAndPDFTextLayersComeBack) {
  // Writes letter.docx and members.xlsx into the folder; the script is expected to print nothing.
  ASSERT_EQ(Tool("/usr/bin/python3", {kScript, "make", dir_}), "");
  const std::string ms = dir_ + "/letter.ms";
  // Source for groff's ms macros, where .LP starts a paragraph. groff writes the PDF to standard
  // output, which is then saved as the fixture.
  Put(ms,
      ".LP\nDear Anna Berger,\n.LP\nKarl Hofmann will sign on Monday.\n"
      ".LP\nWrite to anna.berger@example.org before noon.\n");
  Put(dir_ + "/letter.pdf", Tool("groff", {"-Tpdf", "-ms", ms}));

  for (const std::string name : {"letter.docx", "members.xlsx", "letter.pdf"}) {
    SCOPED_TRACE(name);
    const std::string original = dir_ + "/" + name;
    // The text as an outside reader sees it before anything is changed; the restored file is
    // measured against this.
    const std::string before = ReadBack(original);
    ASSERT_NE(before.find("Karl Hofmann"), std::string::npos) << before;
    const std::string anonymised = Anonymise(original, kPairs);
    const std::string fake = ReadBack(anonymised);
    // Both checks are needed: the name must be gone from what a reader sees, and the fake must be
    // readable in its place.
    EXPECT_EQ(fake.find("Karl Hofmann"), std::string::npos) << fake;
    EXPECT_NE(fake.find("Jonas Weber"), std::string::npos) << fake;

    app::RestoreOptions o;
    // A given folder replaces the default "velisk-restored".
    o.out_dir = dir_ + "/restored";
    auto c = Restore({anonymised}, o);
    ASSERT_EQ(c.rc, 0) << c.out << c.err;
    const std::string restored = Entry(c)["output"];
    EXPECT_EQ(fs::path(restored).parent_path(), fs::path(dir_ + "/restored"));
    if (name.ends_with(".pdf")) {
      // Replacements are drawn where the replaced text began and the rest of
      // the line stays put, so only the gaps may differ.
      EXPECT_EQ(WithoutSpace(ReadBack(restored)), WithoutSpace(before));
    } else {
      EXPECT_EQ(ReadBack(restored), before);
    }
  }
}

TEST_F(RestoreTest, RestoredCopyIsRecordedWithItsPairs) {
  const std::string original = dir_ + "/note.txt";
  Put(original, "Anna Berger and Karl Hofmann.\n");
  const std::string anonymised = Anonymise(original, kPairs);
  const std::string producer = last_doc_;

  auto c = Restore({anonymised});
  ASSERT_EQ(c.rc, 0) << c.err;
  auto docs = store_->ListDocuments(base::Background(), 1);
  ASSERT_TRUE(docs);
  ASSERT_EQ(docs->size(), 2u);
  // The order of the list is not relied on: the restored copy is whichever row is not the
  // anonymised one.
  const store::Document& doc = docs->front().ID == producer ? docs->back() : docs->front();
  EXPECT_EQ(doc.Mode, "deanonymize");
  // For a restore, the anonymised file takes the place of the original.
  EXPECT_EQ(doc.OriginalPath, anonymised);
  EXPECT_EQ(doc.AnonymizedName, "note.txt");
  EXPECT_EQ(doc.ProfileName, "Default");
  EXPECT_EQ(doc.OutputPath, std::string(Entry(c)["output"]));
  EXPECT_EQ(doc.OutputSHA256, *store::FileSHA256(doc.OutputPath));
  // The note contains two names, but all four pairs of the document are counted.
  EXPECT_EQ(doc.EntityCount, 4);

  auto pairs = store_->ListReplacements(base::Background(), doc.ID);
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->size(), 4u);
  // The stored pairs are turned round, with the fake as Original. This one has 21 characters, the
  // next longest 17.
  EXPECT_EQ(pairs->front().Original, "lena.vogt@example.com");  // longest fake first
  EXPECT_EQ(pairs->front().Replacement, "anna.berger@example.org");
  // The generator names the document from which the pairs came.
  EXPECT_EQ(pairs->front().Generator, "deanonymize:" + producer);

  // A restored copy is not itself an output to restore from.
  auto again = Restore({doc.OutputPath});
  EXPECT_EQ(again.rc, 1);
  EXPECT_NE(std::string(Entry(again)["error"]).find("no document in the history"),
            std::string::npos);
}

TEST_F(RestoreTest, FailuresNameTheirCause) {
  const std::string original = dir_ + "/a.txt";
  Put(original, "Anna and Hanna\n");
  struct Case {
    std::vector<Mapping> pairs;
    std::string mode, error;
  };
  // Each case stops a restore for another reason: one fake stands for two originals, the copy was
  // redacted, or the only pair changes nothing and leaves nothing to turn back.
  const std::vector<Case> cases = {
      {{{.Type = "NAME", .Original = "Anna", .Replacement = "Lena"},
        {.Type = "NAME", .Original = "Hanna", .Replacement = "Lena"}},
       "synthetic",
       R"(deanonymize_ambiguous: "Lena" maps back to both "Anna" and "Hanna")"},
      {{{.Type = "NAME", .Original = "Anna", .Replacement = "[REDACTED]"}},
       "redaction",
       "deanonymize_not_reversible_redaction"},
      {{{.Type = "NAME", .Original = "Anna", .Replacement = "Anna"}},
       "synthetic",
       "deanonymize_no_pairs"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    const std::string out = Anonymise(original, k.pairs, k.mode);
    auto c = Restore({out});
    EXPECT_EQ(c.rc, 1);
    EXPECT_EQ(Entry(c)["error"], k.error);
    // Each round writes the same "a__001.txt", so the copy is removed before the next one.
    fs::remove(out);
  }
  auto docs = store_->ListDocuments(base::Background(), 1);
  // The three rows are those written by Anonymise, one per case.
  EXPECT_EQ(docs->size(), 3u);  // no row for a failed restore

  auto missing = Restore({dir_ + "/nope.txt"});
  EXPECT_EQ(missing.rc, 1);
  EXPECT_NE(std::string(Entry(missing)["error"]).find("nope.txt"), std::string::npos);

  app::RestoreOptions both;
  both.exact = true;
  both.dictionary = "Default";
  // Exit code 2 marks a wrong call: two ways of restoring asked for at once, an unknown option, or
  // no file. A file that could not be restored gives 1 instead.
  EXPECT_EQ(Restore({original}, both).rc, 2);
  app::RestoreOptions extra;
  extra.extras = {"--bogus"};
  EXPECT_EQ(Restore({original}, extra).rc, 2);
  EXPECT_EQ(Restore({}).rc, 2);
}

TEST_F(RestoreTest, RestoredNamesStayInTheOutputFolder) {
  const std::string input = dir_ + "/in.txt";
  Put(input, "Lena Vogt\n");
  const std::vector<Mapping> pairs = {
      {.Type = "NAME", .Original = "Anna Berger", .Replacement = "Lena Vogt"}};
  struct Case {
    std::string restored_base, display, name;
  };
  // RestoredBase is used as it is once its folders are cut off. DisplayName is cut at slashes and
  // backslashes alike and gets "-deanonymized" before its extension: "Drive/Team: a?b.txt" leaves
  // "Team: a?b.txt", loses ":" and "?", and becomes "Team ab-deanonymized.txt".
  const std::vector<Case> cases = {
      {"../../escape.txt", "", "escape.txt"},
      {"", "..\\..\\win.txt", "win-deanonymized.txt"},
      {"", "Drive/Team: a?b.txt", "Team ab-deanonymized.txt"},
      {"", "report.pdf", "report-deanonymized.pdf"},
      {"", "README", "README-deanonymized"},
      {"..", "", ".."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.restored_base + "|" + k.display);
    DeanonymizeOptions o{.FilePath = input,
                         .DisplayName = k.display,
                         .RestoredBase = k.restored_base,
                         .Pairs = pairs,
                         .OutputDir = dir_ + "/out"};
    auto base_name = restoredBaseName(o);
    ASSERT_TRUE(base_name);
    EXPECT_EQ(*base_name, k.name);
    auto res = DeanonymizeExact(base::Background(), svc_, o);
    ASSERT_TRUE(res) << res.error().message();
    const fs::path out(res->Entry.OutputPath);
    // The parent folder is compared exactly, so a name that climbed out or made a subfolder would
    // be noticed.
    EXPECT_EQ(out.parent_path(), fs::path(dir_ + "/out"));
    // Eight characters and two underscores come before the base name, which is why even ".." ends
    // up as an ordinary file name in the folder.
    EXPECT_EQ(out.filename().string().substr(8, 2), "__");
    EXPECT_EQ(Slurp(out), "Anna Berger\n");
  }
  // The length is given because the text has a NUL as its second byte; without it the string would
  // end after "a" and the refusal would not be tested.
  DeanonymizeOptions nul{
      .FilePath = input, .RestoredBase = std::string("a\0b.txt", 7), .Pairs = pairs};
  EXPECT_FALSE(DeanonymizeExact(base::Background(), svc_, nul));
}

TEST_F(RestoreTest, StagesOfTheExactRoad) {
  const std::string input = dir_ + "/in.txt";
  Put(input, "Lena Vogt\n");
  std::vector<std::string> stages;
  // The sink records each stage and its detail, joined by "|", in the order they are reported.
  DeanonymizeOptions o{.FilePath = input,
                       .Pairs = kPairs,
                       .OutputDir = dir_ + "/out",
                       .StageSink = [&](std::string_view s, std::string_view d) {
                         stages.push_back(std::string(s) + "|" + std::string(d));
                       }};
  ASSERT_TRUE(DeanonymizeExact(base::Background(), svc_, o));
  // Both numbers count the pairs handed in, not the places found: the input holds just one of the
  // four fakes. The last stage has no detail.
  EXPECT_EQ(stages, (std::vector<std::string>{"resolving_plan|4 recorded pairs",
                                              "rewriting|4 substitutions", "persisting|"}));
}

// The dictionary road against a chat endpoint on loopback that tags what a
// scripted answer says.
class DictionaryRoadTest : public RestoreTest {
 protected:
  void SetUp() override {
    // The base class comes first, because the dictionary below is stored through store_.
    RestoreTest::SetUp();
    server_.svr.Post(R"(/.*)", [this](const httplib::Request&, httplib::Response& res) {
      ++calls_;
      // Wraps answer_ as the assistant's message of a chat completion, which is the part the
      // engine reads as the model's output.
      base::OrderedJson body = {
          {"choices", {{{"message", {{"role", "assistant"}, {"content", answer_}}}}}}};
      res.set_content(base::DumpJson(body), "application/json");
    });
    server_.Start();
    auto dict = store_->EnsureDefaultDictionary(base::Background(), 1, 1);
    ASSERT_TRUE(dict);
    dict_ = *dict;
    // Two originals share the fake "Jonas Weber". The stored pairs of a document would be refused
    // as ambiguous here; a dictionary takes the first entry.
    ASSERT_TRUE(store_->ReplaceDictionaryEntries(
        base::Background(), 1, dict_.ID,
        {{.Original = "Anna Müller", .Replacement = "Lena Muller"},
         {.Original = "Karl Hofmann", .Replacement = "Jonas Weber"},
         {.Original = "Karl Other", .Replacement = "Jonas Weber"}}));
  }

  // Options for a run that would succeed; the failure tests change one field each.
  app::RestoreOptions Options() {
    app::RestoreOptions o;
    o.dictionary = dict_.Name;
    o.engine = server_.URL();
    o.model = "m";
    o.out_dir = dir_ + "/out";
    return o;
  }

  testing::TestHTTPServer server_;
  // Counted on the server's side and read by the test, hence atomic.
  std::atomic<int> calls_ = 0;
  // Set before Restore is called, since the handler reads it without a lock.
  std::string answer_;
  store::Dictionary dict_;
};

// The tagged "LENA  MÜLLER" folds to "lena muller", the same as the dictionary's "Lena Muller",
// and is turned back. "Lenz Maier" is tagged too but matches no entry and stays. "Jonas Weber" and
// "Lena Muller" are written as in the dictionary and are replaced without having been tagged.
TEST_F(DictionaryRoadTest, TaggedValuesMatchFoldedFakes) {
  const std::string input = dir_ + "/found.txt";
  Put(input, "Signed: LENA  MÜLLER, witness Jonas Weber; cc Lena Muller and Lenz Maier.\n");
  answer_ =
      R"({"entities":[{"id":"n1","type":"NAME","parts":[{"original":"LENA  MÜLLER"}]},)"
      R"({"id":"n2","type":"NAME","parts":[{"original":"Lenz Maier"}]}],"image_redactions":[]})";
  auto c = Restore({input}, Options());
  ASSERT_EQ(c.rc, 0) << c.out << c.err;
  EXPECT_EQ(calls_.load(), 1);
  base::Json e = Entry(c);
  EXPECT_EQ(Slurp(e["output"]),
            "Signed: Anna Müller, witness Karl Hofmann; cc Anna Müller and Lenz Maier.\n");

  auto docs = store_->ListDocuments(base::Background(), 1);
  ASSERT_TRUE(docs && docs->size() == 1);
  EXPECT_EQ(docs->front().ProfileName, dict_.Name);
  auto pairs = store_->ListReplacements(base::Background(), docs->front().ID);
  ASSERT_TRUE(pairs);
  bool fuzzy = false;
  // The match found by folding is recorded as its own pair, with the spelling from the text as
  // Original and ":fuzzy" at the end of the generator.
  for (const auto& p : *pairs) {
    if (p.Original != "LENA  MÜLLER") continue;
    fuzzy = true;
    EXPECT_EQ(p.Replacement, "Anna Müller");
    EXPECT_EQ(p.Generator, "deanonymize:dictionary:" + dict_.ID + ":fuzzy");
  }
  EXPECT_TRUE(fuzzy);
}

TEST_F(DictionaryRoadTest, NoTextOrNoModelFailsClearly) {
  const std::string blank = dir_ + "/blank.txt";
  Put(blank, " \n\t\n");
  auto c = Restore({blank}, Options());
  EXPECT_EQ(c.rc, 1);
  EXPECT_EQ(Entry(c)["error"], "no text extracted from blank.txt");
  // A file without text fails before the model is asked.
  EXPECT_EQ(calls_.load(), 0);

  const std::string text = dir_ + "/t.txt";
  Put(text, "Jonas Weber\n");
  app::RestoreOptions no_engine = Options();
  // With no engine address there is no model client, and the file fails with an error rather than
  // with only the exact matches restored.
  no_engine.engine.clear();
  auto none = Restore({text}, no_engine);
  EXPECT_EQ(none.rc, 1);
  EXPECT_EQ(Entry(none)["error"], "llama: this engine has no model client");

  answer_ = "no json here";
  auto bad = Restore({text}, Options());
  EXPECT_EQ(bad.rc, 1);
  EXPECT_NE(std::string(Entry(bad)["error"]).find("parse model output: "), std::string::npos);

  app::RestoreOptions unknown = Options();
  // An unknown dictionary is a failed restore with code 1, not a wrong call.
  unknown.dictionary = "Nope";
  EXPECT_EQ(Restore({text}, unknown).rc, 1);
}

TEST(Pairs, Inversion) {
  // Five mappings give three pairs. The repeated one is merged, and two originals that differ only
  // in spacing count as the same instead of as a conflict. The longest fake comes first: "Firm
  // Ltd" with 8 characters, then "Lena" with 4 and "Kim" with 3.
  auto same = invertMappings({{.Type = "NAME", .Original = "Anna", .Replacement = "Lena"},
                              {.Type = "NAME", .Original = "Anna", .Replacement = "Lena"},
                              {.Type = "NAME", .Original = "Jo  Ann", .Replacement = "Kim"},
                              {.Type = "NAME", .Original = "Jo Ann", .Replacement = "Kim"},
                              {.Type = "ORG", .Original = "ACME", .Replacement = "Firm Ltd"}},
                             "g");
  ASSERT_TRUE(same);
  ASSERT_EQ(same->size(), 3u);
  EXPECT_EQ(
      (*same)[0],
      (Mapping{.Type = "ORG", .Original = "Firm Ltd", .Replacement = "ACME", .Generator = "g"}));
  EXPECT_EQ((*same)[1].Original, "Lena");
  EXPECT_EQ((*same)[2].Replacement, "Jo  Ann");  // the first spelling is kept

  // None of these can be turned back: a value that was kept, one that did not change, an empty
  // fake, and a column's placeholder. With nothing left, the result is ErrNoPairs and not an empty
  // list.
  auto none = invertMappings(
      {{.Original = "A", .Replacement = "B", .Kept = true},
       {.Original = "A", .Replacement = "A"},
       {.Original = "A", .Replacement = ""},
       {.Original = "first_name", .Replacement = "[NAME_NUM]", .Generator = "column:first_name"}},
      "g");
  ASSERT_FALSE(none);
  EXPECT_TRUE(base::Is(none.error(), ErrNoPairs));

  // The same clash that is an error for a document's own pairs is settled here by the first entry.
  auto dict = dictionaryPairs(
      {{.Original = "Anna", .Replacement = "Lena"}, {.Original = "Hanna", .Replacement = "Lena"}},
      "d");
  ASSERT_TRUE(dict);
  ASSERT_EQ(dict->size(), 1u);
  EXPECT_EQ(dict->front().Replacement, "Anna");
}

TEST(Pairs, FoldingAndDictionaryRule) {
  // Folding lowers case, strips accents, splits ligatures, joins runs of blanks and trims
  // punctuation at both ends. The full stop inside "J. Pérez" stays because it is not at an end,
  // and text made only of punctuation folds to nothing.
  const std::vector<std::pair<std::string, std::string>> folds = {
      {"José  Pérez,", "jose perez"},
      {"  «LENA  MÜLLER»! ", "lena muller"},
      {"J. Pérez", "j. perez"},
      {"ﬁne", "fine"},
      {"$100", "100"},
      {"...", ""},
  };
  for (const auto& [in, want] : folds) EXPECT_EQ(normalizeForMatch(in), want) << in;

  EXPECT_TRUE(
      FillsDictionary({.Original = "Anna", .Replacement = "Lena", .Generator = "synthetic"}));
  // A fake that differs from its original only in case is not taken into the dictionary.
  EXPECT_FALSE(FillsDictionary({.Original = "Anna", .Replacement = "ANNA"}));
  EXPECT_FALSE(FillsDictionary({.Original = "Anna", .Replacement = "Lena", .Kept = true}));
  EXPECT_FALSE(FillsDictionary({.Original = "Anna", .Replacement = ""}));
  // Pairs that came from a dictionary, a profile or a column rule are told by their generator's
  // prefix and are not taken in either.
  for (const char* g : {"dictionary:x", "profile:before:1", "column:NAME"}) {
    EXPECT_FALSE(FillsDictionary({.Original = "Anna", .Replacement = "Lena", .Generator = g})) << g;
  }
}

}  // namespace
}  // namespace velisk::restore
