// The tabular road against real parts: files parsed by the tabular reader,
// the llama stand-in answering the column review over HTTP, the real
// executor and CSV writer, cell pairs in a real SQLite store; outputs read
// back with Python's csv module.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "anonymize/replacer.h"
#include "db/db.h"
#include "engine/column_classify.h"
#include "engine/tabular_run.h"
#include "engine_fixture.h"
#include "jobs/job.h"
#include "jobs/store_sink.h"
#include "log_capture.h"
#include "rewrite/adapter.h"
#include "store/store.h"
#include "tabular/labels.h"
#include "tabular/locale.h"

namespace velisk::engine {
namespace {

namespace fs = std::filesystem;

// Scratch directory for one test, deleted with all its content when the object goes out of scope,
// so paths handed out by Write are dead after that. The process id and the test name form the
// directory name, which keeps test processes running side by side apart. Build it inside a test
// body: current_test_info() is null when no test is running.
class TempDir {
 public:
  TempDir() {
    path = fs::temp_directory_path() /
           fmt::format("velisk-tabrun-{}-{}", ::getpid(),
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id and test name may have left behind, for
    // instance after a crash that skipped the destructor.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string Write(const std::string& name, const std::string& text) const {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path is returned. Binary mode keeps line ends as written.
    std::ofstream(path / name, std::ios::binary) << text;
    return (path / name).string();
  }
  fs::path path;
};

// Valid IBANs (check digits pass), one per person.
const char* kIBANs[] = {"DE89370400440532013000", "GB82WEST12345698765432",
                        "ES9121000418450200051332", "FR1420041010050500013M02606",
                        "NL91ABNA0417164300"};

// Five rows whose names, emails and IBANs are all distinct, with amounts from 100.50 in steps of
// 17 (100.50, 117.50 up to 168.50). Tests below count on this shape: 5 rows times 3 personal
// columns gives 15 cell pairs, and amount is the column that must stay as it is.
std::string PeopleCSV() {
  const char* names[] = {"Lucía Fernández", "Javier Navarro", "Carmen Ortega", "Andrés Delgado",
                         "Marta Castillo"};
  std::string csv = "name,email,IBAN,amount\n";
  for (int i = 0; i < 5; ++i) {
    csv += fmt::format("{},contacto{}@correo-ejemplo.es,{},{}.50\n", names[i], i, kIBANs[i],
                       100 + i * 17);
  }
  return csv;
}

// The CSV's rows as Python's csv module reads them.
std::vector<std::vector<std::string>> ReadCSV(const std::string& path) {
  // The JSON lands next to the CSV, so for files in a TempDir it is cleaned up with them. Both
  // paths go into the shell command in single quotes and therefore must not contain one.
  const std::string json = path + ".json";
  const std::string cmd =
      "python3 -c 'import csv,json,sys; json.dump(list(csv.reader(open(sys.argv[1], "
      "newline=\"\"))), open(sys.argv[2], \"w\"))' '" +
      path + "' '" + json + "'";
  // EXPECT rather than ASSERT, because ASSERT returns void and does not compile in a function with
  // a return value. After a failure the code runs on, and unparsable output ends as an empty
  // table.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(json);
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = base::ParseJson(ss.str());
  EXPECT_TRUE(j.has_value()) << ss.str();
  return j ? j->get<std::vector<std::vector<std::string>>>()
           : std::vector<std::vector<std::string>>{};
}

// A sink over a real store that takes cell pairs and templates.
class StoreSink : public DocumentSink, public StoreTabularSinks {
 public:
  // Keeps a reference to the store and hands the same store to its base, so the store must outlive
  // the sink. The test declares the store before the seams and the service, which makes it the
  // last of them to be destroyed.
  explicit StoreSink(store::Store& st) : StoreTabularSinks(st), st_(st) {}
  base::Status InsertDocument(const base::Context& ctx, const store::Document& doc) override {
    return st_.InsertDocument(ctx, doc);
  }

