/*
 * Runs the job under a profile, through AnonymizeWithOptions and through the command line program,
 * and checks the copies, the stored documents and the stages reported. MakeProfile stores a
 * profile with rules and a dictionary, Config turns it into the engine's form, and Run applies it
 * to input_ while noting the stages in stages_ for Count to search. Table tests point input_ at a
 * CSV file or workbook and read the copies back with a Python script. The command runs as a
 * separate process on the same database, which is why the store sits in a config folder under the
 * temporary one.
 */
#include "jobs/profile_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "../db/temp_dir.h"
#include "base/context.h"
#include "base/file.h"
#include "base/json.h"
#include "db/db.h"
#include "engine/engines.h"
#include "jobs/profile_source.h"
#include "jobs/store_sink.h"
#include "lite/engine.h"
#include "store/store.h"

namespace velisk::jobs {
namespace {

namespace fs = std::filesystem;

// Each part has its own route to a replacement: ACME Corp by the before rule, Ana Ruiz by the
// dictionary, Jonas Weber by the after rule and the e-mail address by the detector. The word
// "thanks" matches only the disabled rule.
constexpr const char* kLetter =
    "Dear Ana Ruiz,\nACME Corp thanks you. Please write to ana.ruiz@example.com.\n"
    "Best regards, Jonas Weber\n";

// Built on the first call and shared by the tests after that.
std::shared_ptr<const engine::LiteDetector> Detector() {
  static auto detector = [] {
    auto engine = lite::Engine::New("");
    EXPECT_TRUE(engine) << engine.error().message();
    return engine::NewLiteDetector(std::shared_ptr<const lite::Engine>(std::move(*engine)),
                                   "medium");
  }();
  return detector;
}

// Four rows with two personal columns make eight cells to replace. The values in each column are
// all different, and the amounts must survive.
constexpr const char* kMembers =
    "name,email,amount\n"
    "Eleanor Whitcombe,eleanor.whitcombe@example.org,120.50\n"
    "Rupert Ashdown,rupert.ashdown@example.org,80.00\n"
    "Priya Kendrick,priya.kendrick@example.net,42.10\n"
    "Tobias Fairweather,tobias.fairweather@example.com,7.25\n";

// Runs tests/jobs/table_rows.py with args; its standard output.
std::string TableRows(const std::string& args) {
  // The arguments go through the shell unquoted, so paths must hold no spaces. Standard error is
  // folded in so that a failing script's message appears in the test output.
  const std::string cmd = std::string("/usr/bin/python3 ") + VELISK_SOURCE_DIR +
                          "/tests/jobs/table_rows.py " + args + " 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << cmd << ": " << out;
  return out;
}

// A table as Python's csv module or openpyxl reads it.
std::vector<std::vector<std::string>> ReadTable(const std::string& path) {
  const std::string out = TableRows("read " + path);
  auto j = base::ParseJson(out);
  EXPECT_TRUE(j) << out;
  // Output that is not JSON gives an empty table along with the failed check, so the callers' row
  // counts fail next instead of reading cells that aren't there.
  return j ? j->get<std::vector<std::vector<std::string>>>()
           : std::vector<std::vector<std::string>>{};
}

// The copies of a table run as read back, each with the header row and the
// amounts (third column) kept and the names and e-mails changed.
void ReadChangedCopies(const std::vector<std::string>& paths,
                       const std::vector<std::vector<std::string>>& original,
                       std::vector<std::vector<std::vector<std::string>>>& copies) {
  // The copies are handed back through a parameter because ASSERT needs a function that returns
  // void. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, since a failed ASSERT here would
  // otherwise not stop the test.
  for (const std::string& path : paths) copies.push_back(ReadTable(path));
  for (const auto& rows : copies) {
    // The row count is settled before rows are compared by index.
    ASSERT_EQ(rows.size(), original.size());
    EXPECT_EQ(rows[0], original[0]);
    for (size_t i = 1; i < rows.size(); ++i) {
      EXPECT_NE(rows[i][0], original[i][0]);
      EXPECT_NE(rows[i][1], original[i][1]);
      EXPECT_EQ(rows[i][2], original[i][2]);  // amounts are no personal data
    }
  }
}

// An unreadable file gives an empty string, so a check that some text is present fails on it.
std::string Slurp(const std::string& path) {
  auto s = base::ReadFile(path);
  return s ? *s : "";
}

// The store lives where the command looks for it: XDG_CONFIG_HOME/Velisk.
class ProfileRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Join("config/Velisk"));
    auto db = db::DB::Open(base::Background(), dir_.Join("config/Velisk/velisk.db"));
    ASSERT_TRUE(db) << db.error().message();
    db_ = std::move(*db);
    store_ = std::make_unique<store::Store>(*db_);
    svc_ = engine::LiteEngine(
        {.Store = std::make_shared<StoreSink>(*store_), .Rewriter = DocumentRewriters()},
        Detector());
    // Run reads whatever input_ names at the time, so a test can point it at another file first.
    input_ = dir_.Join("letter.txt");
    std::ofstream(input_, std::ios::binary) << kLetter;
  }

  // A stored profile with a before rule ACME Corp → Client Ltd, an after
  // rule Jonas Weber → Mr Unknown, a disabled rule, and a primary
  // dictionary Ana Ruiz → Eva Lind.
  store::Profile MakeProfile(const std::string& name, const std::string& method) {
    store::Profile p{.UserID = 1, .OrgID = 1, .Name = name, .Method = method};
    p.MethodSettings = store::DefaultProfileMethodConfig();
    // A fixed seed makes the synthetic values repeat from run to run.
    p.MethodSettings.Synthetic.Seed = 42;
    auto made = store_->CreateProfile(ctx_, p);
    EXPECT_TRUE(made) << made.error().message();
    // The first two rules are on, one for each phase. The third is off and would visibly turn
    // "thanks" into capitals if it were applied.
    for (auto [from, to, timing, on] : {std::tuple{"ACME Corp", "Client Ltd", "before", true},
                                        std::tuple{"Jonas Weber", "Mr Unknown", "after", true},
                                        std::tuple{"thanks", "THANKS", "after", false}}) {
      auto r = store_->AddProfileReplacement(
          ctx_, 1, made->ID, {.From = from, .To = to, .Timing = timing, .Enabled = on});
      EXPECT_TRUE(r) << r.error().message();
    }
    auto dict = store_->CreateDictionary(ctx_, {.UserID = 1, .OrgID = 1, .Name = name + " dict"});
    EXPECT_TRUE(dict) << dict.error().message();
    EXPECT_TRUE(store_->UpsertDictionaryEntries(
        ctx_, 1, dict->ID, {{.Original = "Ana Ruiz", .Replacement = "Eva Lind"}}, true));
    EXPECT_TRUE(store_->AttachDictionaryToProfile(ctx_, 1, made->ID, dict->ID, true));
    // This is the profile as it was created, before the rules and the dictionary were attached.
    // Config gets the store as well, to bring those in.
    return *made;
  }

  // A failure is reported and an empty configuration returned, because ASSERT can't be used in a
  // function with a result.
  engine::ProfileConfig Config(const store::Profile& p) {
    auto c = ProfileConfigFromStore(ctx_, *store_, 1, 1, p);
    EXPECT_TRUE(c) << c.error().message();
    return c ? *c : engine::ProfileConfig{};
  }

  // The number 7 in the "number" style ends a single copy's name in __007 and gives several copies
  // __007-1, __007-2 and so on.
  base::Result<Result> Run(const engine::ProfileConfig& profile, int copies = 1) {
    // Cleared for each run, so Count speaks only of the latest one.
    stages_.clear();
    return AnonymizeWithOptions(*svc_, ctx_,
                                {.FilePath = input_,
                                 .Profile = profile,
                                 .OutputDir = dir_.Join("out"),
                                 .StageSink =
                                     [this](std::string_view s, std::string_view d) {
                                       // Stage and detail are joined by a bar. A stage without
                                       // detail keeps the bar at its end, as in
                                       // "applying_js_transform|".
                                       stages_.push_back(std::string(s) + "|" + std::string(d));
                                     },
                                 .OutputCount = copies,
                                 .NamingStyle = "number",
                                 .NamingNumber = 7,
                                 // Not about the limit: room for a loaded machine.
                                 .JSTimeLimit = std::chrono::minutes(2)});
  }

  int Count(const std::string& stage) const {
    int n = 0;
    // The comparison adds 1 for each entry that is exactly equal, so a stage has to be given with
    // its full detail.
    for (const std::string& s : stages_) n += s == stage;
    return n;
  }

  // The command line, with the store of this test.
  std::pair<int, std::string> Cli(const std::string& args) {
    // The variable is set for this one command, leaving the test's own environment alone. The
    // arguments are read by the shell, so a caller must quote a name that has a space. Standard
    // error is mixed into the output.
    const std::string cmd = "XDG_CONFIG_HOME=" + dir_.Join("config") + " " + VELISK_CLI +
                            " anonymise --json --out " + dir_.Join("cli") + " " + args + " 2>&1";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = ::pclose(p);
    // pclose returns a wait status, from which the exit code has to be taken.
    return {WEXITSTATUS(status), out};
  }

  velisk::testing::TempDir dir_;
  base::Context ctx_ = base::Background();
  std::unique_ptr<db::DB> db_;
  std::unique_ptr<store::Store> store_;
  std::shared_ptr<const engine::Service> svc_;
  std::string input_;
  std::vector<std::string> stages_;
};

