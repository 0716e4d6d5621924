#include "app/tabular_command.h"

#include <memory>

#include "base/utf8.h"
#include "tabular/parse.h"

namespace velisk::app {
namespace {

base::OrderedJson SpanJson(const tabular::sqlSpan& s) {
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
  auto path = std::make_shared<std::string>();
  CLI::App* dump =
      cmd->add_subcommand("dump", "Print the sheets, tables, loose cells and SQL spans as JSON.");
  dump->add_option("file", *path, "A .csv, .tsv, .xlsx or .sql file")->required();
  dump->callback([path] {
    int rc = RunTabularDump(*path, stdout, stderr);
    std::fflush(stdout);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace velisk::app