 private:
  store::Store& st_;
};

// Templates kept in memory, newest first.
class Templates : public DocumentSink, public TemplateSource {
 public:
  // Filled directly by the test. ListTemplates returns a copy of it whatever organisation is asked
  // for, and InsertDocument reports success without keeping anything.
  std::vector<store::Template> list;
  base::Status InsertDocument(const base::Context&, const store::Document&) override {
    return base::Ok();
  }
  base::Result<std::vector<store::Template>> ListTemplates(const base::Context&, int64_t) override {
    return list;
  }
};

// Finds a rule by its exact name, letter case included, and returns the first match across all
// sheets. The reference points into run.Plan.Columns, so it must not be held once the run is moved
// or its columns change.
const tabular::ColumnRule& Rule(const tabularRun& run, const std::string& name) {
  for (const auto& r : run.Plan.Columns) {
    if (r.Name == name) return r;
  }
  // Static so that a miss can still return a valid reference. The test is marked failed and goes
  // on with an empty rule instead of crashing.
  static tabular::ColumnRule none;
  ADD_FAILURE() << "no rule " << name;
  return none;
}

// A model reply that mixes usable verdicts with odd ones. "NAME" and "iban" differ in case from
// the headers "name" and "IBAN" and must still reach them, while column "nowhere" and sheet
// "Unknown" match nothing and must leave the plan alone.
base::Json ColumnVerdicts() {
  return base::Json::parse(R"J({"tables":[{"sheet":"(csv)","is_table":true,"columns":[
    {"name":"NAME","label":"person/full_name","is_pii":true,"confidence":1.5,"locale":"fr","snippet":""},
    {"name":"email","label":"identifier/email","is_pii":true,"confidence":0.9,"locale":"es",
     "snippet":"(ctx) => ctx.value"},
    {"name":"iban","label":"none","is_pii":false,"confidence":0.97,"locale":"","snippet":""},
    {"name":"amount","label":"none","is_pii":false,"confidence":0.99,"locale":"","snippet":""},
    {"name":"nowhere","label":"identifier/email","is_pii":true,"confidence":0.5,"locale":"","snippet":""}]},
   {"sheet":"Unknown","is_table":false,"columns":[]}]})J");
}