TEST_F(ProfileRunTest, BeforeAndAfterRulesWithABeforeDictionary) {
  store::Profile p = MakeProfile("Letters", "replacement");
  // Set on the local copy only, not in the store. Config takes these fields from the profile
  // passed in.
  p.UseDictionary = true;
  p.DictionaryTiming = "before";
  auto res = Run(Config(p));
  ASSERT_TRUE(res) << res.error().message();
  const std::string out = Slurp(res->Entry.OutputPath);
  EXPECT_NE(out.find("Client Ltd thanks you"), std::string::npos) << out;  // disabled rule unused
  EXPECT_NE(out.find("Dear Eva Lind,"), std::string::npos) << out;
  EXPECT_NE(out.find("regards, Mr Unknown"), std::string::npos) << out;
  EXPECT_NE(out.find("[EMAIL_1]"), std::string::npos) << out;
  for (const char* gone : {"Ana Ruiz", "ACME", "Jonas", "ana.ruiz@"}) {
    EXPECT_EQ(out.find(gone), std::string::npos) << gone;
  }
  // The before phase counts the ACME rule and the one dictionary entry, which makes 2. The after
  // phase has only the Jonas Weber rule, since the disabled one is not counted.
  EXPECT_EQ(Count("applying_before_replacements|2 rules"), 1);
  EXPECT_EQ(Count("applying_after_replacements|1 rules"), 1);
  EXPECT_EQ(Count("applying_method_settings|replacement"), 1);
  std::set<std::string> generators;
  for (const anonymize::Mapping& m : res->Mappings) generators.insert(m.Generator);
  EXPECT_TRUE(generators.contains("dictionary:before:" + Config(p).Dictionary.ID));
  // The generator names the rule's id, so a set with just one such entry means that only one
  // before rule was used.
  EXPECT_EQ(std::count_if(generators.begin(), generators.end(),
                          [](const std::string& g) { return g.starts_with("profile:before:"); }),
            1);
  auto doc = store_->GetDocument(ctx_, 1, res->Entry.ID);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->ProfileName, "Letters");
  EXPECT_EQ(doc->ProfileID, p.ID);
  // A single copy has a batch count of 1 but no list of batch paths; its path is in OutputPath
  // alone.
  EXPECT_EQ(doc->BatchCount, 1);
  EXPECT_TRUE(doc->BatchPaths.empty());
  EXPECT_EQ(doc->Mode, "replacement");
  EXPECT_NE(res->Entry.OutputPath.find("__007.txt"), std::string::npos);
  EXPECT_EQ(Slurp(input_), kLetter);
}

