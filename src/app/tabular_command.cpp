/*
 * Prints what the tabular code makes of a CSV, TSV, XLSX or SQL file, either as parsed or after an
 * anonymising run. Both commands parse the path into a document, build one ordered JSON value from
 * it and print that. The anonymising run first gathers the rules of all tables into one plan, then
 * passes the data rows through a single executor and collects its pairs at the end. Errors end as
 * one message and exit code 1.
 */
#include "app/tabular_command.h"

#include <algorithm>
#include <memory>

#include "base/random.h"
#include "base/utf8.h"
#include "synthetic/snippet.h"
#include "tabular/classify.h"
#include "tabular/executor.h"
#include "tabular/locale.h"
#include "tabular/parse.h"
#include "tabular/plan.h"

namespace velisk::app {
namespace {

base::OrderedJson SpanJson(const tabular::sqlSpan& s) {
  // Kind is a single char; it is wrapped in a string because the JSON would otherwise hold its
  // number. "copy" and "comment" appear only where they apply.
  base::OrderedJson j = {{"start", s.Start}, {"end", s.End}, {"kind", std::string(1, s.Kind)}};
  if (s.Copy) j["copy"] = true;
  if (s.Raw) j["comment"] = s.Block ? "block" : "line";
  return j;
}

}  // namespace

base::OrderedJson DumpJson(const tabular::Doc& doc) {
  base::OrderedJson sheets = base::OrderedJson::array();
  for (const tabular::Sheet& s : doc.Sheets) {
    base::OrderedJson js = {{"name", s.Name}, {"rows", s.Rows}};
    js["table"] = s.Table ? tabular::ToJson(*s.Table) : base::OrderedJson();
    base::OrderedJson loose = base::OrderedJson::array();
    for (const tabular::CellRef& c : s.LooseCells) {
      loose.push_back({{"row", c.Row}, {"col", c.Col}, {"text", c.Text}});
    }
    js["loose_cells"] = std::move(loose);
    if (doc.SQL) {
      base::OrderedJson spans = base::OrderedJson::array();
      // Loose spans belong to the "(sql)" sheet without a table and are written as a flat list;
      // the spans of a table are written as one list per row. A sheet found in neither keeps an
      // empty list.
      if (s.Name == "(sql)" && !s.Table) {
        for (const tabular::sqlSpan& sp : doc.SQL->Loose) spans.push_back(SpanJson(sp));
      } else if (auto it = doc.SQL->TableSpans.find(s.Name); it != doc.SQL->TableSpans.end()) {
        for (const auto& row : it->second) {
          base::OrderedJson jr = base::OrderedJson::array();
          for (const tabular::sqlSpan& sp : row) jr.push_back(SpanJson(sp));
          spans.push_back(std::move(jr));
        }
      }
      js["spans"] = std::move(spans);
    }
    sheets.push_back(std::move(js));
  }
  base::OrderedJson out = {{"sheets", std::move(sheets)}};
  if (doc.CSV) {
    out["csv"] = {{"comma", base::utf8::Encode(doc.CSV->Comma)},
                  {"bom", doc.CSV->HasBOM},
                  {"crlf", doc.CSV->CRLF}};
  }
  if (doc.SQL) out["sql"] = {{"mysql", doc.SQL->MySQL}};
  return out;
}

base::Result<base::OrderedJson> AnonymiseJson(const tabular::Doc& doc, int64_t seed,
                                              std::string_view mode) {
  if (mode != "synthetic" && mode != "replace")
    return base::Failf("unknown mode {}", synthetic::Quote(mode));
  tabular::Plan plan;
  plan.Seed = seed;
  plan.Tables = tabular::Tables(doc);
  for (const tabular::Sheet& s : doc.Sheets) {
    if (!s.Table) continue;
    auto rules = tabular::ClassifyHeuristic(tabular::SampleRows(s, 50), "", *s.Table);
    plan.Columns.insert(plan.Columns.end(), rules.begin(), rules.end());
  }
  tabular::ApplyTableLocales(doc, plan.Columns);
  if (mode == "replace") {
    // The method has to change before the executor is built from the plan. Columns not marked as
    // PII keep the method they had.
    for (tabular::ColumnRule& r : plan.Columns) {
      if (r.IsPII) r.Method = "replace";
    }
  }
  auto ex = tabular::NewExecutor(plan, {.Seed = seed});
  if (!ex) return base::FailWrap("new executor", ex.error());
  base::OrderedJson sheets = base::OrderedJson::array();
  for (const tabular::Sheet& s : doc.Sheets) {
    if (!s.Table) continue;
    const tabular::TableMeta& t = *s.Table;
    std::vector<tabular::ColumnRule> active = plan.ActiveRules(s.Name);
    base::OrderedJson rows = base::OrderedJson::array();
    rows.push_back(t.Columns);
    // Clamped to the rows present: with LastDataRow 10 and 8 rows, the loop ends at row 7.
    int64_t last = std::min<int64_t>(t.LastDataRow, static_cast<int64_t>(s.Rows.size()) - 1);
    for (int64_t i = t.FirstDataRow; i <= last; ++i) {
      const tabular::Row& src = s.Rows[static_cast<size_t>(i)];
      // Takes an index relative to the table: with ColStart 2, index 1 reads src[3]. A row shorter
      // than the table gives an empty string.
      auto cell = [&](int64_t index) {
        size_t c = static_cast<size_t>(t.ColStart + index);
        return c < src.size() ? src[c] : std::string();
      };
      // row holds the originals by column name and fake_row the replacements made so far in this
      // row, so a rule is given what the rules before it produced. Two columns with the same name
      // share one entry, and the later one's value stays.
      tabular::RowValues row, fake_row;
      for (size_t c = 0; c < t.Columns.size(); ++c)
        row[t.Columns[c]] = cell(static_cast<int64_t>(c));
      tabular::Row out;
      // Starts as a copy of the originals, so columns without an active rule pass through
      // unchanged.
      for (size_t c = 0; c < t.Columns.size(); ++c) out.push_back(cell(static_cast<int64_t>(c)));
      for (const tabular::ColumnRule& r : active) {
        // The rule gets the row number counted from the first data row, while the error counts
        // sheet rows from 1: with FirstDataRow 1, i = 3 is 2 for the rule and "row 4" in the
        // message.
        auto fake = (*ex)->Cell(r, i - t.FirstDataRow, row, fake_row, cell(r.Index));
        if (!fake) return base::FailWrap(fmt::format("row {}", i + 1), fake.error());
        fake_row[r.Name] = *fake;
        if (r.Index >= 0 && static_cast<size_t>(r.Index) < out.size())
          out[static_cast<size_t>(r.Index)] = *fake;
      }
      rows.push_back(std::move(out));
    }
    sheets.push_back({{"name", s.Name}, {"rows", std::move(rows)}});
  }
  base::OrderedJson pairs = base::OrderedJson::array();
  for (const tabular::ValuePair& p : (*ex)->Pairs()) pairs.push_back(tabular::ToJson(p));
  (*ex)->Close();
  // plan.JSON() gives text; parsing it back as ordered JSON nests it as an object and keeps its
  // key order.
  auto plan_json = base::ParseOrderedJson(plan.JSON());
  if (!plan_json) return base::FailWrap("plan", plan_json.error());
  return base::OrderedJson{
      {"plan", std::move(*plan_json)}, {"sheets", std::move(sheets)}, {"pairs", std::move(pairs)}};
}

int RunTabularAnonymise(const std::string& path, std::optional<int64_t> seed,
                        const std::string& mode, std::FILE* out, std::FILE* err) {
  auto fail = [&](const base::Error& e) {
    std::fprintf(err, "velisk tabular anonymise: %s\n", e.message().c_str());
    return 1;
  };
  auto doc = tabular::Parse(path);
  if (!doc) return fail(doc.error());
  // Tests for absence, so an explicit seed of 0 is used as it is.
  if (!seed) {
    int64_t drawn = 0;
    base::SecureRandom(&drawn, sizeof drawn);
    seed = drawn;
  }
  auto j = AnonymiseJson(*doc, *seed, mode);
  if (!j) return fail(j.error());
  std::string text = base::DumpJson(*j, 2) + "\n";
  std::fwrite(text.data(), 1, text.size(), out);
  return 0;
}

int RunTabularDump(const std::string& path, std::FILE* out, std::FILE* err) {
  auto doc = tabular::Parse(path);
  if (!doc) {
    std::fprintf(err, "velisk tabular dump: %s\n", doc.error().message().c_str());
    return 1;
  }
  std::string text = base::DumpJson(DumpJson(*doc), 2) + "\n";
  std::fwrite(text.data(), 1, text.size(), out);
  return 0;
}

void AddTabularCommand(CLI::App& app) {
  CLI::App* cmd =
      app.add_subcommand("tabular", "Development commands on CSV/TSV, XLSX and SQL files.");
  cmd->require_subcommand(1);
  // The option writes into this string during parsing, after this function has returned, so the
  // callback's copy of the pointer must keep it alive.
  auto path = std::make_shared<std::string>();
  CLI::App* dump =
      cmd->add_subcommand("dump", "Print the sheets, tables, loose cells and SQL spans as JSON.");
  dump->add_option("file", *path, "A .csv, .tsv, .xlsx or .sql file")->required();
  dump->callback([path] {
    int rc = RunTabularDump(*path, stdout, stderr);
    std::fflush(stdout);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });

  auto seed = std::make_shared<std::optional<int64_t>>();
  auto mode = std::make_shared<std::string>("synthetic");
  auto apath = std::make_shared<std::string>();
  CLI::App* anon = cmd->add_subcommand(
      "anonymise",
      "Label the columns and print the plan, the anonymised tables and the pairs; writes no file.");
  anon->add_option("file", *apath, "A .csv, .tsv, .xlsx or .sql file")->required();
  anon->add_option("--seed", *seed, "Seed of the run (default: random)");
  // AnonymiseJson tests for the same two names, so a new mode has to be added in both places.
  anon->add_option("--mode", *mode, "synthetic (the labels' snippets) or replace (numbered tokens)")
      ->check(CLI::IsMember({"synthetic", "replace"}));
  anon->callback([apath, seed, mode] {
    int rc = RunTabularAnonymise(*apath, *seed, *mode, stdout, stderr);
    std::fflush(stdout);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace velisk::app