TEST(TabularRun, PeopleCSVThroughTheStandinAndTheStore) {
  TempDir dir;
  const std::string in = dir.Write("people.csv", PeopleCSV());
  base::Json gold = {
      {"column_classification",
       "Here is my classification:\n" + base::DumpJson(ColumnVerdicts()) + "\nHope this helps."}};
  Standin standin(gold);
  auto db = db::DB::Open(base::Background(), (dir.path / "velisk.db").string());
  ASSERT_TRUE(db.has_value()) << db.error().message();
  store::Store st(**db);
  EngineSeams seams{.Store = std::make_shared<StoreSink>(st), .Rewriter = rewrite::Factory()};
  auto svc = LocalLLMEngine(seams, standin.runtime, "model.gguf", nullptr);

  LogCapture logs;
  StageLog stages;
  // This step works without the service, so the IBAN label checked below comes from the file's own
  // headers and cells, before the model is asked.
  auto run = prepareTabular(in, "synthetic", 42, "", stages.Sink());
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(stages.Details("classifying_columns"), std::vector<std::string>{"1 table(s), 5 rows"});
  EXPECT_EQ(Rule(*run, "IBAN").Label, "finance/iban");
  // Taken as copies, because the run is moved away by the next call and a reference from Rule
  // would dangle.
  const double nameConfidence = Rule(*run, "name").Confidence;
  const std::string nameLocale = Rule(*run, "name").Locale;

  run = finishTabularPlan(*svc, base::Background(), std::move(run), "synthetic", "", stages.Sink(),
                          {});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(stages.Details("classifying_columns").back(), "LLM refinement");
  // The review: amount un-flagged, the checksum-confirmed IBAN kept, the
  // snippet that returns its input refused, confidence 1.5 ignored, a
  // locale of another language than the sheet's ignored.
  EXPECT_FALSE(Rule(*run, "amount").IsPII);
  // A verdict that clears the flag also marks the rule as decided by the model, so the source does
  // not tell whether a column is personal.
  EXPECT_EQ(Rule(*run, "amount").Source, "llm");
  EXPECT_TRUE(Rule(*run, "IBAN").IsPII);
  EXPECT_TRUE(Rule(*run, "name").IsPII);
  EXPECT_EQ(Rule(*run, "name").Source, "llm");
  EXPECT_EQ(Rule(*run, "name").Confidence, nameConfidence);
  // If the local guess were already French, the verdict's "fr" would be no conflict and this check
  // would show nothing, so it is skipped then.
  if (tabular::localeRoot(nameLocale) != "fr") {
    EXPECT_EQ(Rule(*run, "name").Locale, nameLocale);
  }
  // Refusing the model's snippet must not leave the column without one: the stock snippet of its
  // label stays in place.
  EXPECT_EQ(Rule(*run, "email").Snippet, tabular::LabelByID("identifier/email")->Snippet);
  EXPECT_EQ(run->Plan.Tables.size(), 1u);
  const std::string log = logs.All();
  EXPECT_NE(log.find("anonymize.column_llm_unflag_blocked"), std::string::npos) << log;
  EXPECT_NE(log.find("anonymize.column_llm_snippet_rejected"), std::string::npos) << log;
  // One request, with the strict schema and the CSV heading.
  auto requests = standin.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["response_format"]["json_schema"]["name"], "column_classification");
  const std::string payload = requests[0]["messages"][1]["content"];
  // rfind with position 0 can match only at the start, so a result of 0 means the payload begins
  // with this heading. The same idiom is used for prefixes further down.
  EXPECT_EQ(payload.rfind("## Sheet: (csv) (5 data rows)\n", 0), 0u) << payload;
  EXPECT_NE(payload.find("finance/iban (confidence 1.00, checksum-confirmed)"), std::string::npos)
      << payload;

  // The copy, column by column.
  auto rewriter = svc->Rewriter(in);
  anonymize::Replacer replacer({});
  const std::string out = (dir.path / "out.csv").string();
  auto copy = rewriteTabularCopy(*rewriter, *run, run->Plan.Seed, nullptr, in, replacer, out);
  ASSERT_TRUE(copy.has_value()) << copy.error().message();
  auto before = ReadCSV(in);
  auto after = ReadCSV(out);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[0], before[0]);
  // Starts at 1 because row 0 is the header, which was compared as a whole above.
  for (size_t i = 1; i < after.size(); ++i) {
    ASSERT_EQ(after[i].size(), 4u);
    for (int c : {0, 1, 2}) EXPECT_NE(after[i][c], before[i][c]) << i << "," << c;
    EXPECT_EQ(after[i][3], before[i][3]);
    EXPECT_NE(after[i][1].find('@'), std::string::npos);
  }
  // One pair for each rewritten cell: 5 rows times the 3 flagged columns name, email and IBAN. The
  // un-flagged amount adds none.
  EXPECT_EQ(copy->Pairs.size(), 15u);

  auto mappings = ColumnResultMappings(run->Plan, copy->Pairs);
  // Column entries come first, one for each flagged column, then the cell pairs. Indexes 0 to 2
  // are therefore name, email and IBAN, and index 3 is the first cell.
  ASSERT_EQ(mappings.size(), 3u + 15u);
  EXPECT_EQ(mappings[0].Original, "name");
  EXPECT_EQ(mappings[0].Generator, "column:person/full_name");
  EXPECT_EQ(mappings[2].Type, "ACCOUNT");
  EXPECT_EQ(mappings[3].Generator.rfind("column-cell:", 0), 0u);

  store::Document doc{.ID = "doc-1",
                      .UserID = 1,
                      .OrgID = 1,
                      .OriginalName = "people.csv",
                      .OutputPath = out,
                      .Mode = "synthetic",
                      .ColumnPlanJSON = run->Plan.JSON()};
  ASSERT_TRUE(st.InsertDocument(base::Background(), doc).has_value());
  persistCellPairs(*svc, base::Background(), "doc-1", copy->Pairs);
  auto stored = st.GetDocumentCellPairs(base::Background(), "doc-1");
  ASSERT_TRUE(stored.has_value());
  // Vector equality, so the store must give back the pairs in the order they were written as well
  // as with the same content.
  EXPECT_EQ(*stored, copy->Pairs);
  auto plan = tabular::ParsePlan(run->Plan.JSON());
  // Two layers have to hold: the parse succeeded, and it yielded a plan. The seed given to
  // prepareTabular must survive the trip through JSON.
  ASSERT_TRUE(plan.has_value() && plan->has_value());
  EXPECT_EQ((*plan)->Seed, 42);
}

TEST(TabularRun, NotATableGoesTheTextRoad) {
  TempDir dir;
  const std::string in = dir.Write("people.csv", PeopleCSV());
  // The only sheet is declared not to be a table, which leaves the plan with nothing to rewrite.
  // finishTabularPlan reports that as an empty optional, the same sign prepareTabular gives when a
  // file is not for this road.
  Standin standin(base::Json::parse(
      R"J({"column_classification":{"tables":[{"sheet":"(csv)","is_table":false,"columns":[]}]}})J"));
  EngineSeams seams{.Rewriter = rewrite::Factory()};
  auto svc = LocalLLMEngine(seams, standin.runtime, "model.gguf", nullptr);
  auto run = prepareTabular(in, "replacement", 1, "", nullptr);
  ASSERT_TRUE(run.has_value());
  EXPECT_FALSE(
      finishTabularPlan(*svc, base::Background(), std::move(run), "replacement", "", nullptr, {})
          .has_value());
}