TEST_F(ProfileRunTest, NoStoreIsAFailureBeforeAnyWork) {
  const engine::ProfileConfig profile = Config(MakeProfile("Letters", "replacement"));
  // The store is left out here, though the profile was already read from store_ above.
  svc_ = engine::LiteEngine({.Rewriter = DocumentRewriters()}, Detector());
  auto res = Run(profile);
  ASSERT_FALSE(res);
  EXPECT_TRUE(base::Is(res.error(), ErrNoStore)) << res.error().message();
  // Not even the output folder may have been created.
  EXPECT_FALSE(fs::exists(dir_.Join("out")));
}

TEST_F(ProfileRunTest, SyntheticCopiesReuseTheDictionaryAndDiffer) {
  store::Profile p = MakeProfile("Synth", "synthetic");  // dictionary not used as rules
  const engine::ProfileConfig c = Config(p);
  // The dictionary is off as a list of rules, yet the synthetic method may reuse its entries. That
  // is how Ana Ruiz still becomes Eva Lind in each copy.
  ASSERT_FALSE(c.Dictionary.Enabled);
  ASSERT_TRUE(c.MethodSettings.Synthetic.UseExisting);
  auto res = Run(c, 3);
  ASSERT_TRUE(res) << res.error().message();
  auto doc = store_->GetDocument(ctx_, 1, res->Entry.ID);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->BatchCount, 3);
  ASSERT_EQ(doc->BatchPaths.size(), 3u);
  // The first copy also serves as the document's main output.
  EXPECT_EQ(doc->OutputPath, doc->BatchPaths[0]);
  std::set<std::string> bodies;
  for (int i = 0; i < 3; ++i) {
    const std::string& path = doc->BatchPaths[i];
    EXPECT_TRUE(path.ends_with("__007-" + std::to_string(i + 1) + ".txt")) << path;
    const std::string out = Slurp(path);
    EXPECT_NE(out.find("Dear Eva Lind,"), std::string::npos) << out;  // reused, every copy
    EXPECT_NE(out.find("Client Ltd"), std::string::npos) << out;
    EXPECT_NE(out.find("Mr Unknown"), std::string::npos) << out;
    EXPECT_EQ(out.find("ana.ruiz@example.com"), std::string::npos) << out;
    bodies.insert(out);
    EXPECT_EQ(Count("rewriting|copy " + std::to_string(i + 1) + "/3"), 1);
  }
  // The names and the company are fixed by the dictionary and the rules, which leaves the e-mail
  // address as the value that can differ between the copies.
  EXPECT_EQ(bodies.size(), 3u) << "the seeds 42, 43 and 44 give three outputs";
  // The after rules are merged once for the run, while the rewrite stage is reported for each of
  // the three copies.
  EXPECT_EQ(Count("applying_after_replacements|1 rules"), 1);
  // One seed gives one output again.
  auto again = Run(c, 1);
  ASSERT_TRUE(again) << again.error().message();
  // The first copy uses the profile's seed itself, so a run for one copy must give the same text.
  EXPECT_EQ(Slurp(again->Entry.OutputPath), Slurp(doc->BatchPaths[0]));
  // Other methods write one copy.
  engine::ProfileConfig red = c;
  red.Method = "redaction";
  auto one = Run(red, 3);
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_EQ(one->Entry.BatchCount, 1);
  // A lone copy carries no copy suffix, even though three were asked for.
  EXPECT_EQ(one->Entry.OutputPath.find("007-"), std::string::npos) << one->Entry.OutputPath;
}

TEST_F(ProfileRunTest, JSMethodRunsTheUserScriptOrTheDefault) {
  engine::ProfileConfig c = Config(MakeProfile("Script", "js"));
  // The script gets the detected fields and a context holding the profile's name, and returns
  // pairs of original and replacement. Showing the type and the profile name in the result proves
  // that both reached it.
  c.MethodSettings.JS.Code =
      "function anonymize(fields, context) {\n"
      "  return fields.map(f => ({original: f.original,\n"
      "                           replacement: '<' + f.type + '@' + context.profileName + '>'}));\n"
      "}\n";
  auto res = Run(c);
  ASSERT_TRUE(res) << res.error().message();
  const std::string out = Slurp(res->Entry.OutputPath);
  // The case of each original carries over to its replacement.
  EXPECT_NE(out.find("Dear <Name@Script>,"), std::string::npos) << out;
  // The script gives <EMAIL@Script> for the address. As the original is all lower case, the copy
  // shows <email@script>.
  EXPECT_NE(out.find("write to <email@script>."), std::string::npos) << out;
  EXPECT_NE(out.find("Mr Unknown"), std::string::npos) << out;  // the after rule still wins
  EXPECT_EQ(Count("applying_js_transform|"), 1);

  // With no code in the profile, the built-in script takes over and must still remove the address.
  c.MethodSettings.JS.Code.clear();
  auto def = Run(c);
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(Slurp(def->Entry.OutputPath).find("ana.ruiz@example.com"), std::string::npos);

  c.MethodSettings.JS.Code = "function anonymize() { throw new Error('boom'); }";
  // The folder already holds the output of the runs above, so the count from before the failing
  // script is compared with the one after it.
  const int before = static_cast<int>(
      std::distance(fs::directory_iterator(dir_.Join("out")), fs::directory_iterator()));
  auto bad = Run(c);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("js transform: javascript transform failed"))
      << bad.error().message();
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Join("out")), fs::directory_iterator()),
            before);
}