TEST(TabularRun, NoRunForOtherModesPathsAndUnreadableFiles) {
  TempDir dir;
  const std::string csv = dir.Write("people.csv", PeopleCSV());
  const std::string broken = dir.Write("broken.xlsx", "this is no zip package");
  StageLog stages;
  // The CSV is fine here and only the mode rules it out; the text file further down has a fitting
  // mode and the wrong extension. All three calls must give up before a stage is reported, hence
  // the empty list.
  EXPECT_FALSE(prepareTabular(csv, "llm_gen", 0, "", stages.Sink()).has_value());
  EXPECT_FALSE(prepareTabular(csv, "js", 0, "", stages.Sink()).has_value());
  EXPECT_FALSE(prepareTabular(dir.Write("a.txt", "x"), "synthetic", 0, "", stages.Sink()));
  EXPECT_TRUE(stages.Details("classifying_columns").empty());
  // Created only now, so the log holds just the broken workbook's attempt. That file passes the
  // mode and extension checks and fails later, in the parser, which must end in an empty result
  // and a log entry.
  LogCapture logs;
  EXPECT_FALSE(prepareTabular(broken, "synthetic", 0, "", stages.Sink()).has_value());
  EXPECT_NE(logs.All().find("anonymize.tabular_parse_failed"), std::string::npos);
  // Seed 0 takes one from the clock.
  auto run = prepareTabular(csv, "synthetic", 0, "", nullptr);
  ASSERT_TRUE(run.has_value());
  EXPECT_NE(run->Plan.Seed, 0);
}

// A 15-column CSV and templates whose schemas share 12 of 15 names (0.8)
// or 15 of 19 (0.79).
TEST(TabularRun, TemplatesApplyFromAScoreOfPointEight) {
  TempDir dir;
  std::string header, row;
  std::vector<std::string> cols;
  for (int i = 1; i <= 15; ++i) {
    cols.push_back(fmt::format("c{}", i));
    header += (i > 1 ? "," : "") + cols.back();
    row += (i > 1 ? "," : "") + fmt::format("v{}", i);
  }
  std::string csv = header + "\n";
  // The row number is glued to the last cell, so c15 runs from v150 to v155 while the other
  // columns repeat one value.
  for (int i = 0; i < 6; ++i) csv += row + fmt::format("{}\n", i);
  const std::string in = dir.Write("wide.csv", csv);
  // The score is the shared names divided by the distinct names of both sides. 12 shared and 0
  // extra give 12 / 15 = 0.8, and 15 shared and 4 extra give 15 / 19 = 0.789. shared indexes into
  // cols and must not exceed 15.
  auto makeTemplate = [&](const std::string& name, int shared, int extra) {
    store::Template t{.Name = name};
    t.Spec.Schema = tabular::TemplateSchema{};
    for (int i = 0; i < shared; ++i) t.Spec.Schema->Columns.push_back(cols[i]);
    for (int i = 0; i < extra; ++i) t.Spec.Schema->Columns.push_back(fmt::format("x{}", i));
    // Both cases share c1, so this rule could match in either. Whether it takes effect depends on
    // the schema score alone.
    t.Spec.ColumnRules.push_back(
        {.Match = {.Name = "c1"}, .Action = {.Kind = "redact", .Label = "identifier/email"}});
    return t;
  };
  struct Case {
    int shared, extra;
    bool applied;
  };
  for (Case c : {Case{12, 0, true}, Case{15, 4, false}}) {
    auto sink = std::make_shared<Templates>();
    sink->list = {makeTemplate("t", c.shared, c.extra)};
    Service svc;
    svc.Store = sink;
    auto run = prepareTabular(in, "synthetic", 1, "", nullptr);
    ASSERT_TRUE(run.has_value());
    // One template with one rule, so the count can only be 1 or 0 here.
    EXPECT_EQ(applyColumnTemplates(svc, base::Background(), run->Plan), c.applied ? 1 : 0);
    EXPECT_EQ(Rule(*run, "c1").Source == "template", c.applied) << c.shared << "/" << c.extra;
  }
}