// A table goes column by column under the profile: its seed (copy i takes
// seed + i - 1), its locale, its placeholder format and its redaction fill.
TEST_F(ProfileRunTest, TablesGoColumnByColumnUnderTheProfile) {
  // Replaces the letter that SetUp wrote; the runs below all read this table.
  input_ = dir_.Join("members.csv");
  std::ofstream(input_, std::ios::binary) << kMembers;
  const auto original = ReadTable(input_);
  ASSERT_EQ(original.size(), 5u);
  // Made by hand and not from the store, so no rules or dictionary take part and each change comes
  // from the column plan.
  engine::ProfileConfig c{.Name = "Tables", .Method = "synthetic"};
  c.MethodSettings.Synthetic.Seed = 42;
  c.MethodSettings.Synthetic.Locale = "de";
  auto res = Run(c, 2);
  ASSERT_TRUE(res) << res.error().message();
  ASSERT_EQ(res->Entry.BatchPaths.size(), 2u);
  std::vector<std::vector<std::vector<std::string>>> copies;
  ASSERT_NO_FATAL_FAILURE(ReadChangedCopies(res->Entry.BatchPaths, original, copies));
  for (const auto& rows : copies) {
    for (size_t i = 1; i < rows.size(); ++i) {
      // A replaced address must still look like one.
      EXPECT_NE(rows[i][1].find('@'), std::string::npos) << rows[i][1];
    }
  }
  EXPECT_NE(copies[0], copies[1]);
  // The document: the plan with the profile's seed and locale, copy 1's cell
  // pairs, each one also in the result's mappings.
  auto plan = base::ParseJson(res->Entry.ColumnPlanJSON);
  ASSERT_TRUE(plan) << res->Entry.ColumnPlanJSON;
  // One plan is stored for the whole run, and it keeps the profile's seed of 42 although the
  // second copy was drawn with 43.
  EXPECT_EQ((*plan)["seed"], 42);
  for (const auto& rule : (*plan)["columns"]) EXPECT_EQ(rule["locale"], "de") << rule.dump();
  auto cells = store_->GetDocumentCellPairs(ctx_, res->Entry.ID);
  ASSERT_TRUE(cells) << cells.error().message();
  // Four rows with a name and an e-mail address each make 8 pairs. Only the first copy's pairs are
  // stored, not 16 for both.
  EXPECT_EQ(cells->size(), 8u);
  for (const tabular::ValuePair& p : *cells) {
    bool inCopy1 = false;
    // A pair counts as found if its new value stands in the name or e-mail column of any row; the
    // header can't match by accident unless a value equals a column name.
    for (const auto& row : copies[0]) inCopy1 |= row[0] == p.Fake || row[1] == p.Fake;
    EXPECT_TRUE(inCopy1) << p.Fake;
    bool mapped = false;
    for (const anonymize::Mapping& m : res->Mappings) {
      mapped |= m.Original == p.Original && m.Replacement == p.Fake &&
                m.Generator.starts_with("column-cell:");
    }
    EXPECT_TRUE(mapped) << p.Original;
  }
  // The seeds: 42 gives copy 1 again and 43 copy 2.
  for (int64_t seed : {42, 43}) {
    c.MethodSettings.Synthetic.Seed = seed;
    auto one = Run(c, 1);
    ASSERT_TRUE(one) << one.error().message();
    // The seed picks the copy to compare with: 42 - 42 is index 0, the first copy, and 43 - 42 is
    // index 1, the second.
    EXPECT_EQ(ReadTable(one->Entry.OutputPath), copies[seed - 42]) << seed;
  }

  // The profile's placeholder format and redaction fill reach the columns.
  c.Method = "replacement";
  c.MethodSettings.Replacement.TokenFormat = "<TYPE-NUM>";
  auto replaced = Run(c);
  ASSERT_TRUE(replaced) << replaced.error().message();
  auto rows = ReadTable(replaced->Entry.OutputPath);
  ASSERT_EQ(rows.size(), original.size());
  for (size_t i = 1; i < rows.size(); ++i) {
    // Numbers are given in row order, and the four addresses all differ, so row 1 gets <EMAIL-1>
    // and row 4 gets <EMAIL-4>.
    EXPECT_EQ(rows[i][1], "<EMAIL-" + std::to_string(i) + ">");
    EXPECT_EQ(rows[i][2], original[i][2]);
  }
  c.Method = "redaction";
  c.MethodSettings.Redaction.FillPreset = "hash";
  auto redacted = Run(c);
  ASSERT_TRUE(redacted) << redacted.error().message();
  rows = ReadTable(redacted->Entry.OutputPath);
  ASSERT_EQ(rows.size(), original.size());
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][1], std::string(original[i][1].size(), '#'));
    EXPECT_EQ(rows[i][2], original[i][2]);
  }
}

// The same road for a workbook, read back by openpyxl.
TEST_F(ProfileRunTest, WorkbookGoesColumnByColumn) {
  const std::string csv = dir_.Join("members.csv");
  std::ofstream(csv, std::ios::binary) << kMembers;
  input_ = dir_.Join("members.xlsx");
  // The script builds the workbook from the CSV file, so that file must be written first. Both
  // table tests then start from the same cells.
  TableRows("xlsx " + csv + " " + input_);
  const auto original = ReadTable(input_);
  ASSERT_EQ(original.size(), 5u);
  engine::ProfileConfig c{.Name = "Tables", .Method = "synthetic"};
  c.MethodSettings.Synthetic.Seed = 7;
  auto res = Run(c, 2);
  ASSERT_TRUE(res) << res.error().message();
  ASSERT_EQ(res->Entry.BatchPaths.size(), 2u);
  // The copy number goes before the extension, which stays that of the input.
  EXPECT_TRUE(res->Entry.BatchPaths[1].ends_with("-2.xlsx")) << res->Entry.BatchPaths[1];
  std::vector<std::vector<std::vector<std::string>>> copies;
  ASSERT_NO_FATAL_FAILURE(ReadChangedCopies(res->Entry.BatchPaths, original, copies));
  EXPECT_NE(copies[0], copies[1]);
  auto cells = store_->GetDocumentCellPairs(ctx_, res->Entry.ID);
  ASSERT_TRUE(cells) << cells.error().message();
  // The same eight cells as in the CSV test: four names and four addresses.
  EXPECT_EQ(cells->size(), 8u);
}

// Checks the list functions on their own, without a store or a run.
TEST(ProfilePairs, RulesDictionaryAndAfterMerge) {
  const std::vector<engine::PhaseMapping> rules = {
      {.ID = 12, .From = "ACME", .To = "Client", .Timing = "before", .Enabled = true},
      {.ID = 13, .From = "Beta", .To = "B", .Timing = "before", .Enabled = false},
      {.ID = 14, .From = "Gamma", .To = "G", .Timing = "Before", .Enabled = true},
      {.ID = 15, .From = "Delta", .To = "D", .Timing = "during", .Enabled = true},
      {.ID = 16, .From = "O\u2019Neil", .To = "Smith", .Timing = "after", .Enabled = true}};
  auto before = filterPhaseReplacements(rules, "before");
  // Of the five rules only number 12 passes. Number 13 is disabled, number 14 has its timing
  // written with a capital, number 15 has an unknown timing and number 16 belongs to the after
  // phase.
  ASSERT_EQ(before.size(), 1u);
  // The generator joins the phase and the rule's id, so a mapping can be traced back to the rule
  // it came from.
  EXPECT_EQ(before[0].Generator, "profile:before:12");
  EXPECT_EQ(before[0].Type, "REPLACEMENT");
  EXPECT_EQ(filterPhaseReplacements(rules, "after").size(), 1u);

  engine::DictionaryConfig d{.Enabled = false, .Timing = "after", .ID = "d1"};
  d.Entries = {{"Ana", "Eva"}, {"Jo", "Al"}};
  // A disabled dictionary gives no mappings even though it has entries.
  EXPECT_TRUE(dictionaryToMappings(d).empty());
  d.Enabled = true;
  auto dict = dictionaryToMappings(d);
  ASSERT_EQ(dict.size(), 2u);
  EXPECT_EQ(dict[1].Generator, "dictionary:after:d1");
  EXPECT_EQ(dict[1].Type, "DICTIONARY");

  // A detected O'Neil (straight apostrophe) gives way to the after rule's.
  std::vector<anonymize::Mapping> detected = {
      {.Type = "NAME", .Original = "O'Neil", .Replacement = "[NAME_1]"},
      {.Type = "EMAIL", .Original = "a@b.c", .Replacement = "[EMAIL_1]"}};
  auto merged = mergeAfterReplacements(detected, filterPhaseReplacements(rules, "after"));
  // The detected name is dropped, not kept beside the rule that covers it. What is left is the
  // e-mail address, followed by the after rule at the end of the list.
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].Original, "a@b.c");
  EXPECT_EQ(merged[1].Replacement, "Smith");
}