TEST(TabularRun, MethodsPerColumn) {
  tabular::ColumnRule r{.Label = "person/first_name", .IsPII = true};
  // A pattern of blanks counts as no pattern and gives way to the default token of the column's
  // label. A real pattern, as in the next call, keeps its outer spaces and gets "type" replaced by
  // the label's word.
  applyMethodToColumn(r, "replacement", "   ", {});
  EXPECT_EQ(r.Replacement, "[NAME_NUM]");
  applyMethodToColumn(r, "replacement", " <type-NUM> ", {});
  EXPECT_EQ(r.Replacement, " <name-NUM> ");
  EXPECT_EQ(r.Method, "replace");
  applyMethodToColumn(r, "redaction", "", {.FillPreset = "x_fill"});
  EXPECT_EQ(r.Method, "redact");
  EXPECT_EQ(describeColumnRule(r), "redact:x_fill");
  // Trimming comes before the cut at 200. Cutting first would spend two places on the leading
  // spaces and leave only 198 letters.
  tabular::ColumnRule s{.Snippet = "  " + std::string(300, 'a') + " "};
  EXPECT_EQ(describeColumnRule(s), std::string(200, 'a') + "…");
}

TEST(TabularRun, ExecutorFailureAndPlainRewriters) {
  TempDir dir;
  const std::string in = dir.Write("people.csv", PeopleCSV());
  auto run = prepareTabular(in, "synthetic", 3, "", nullptr);
  ASSERT_TRUE(run.has_value());
  for (auto& r : run->Plan.Columns) {
    // "42" is valid JavaScript but evaluates to a number, not to a function that can be called for
    // each cell, so the executor must fail. The error has to name the column, and no output file
    // may remain.
    if (r.Name == "name") r.Snippet = "42";
  }
  auto rewriter = rewrite::Factory()(in);
  anonymize::Replacer replacer({});
  auto copy =
      rewriteTabularCopy(*rewriter, *run, 3, nullptr, in, replacer, (dir.path / "o.csv").string());
  ASSERT_FALSE(copy.has_value());
  EXPECT_EQ(copy.error().message().rfind("columnar executor: column \"name\"", 0), 0u)
      << copy.error().message();
  EXPECT_FALSE(fs::exists(dir.path / "o.csv"));
}

TEST(TabularRun, CellMappingsAreCappedAndCollisionsCounted) {
  std::vector<tabular::ValuePair> pairs;
  for (int i = 0; i < 2500; ++i) {
    pairs.push_back({.Column = "name",
                     .Label = "person/full_name",
                     .Original = fmt::format("o{}", i),
                     .Fake = fmt::format("f{}", i)});
  }
  // Reuses f7, already the fake of o7, for a second original in the same column: one collision.
  pairs.push_back({.Column = "name", .Original = "other", .Fake = "f7"});
  tabular::Plan plan;
  // The plan has no columns, so there are no column entries and the 1000 are all cell pairs, out
  // of 2501.
  EXPECT_EQ(ColumnResultMappings(plan, pairs).size(), 1000u);
  LogCapture logs;
  auto collisions = warnFakeCollisions(pairs);
  // The key joins sheet and column with "!". The pairs carry no sheet, which leaves "!name".
  EXPECT_EQ(collisions, (std::map<std::string, int>{{"!name", 1}}));
  EXPECT_NE(logs.All().find("anonymize.tabular_fake_collisions"), std::string::npos);
}

TEST(TabularRun, ExecutorTimeLimitGrowsWithTheSnippetCells) {
  tabular::Plan plan;
  // Column a runs a snippet on 200000 rows at 10 ms each, on top of a base of 120000 ms, which
  // makes 2120000 ms. Column b uses the "replace" method and adds no time.
  plan.Tables = {{.Sheet = "", .RowCount = 200000}};
  plan.Columns = {{.Name = "a", .IsPII = true, .Enabled = true},
                  {.Name = "b", .IsPII = true, .Enabled = true, .Method = "replace"}};
  EXPECT_EQ(executorTimeout(plan), std::chrono::milliseconds(120000 + 10 * 200000));
}

// Twelve tables in one document: the payload shows ten.
tabularRun TwelveTables() {
  // Document and plan must describe the same sheets, so each table goes into both. With two
  // columns for each sheet, sheet i owns Plan.Columns[2*i] (name) and [2*i+1] (city); the next
  // test relies on these indexes.
  tabularRun run;
  for (int i = 0; i < 12; ++i) {
    tabular::Sheet s{.Name = fmt::format("S{}", i), .Rows = {{"name", "city"}, {"Ana", "Vigo"}}};
    s.Table = tabular::TableMeta{.Sheet = s.Name,
                                 .HeaderRow = 0,
                                 .FirstDataRow = 1,
                                 .LastDataRow = 1,
                                 .RowCount = 1,
                                 .Columns = {"name", "city"}};
    run.Doc.Sheets.push_back(s);
    run.Plan.Tables.push_back(*s.Table);
    run.Plan.Columns.push_back({.Sheet = s.Name, .Index = 0, .Name = "name"});
    run.Plan.Columns.push_back({.Sheet = s.Name, .Index = 1, .Name = "city"});
  }
  return run;
}