// Method names must match exactly, capitals included, and the refusal comes before the output
// folder is made.
TEST_F(ProfileRunTest, UnsupportedMethodIsRefused) {
  engine::ProfileConfig c{.Name = "x", .Method = "Redaction"};
  auto res = Run(c);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "unsupported profile method \"Redaction\"");
  EXPECT_FALSE(fs::exists(dir_.Join("out")));
}

// The same profile is given once by its stored name and once as an exported file, and both must
// apply its rules. The failing arguments follow at the end.
TEST_F(ProfileRunTest, CommandTakesAStoredNameOrAProfileFile) {
  store::Profile p = MakeProfile("Team letters", "replacement");
  auto exported = store_->ExportProfileJSON(ctx_, 1, p.ID, true);
  ASSERT_TRUE(exported) << exported.error().message();
  const std::string file = dir_.Join("team.json");
  std::ofstream(file) << *exported;
  auto listed = store_->ListProfiles(ctx_, 1);
  ASSERT_TRUE(listed);
  // Noted before the runs, to show later that using a profile file adds no profile to the store.
  const size_t profiles = listed->size();

  // The stored name has a space in it, so it carries its own quotes for the shell.
  for (const std::string& arg : {std::string("'Team letters'"), file}) {
    auto [rc, out] = Cli("--profile " + arg + " " + input_);
    EXPECT_EQ(rc, 0) << out;
    // Other output may come before the JSON, so parsing starts at the first {"files". If that is
    // missing, find returns npos, and min turns it into the length of the text. substr then gives
    // an empty string instead of throwing, and the check below prints what the command wrote.
    auto j = base::ParseJson(out.substr(std::min(out.find("{\"files\""), out.size())));
    ASSERT_TRUE(j) << out;
    const std::string output = (*j)["files"][0]["output"].get<std::string>();
    const std::string body = Slurp(output);
    EXPECT_NE(body.find("Client Ltd"), std::string::npos) << arg << ": " << body;
    EXPECT_NE(body.find("Mr Unknown"), std::string::npos) << arg << ": " << body;
  }
  // The file was read without being imported.
  listed = store_->ListProfiles(ctx_, 1);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), profiles);
  auto docs = store_->ListDocuments(ctx_, 1);
  ASSERT_TRUE(docs);
  // One document for each of the two commands, read here through the test's own connection to the
  // database they wrote to.
  ASSERT_EQ(docs->size(), 2u);
  for (const store::Document& d : *docs) EXPECT_EQ(d.ProfileName, "Team letters");

  const std::string broken = dir_.Join("broken.json");
  std::ofstream(broken) << "{not json";
  // An unknown name, a file that isn't JSON and a path that doesn't exist each need a message that
  // repeats the argument, so a user can see which one was wrong.
  for (auto [arg, want] :
       {std::pair{std::string("Nope"), std::string("--profile: unknown profile \"Nope\"")},
        std::pair{broken, "--profile: profile file " + broken + ": invalid profile JSON"},
        std::pair{dir_.Join("missing.json"),
                  "--profile: profile file " + dir_.Join("missing.json")}}) {
    auto [rc, out] = Cli("--profile " + arg + " " + input_);
    // A profile that can't be loaded ends the command with exit code 2.
    EXPECT_EQ(rc, 2) << out;
    EXPECT_NE(out.find(want), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace velisk::jobs