TEST(ColumnReview, PayloadAndVerdicts) {
  tabularRun run = TwelveTables();
  const std::string payload = columnUserPayload(run);
  // S9 is the tenth sheet, counting from S0, and the last one shown. S10 must be absent.
  EXPECT_NE(payload.find("## Sheet: S9 (1 data rows)"), std::string::npos);
  EXPECT_EQ(payload.find("## Sheet: S10"), std::string::npos);
  EXPECT_NE(payload.find("1. name — suggested: none\n"), std::string::npos);
  EXPECT_NE(payload.back(), '\n');

  // Sheet names in other letter case reach their sheet; unknown sheets and
  // columns are skipped; confidence 0 and 1.5 are ignored, 1.0 is taken.
  auto verdicts = parseColumnJSON(R"(Sure! {"tables":[
     {"sheet":"s0","is_table":true,"columns":[
       {"name":"NAME","label":"person/full_name","is_pii":true,"confidence":0,"locale":"pt","snippet":""},
       {"name":"missing","label":"person/full_name","is_pii":true,"confidence":1,"locale":"","snippet":""}]},
     {"sheet":"S1","is_table":true,"columns":[
       {"name":"name","label":"person/full_name","is_pii":true,"confidence":1.5,"locale":"","snippet":""},
       {"name":"city","label":"location/city","is_pii":true,"confidence":1.0,"locale":"","snippet":""}]},
     {"sheet":"nope","is_table":false,"columns":[]},
     {"sheet":"S2","is_table":false,"columns":[]}]} Done.)");
  ASSERT_TRUE(verdicts.has_value()) << verdicts.error().message();
  // Indexes 0 and 2 are the name columns of S0 and S1. A starting value of 0.3 shows whether an
  // out-of-range confidence overwrites it.
  run.Plan.Columns[0].Confidence = 0.3;
  run.Plan.Columns[2].Confidence = 0.3;
  applyColumnVerdicts(run, *verdicts);
  // Dropping S2 takes one of 12 tables and two of 24 columns. Its columns sat at indexes 4 and 5,
  // so the indexes 0 to 3 checked below still mean the same columns.
  ASSERT_EQ(run.Plan.Tables.size(), 11u);
  EXPECT_EQ(run.Plan.Columns.size(), 22u);
  EXPECT_TRUE(run.Plan.Columns[0].IsPII);
  EXPECT_EQ(run.Plan.Columns[0].Confidence, 0.3);
  EXPECT_EQ(run.Plan.Columns[0].Locale, "pt_PT");
  EXPECT_EQ(run.Plan.Columns[2].Confidence, 0.3);
  EXPECT_EQ(run.Plan.Columns[3].Confidence, 1.0);
  EXPECT_FALSE(run.Doc.Sheets[2].Table.has_value());
  // The dropped sheet's cells are not lost: all 2 by 2 of them, header row included, become loose
  // cells.
  EXPECT_EQ(run.Doc.Sheets[2].LooseCells.size(), 4u);

  EXPECT_EQ(parseColumnJSON("no braces here").error().message(), "no JSON object found");
  // A sheet name of the wrong type fails the whole reply instead of being skipped like an unknown
  // sheet.
  EXPECT_FALSE(parseColumnJSON(R"({"tables":[{"sheet":1}]})").has_value());
}

TEST(ColumnReview, Locales) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (Case c : {Case{"pt", "pt_PT"}, Case{"xx", ""}, Case{"es-mx", "es_MX"}, Case{" fr ", "fr"},
                 Case{"mixed", ""}, Case{"ca_ES", "ca"}}) {
    EXPECT_EQ(columnLocale(c.in), c.out) << c.in;
  }
  // The fourth argument of mergeVerdict is the sheet's locale. With "es", a verdict of es_MX
  // shares the language and refines the rule, while "fr" does not and is ignored. Under
  // kLockedLocale even plain "es" leaves the rule's es_MX untouched.
  tabular::ColumnRule r{.Label = "person/full_name", .IsPII = true, .Locale = "es"};
  columnVerdict v{.Label = "person/full_name", .IsPII = true, .Locale = "es_MX"};
  mergeVerdict(r, {}, {}, "es", v);
  EXPECT_EQ(r.Locale, "es_MX");
  v.Locale = "fr";
  mergeVerdict(r, {}, {}, "es", v);
  EXPECT_EQ(r.Locale, "es_MX");
  mergeVerdict(r, {}, {}, kLockedLocale,
               {.Label = "person/full_name", .IsPII = true, .Locale = "es"});
  EXPECT_EQ(r.Locale, "es_MX");
  // An IBAN at 0.9 is un-flagged; "is_pii" with label "none" un-flags too.
  tabular::ColumnRule iban{
      .Label = "finance/iban", .IsPII = true, .Confidence = 0.9, .Enabled = true};
  mergeVerdict(iban, {}, {}, "", {.Label = "none", .IsPII = true});
  EXPECT_FALSE(iban.IsPII);
  EXPECT_TRUE(iban.Label.empty());
}

TEST(ColumnReview, SnippetCopyingAnotherColumnIsRefused) {
  tabular::ColumnRule r{.Name = "email",
                        .Label = "identifier/email",
                        .IsPII = true,
                        .Memoize = true,
                        .Enabled = true};
  std::vector<std::string> values = {"a@x.es", "b@x.es", "c@x.es"};
  std::vector<tabular::RowValues> rows = {{{"email", "a@x.es"}, {"ssn", "111"}},
                                          {{"email", "b@x.es"}, {"ssn", "222"}},
                                          {{"email", "c@x.es"}, {"ssn", "333"}}};
  const std::string before = r.Snippet;
  mergeVerdict(r, values, rows, "",
               {.Label = "identifier/email", .IsPII = true, .Snippet = "(ctx) => ctx.row.ssn"});
  EXPECT_EQ(r.Snippet, before);
  mergeVerdict(r, values, rows, "",
               {.Label = "identifier/email",
                .IsPII = true,
                .Snippet = " (ctx) => 'u' + ctx.rowIndex + '@' + (ctx.fakeRow.x || 'y.es') "});
  // The accepted snippet is stored without its leading blank.
  EXPECT_EQ(r.Snippet.rfind("(ctx) => 'u'", 0), 0u);
  // The result now depends on the row and not just on the cell's value. Reusing one result for
  // equal values would be wrong, so accepting the snippet must switch Memoize off.
  EXPECT_FALSE(r.Memoize);
}

TEST(ColumnReview, LocalDetectorFlagsColumnsByTheirCells) {
  TempDir dir;
  std::string csv = "who,contact,amount\n";
  for (int i = 0; i < 6; ++i) {
    csv += fmt::format("x{},persona{}@correo-ejemplo.es,{}.25\n", i, i, 10 + i);
  }
  const std::string in = dir.Write("c.csv", csv);
  auto svc = LiteEngine(EngineSeams{}, TestLiteDetector());
  auto run = prepareTabular(in, "replacement", 5, "", nullptr);
  ASSERT_TRUE(run.has_value());
  for (auto& r : run->Plan.Columns) {  // as if the header had not told
    // Only position and name survive; label, flag and replacement fall back to their defaults.
    // Whatever flags the column afterwards must come from its cells.
    if (r.Name == "contact")
      r = {.Sheet = r.Sheet, .Index = r.Index, .Name = r.Name, .Source = "heuristic"};
  }
  run = finishTabularPlan(*svc, base::Background(), std::move(run), "replacement", "", nullptr, {});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(Rule(*run, "contact").Label, "identifier/email");
  // With an empty pattern the replacement is derived from the label the detector found, so the
  // flag alone is not enough: the method must be applied after detection.
  EXPECT_EQ(Rule(*run, "contact").Replacement, "[EMAIL_NUM]");
  EXPECT_FALSE(Rule(*run, "amount").IsPII);
  EXPECT_FALSE(Rule(*run, "who").IsPII);
}

}  // namespace
}  // namespace velisk::engine

namespace velisk::engine {
namespace {

// The whole-document job takes the tabular road on the local detector.
TEST(TabularJob, PeopleCSVThroughTheJobAndTheStore) {
  TempDir dir;
  const std::string in = dir.Write("people.csv", PeopleCSV());
  auto db = db::DB::Open(base::Background(), (dir.path / "velisk.db").string());
  ASSERT_TRUE(db.has_value()) << db.error().message();
  store::Store st(**db);
  auto svc = LiteEngine(
      {.Store = std::make_shared<jobs::StoreSink>(st), .Rewriter = jobs::DocumentRewriters()},
      TestLiteDetector());
  StageLog stages;
  auto res = jobs::Anonymize(*svc, base::Background(), in, "", "replacement", nullptr,
                             stages.Sink(), (dir.path / "out").string(), true, false);
  ASSERT_TRUE(res.has_value()) << res.error().message();
  EXPECT_EQ(stages.Details("classifying_columns"), std::vector<std::string>{"1 table(s), 5 rows"});
  auto before = ReadCSV(in);
  auto after = ReadCSV(res->Entry.OutputPath);
  ASSERT_EQ(after.size(), before.size());
  // NUM in the token becomes a running number, one count for each type: the second email is
  // [EMAIL_2], while the first IBAN starts again at [ACCOUNT_1].
  EXPECT_EQ(after[1][1], "[EMAIL_1]");
  EXPECT_EQ(after[2][1], "[EMAIL_2]");
  EXPECT_EQ(after[1][2], "[ACCOUNT_1]");
  EXPECT_EQ(after[1][3], before[1][3]);
  auto row = st.GetDocument(base::Background(), 1, res->Entry.ID);
  ASSERT_TRUE(row.has_value());
  auto plan = tabular::ParsePlan(row->ColumnPlanJSON);
  ASSERT_TRUE(plan.has_value() && plan->has_value());
  // The stored plan keeps all four columns, including amount, which is not rewritten.
  EXPECT_EQ((*plan)->Columns.size(), 4u);
  auto pairs = st.GetDocumentCellPairs(base::Background(), res->Entry.ID);
  ASSERT_TRUE(pairs.has_value());
  EXPECT_EQ(pairs->size(), 15u);
  bool column = false;
  for (const auto& m : res->Mappings) column = column || m.Generator == "column:identifier/email";
  EXPECT_TRUE(column);
  // The count covers the column entries as well as the cell entries, so it is larger than the
  // number of rewritten cells.
  EXPECT_EQ(res->Entry.EntityCount, static_cast<int64_t>(res->Mappings.size()));
}

}  // namespace
}  // namespace velisk::engine

namespace velisk::engine {
namespace {

// The script has two commands: "make" writes the workbook, and "check" dumps the cells of input
// and output into one JSON file under "in" and "out".
const std::string kXlsxScript =
    std::string(VELISK_SOURCE_DIR) + "/tests/fixtures/engine/people_xlsx.py";

// A workbook written by LibreOffice goes column by column; openpyxl reads
// every other cell, the styles and the second sheet unchanged.
TEST(TabularRun, LibreOfficeWorkbookColumnByColumn) {
  TempDir dir;
  const std::string in = (dir.path / "people.xlsx").string();
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + kXlsxScript + "' make '" + in + "'").c_str()), 0);
  // The verdict covers amount only, so the other three columns must keep what the local pass
  // decided and still be rewritten. The sheet is named "people" here and "People" in the workbook.
  Standin standin(base::Json::parse(R"J({"column_classification":{"tables":[{"sheet":"people",
    "is_table":true,"columns":[{"name":"amount","label":"none","is_pii":false,"confidence":0.9,
    "locale":"","snippet":""}]}]}})J"));
  EngineSeams seams{.Rewriter = rewrite::Factory()};
  auto svc = LocalLLMEngine(seams, standin.runtime, "model.gguf", nullptr);
  auto run =
      finishTabularPlan(*svc, base::Background(), prepareTabular(in, "synthetic", 9, "", nullptr),
                        "synthetic", "", nullptr, {});
  ASSERT_TRUE(run.has_value());
  EXPECT_FALSE(Rule(*run, "amount").IsPII);
  auto rewriter = svc->Rewriter(in);
  anonymize::Replacer replacer({});
  const std::string out = (dir.path / "out.xlsx").string();
  auto copy = rewriteTabularCopy(*rewriter, *run, 9, nullptr, in, replacer, out);
  ASSERT_TRUE(copy.has_value()) << copy.error().message();
  const std::string json = (dir.path / "cells.json").string();
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + kXlsxScript + "' check '" + in + "' '" + out +
                         "' '" + json + "'")
                            .c_str()),
            0);
  std::ifstream f(json);
  std::stringstream ss;
  ss << f.rdbuf();
  auto cells = base::Json::parse(ss.str());
  const auto& before = cells["in"];
  const auto& after = cells["out"];
  EXPECT_EQ(after["Notes"], before["Notes"]);
  // The header and five people. The loop below expects the first three columns of each person to
  // change and the fourth, amount, to stay.
  ASSERT_EQ(after["People"].size(), 6u);
  EXPECT_EQ(after["People"][0], before["People"][0]);  // header, bold
  for (size_t r = 1; r < 6; ++r) {
    for (size_t c = 0; c < 3; ++c) EXPECT_NE(after["People"][r][c], before["People"][r][c]);
    EXPECT_EQ(after["People"][r][3], before["People"][r][3]);
  }
}

}  // namespace
}  // namespace velisk::engine
