/*
 * Refines the local guesses about which spreadsheet columns hold personal data, changing a
 * tabularRun in place. refineColumnsLLM describes the tables to a chat model, parses its JSON
 * reply and merges each verdict into the matching rule. refineColumnsLite instead runs the local
 * detector over sampled cells of unflagged columns and flags those where enough cells agree.
 * Neither relabels a rule that came from a template or the user. A failed model call or an
 * unreadable reply is logged and leaves the plan as it was.
 */
#include "engine/column_classify.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "base/log.h"
#include "base/utf8.h"
#include "engine/schema.h"
#include "engine/service.h"
#include "synthetic/control.h"
#include "tabular/executor.h"
#include "tabular/labels.h"
#include "tabular/locale.h"
#include "tabular/text.h"

namespace velisk::engine {
namespace {

using OJ = base::OrderedJson;

// Together these bound the sample data in the prompt: ten tables of twenty rows, with long cells
// cut near 80 bytes.
constexpr int kMaxPayloadTables = 10;
constexpr int64_t kPayloadRows = 20;
constexpr size_t kPayloadCellBytes = 80;
constexpr int64_t kTrialRows = 20;
constexpr int64_t kLiteSampleRows = 50;

// Ends right where ColumnClassifyPrompt appends the label list. The keys described in both halves
// have to match ColumnSchema and the decoders below.
const char* const kPromptLead =
    "You are a data-privacy engineer classifying the columns of spreadsheet tables for "
    "anonymization.\n"
    "For each table you get the sheet name, the list of its columns with the label and "
    "confidence that a local classifier suggested, and sample rows as TSV.\n"
    "Decide for every column:\n"
    "- \"is_pii\": whether the column holds personal or sensitive data that identifies people. "
    "Business metrics such as amounts, quantities, product names and transaction dates, "
    "internal row ids and category codes are not personal data.\n"
    "- \"label\": the best fit from this fixed list, or \"none\" for columns that are not "
    "personal data: ";

// The words "checksum-confirmed" refer to the mark columnUserPayload writes beside a suggestion,
// so both texts must change together.
const char* const kPromptTail =
    "\n"
    "- \"confidence\": your confidence from 0 to 1.\n"
    "- \"locale\": a short language or region code judged from the values (for example en, es, "
    "es_MX, ca, pt, fr, de, it).\n"
    "- \"snippet\": optional JavaScript that regenerates the cells when the label's default "
    "generator would not keep the column's format (composite values, unusual codes, prefixed "
    "ids). An empty snippet accepts the default and is preferred.\n"
    "\n"
    "Snippet contract (when you write one):\n"
    "- The snippet is an expression that evaluates to a function (ctx) => string.\n"
    "- ctx.value is the original cell text; ctx.column, ctx.label, ctx.rowIndex and ctx.locale "
    "describe the cell.\n"
    "- ctx.row maps every column name to its original value for the whole row.\n"
    "- ctx.fakeRow holds the fakes of the personal-data columns already done on this row, left "
    "to right, for composites such as an e-mail rebuilt from faked name columns; the engine "
    "then switches off per-value consistency for that column.\n"
    "- ctx.faker is the faker-js API for the locale: person, internet, location, finance, "
    "phone, date, string, number, company.\n"
    "- Helpers: ctx.helpers.name(v, part) with part \"full\", \"first\" or \"last\", "
    "ctx.helpers.email(v), ctx.helpers.phone(v), ctx.helpers.birthdate(v), "
    "ctx.helpers.like(v), ctx.helpers.samePattern(v), ctx.helpers.keepLength(s, alphabet), "
    "ctx.helpers.pad(s, n, ch), ctx.helpers.hash(s).\n"
    "- The engine seeds the faker per cell and memoizes per distinct value: do not manage "
    "randomness or caching yourself.\n"
    "- No network, no require or import, no eval.\n"
    "- The snippet must return a non-empty text different from ctx.value.\n"
    "\n"
    "Set \"is_table\" to false for a block that is not row data (a form, a key-value list, "
    "free text), so that its content is routed through entity detection.\n"
    "Do not un-flag columns whose suggestion says \"checksum-confirmed\": their values passed "
    "official check digits.\n"
    "Answer with the JSON object of the schema only.";

// Feeds both the prompt and the schema, so the two offer the same labels in the same order.
std::vector<std::string> labelIDs() {
  std::vector<std::string> out;
  for (const tabular::ColumnLabel& l : tabular::Labels()) out.push_back(l.ID);
  return out;
}

bool hasValidator(std::string_view label) {
  const tabular::ColumnLabel* l = tabular::LabelByID(label);
  return l != nullptr && !l->Validator.empty();
}

// True for a flagged rule of confidence 0.95 or more whose label has a validator. mergeVerdict
// uses it to refuse an unflagging verdict.
bool checksumConfirmed(const tabular::ColumnRule& r) {
  return r.IsPII && r.Confidence >= 0.95 && hasValidator(r.Label);
}

std::string payloadCell(std::string_view cell) {
  std::string out;
  if (cell.size() > kPayloadCellBytes) {
    out = std::string(cell.substr(0, base::utf8::CutPoint(cell, kPayloadCellBytes))) + "…";
  } else {
    out = std::string(cell);
  }
  // A tab inside a cell would otherwise shift all later cells of its row into the wrong column.
  std::replace(out.begin(), out.end(), '\t', ' ');
  return out;
}

// The header row is joined uncut, because the model answers with column names and ruleByColumnName
// needs them whole.
std::string joinTSV(const std::vector<std::string>& cells, bool cut) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += '\t';
    line += cut ? payloadCell(cells[i]) : cells[i];
  }
  return line + "\n";
}

// Keeps a long model reply from flooding the log.
std::string cutRaw(std::string_view raw) {
  if (raw.size() <= 400) return std::string(raw);
  return std::string(raw.substr(0, base::utf8::CutPoint(raw, 400))) + "…";
}

// Go-style decoding: unknown keys ignored, missing ones zero, a member of
// the wrong kind an error.
template <class T>
base::Status readMember(const base::Json& obj, const char* key, T& out) {
  auto it = obj.find(key);
  // An explicit null counts as missing, so out keeps the value the verdict struct started with.
  if (it == obj.end() || it->is_null()) return base::Ok();
  try {
    out = it->get<T>();
  } catch (const std::exception&) {
    // Turns the JSON library's exception into a status, so a badly typed reply ends as a logged
    // parse failure.
    return base::Failf("json: cannot read {:?} as {}", key, it->type_name());
  }
  return base::Ok();
}

base::Result<columnVerdict> decodeColumn(const base::Json& j) {
  columnVerdict v;
  if (!j.is_object()) return base::Fail("json: a column verdict is not an object");
  // All six members are read before the first status is looked at; the first failure in this order
  // is the one reported.
  for (auto st : {readMember(j, "name", v.Name), readMember(j, "label", v.Label),
                  readMember(j, "is_pii", v.IsPII), readMember(j, "confidence", v.Confidence),
                  readMember(j, "locale", v.Locale), readMember(j, "snippet", v.Snippet)}) {
    if (!st) return base::Fail(st.error());
  }
  return v;
}

// One malformed column fails the table, and through parseColumnJSON the whole reply, so verdicts
// are applied from a complete decoding or not at all.
base::Result<tableVerdict> decodeTable(const base::Json& j) {
  tableVerdict t;
  if (!j.is_object()) return base::Fail("json: a table verdict is not an object");
  if (auto st = readMember(j, "sheet", t.Sheet); !st) return base::Fail(st.error());
  if (auto st = readMember(j, "is_table", t.IsTable); !st) return base::Fail(st.error());
  auto cols = j.find("columns");
  if (cols != j.end() && !cols->is_null()) {
    if (!cols->is_array()) return base::Fail("json: \"columns\" is not an array");
    for (const base::Json& c : *cols) {
      auto v = decodeColumn(c);
      if (!v) return base::Fail(v.error());
      t.Columns.push_back(std::move(*v));
    }
  }
  return t;
}

// Each sample row as column name -> original, for snippet trials.
std::vector<tabular::RowValues> rowValues(const std::vector<tabular::Row>& rows,
                                          const tabular::TableMeta& table) {
  std::vector<tabular::RowValues> out;
  for (const tabular::Row& r : rows) {
    tabular::RowValues v;
    // A row shorter than the header simply lacks the later columns.
    for (size_t i = 0; i < table.Columns.size() && i < r.size(); ++i) {
      v.emplace(table.Columns[i], r[i]);
    }
    out.push_back(std::move(v));
  }
  return out;
}

// The full rows of the samples that columnSamples keeps, in step with them.
std::vector<tabular::RowValues> rowsOfSamples(const std::vector<tabular::Row>& rows,
                                              const std::vector<tabular::RowValues>& values,
                                              int64_t index) {
  std::vector<tabular::RowValues> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    // These two tests mirror columnSamples. For the cells "a", blank, "b" both keep rows 0 and 2;
    // a change to one alone would pair a cell with another row's values in the snippet trial.
    if (index < 0 || static_cast<size_t>(index) >= rows[i].size()) continue;
    if (tabular::IsBlank(rows[i][static_cast<size_t>(index)])) continue;
    out.push_back(values[i]);
  }
  return out;
}

// The built-in label a local finding type stands for in a column.
std::string_view labelForFinding(std::string_view type) {
  static const std::map<std::string_view, std::string_view> table = {
      {"EMAIL", "identifier/email"},   {"PHONE", "identifier/phone"}, {"NAME", "person/full_name"},
      {"ADDRESS", "location/address"}, {"ORG", "company/name"},       {"IP", "internet/ip"},
      {"CARD", "finance/credit_card"}, {"ACCOUNT", "finance/iban"},   {"DOB", "person/birthdate"},
      {"ID", "identifier/passport"},
  };
  auto it = table.find(type);
  // A type outside the table gives an empty view, which refineColumnsLite takes as a reason to
  // leave the column alone.
  return it == table.end() ? std::string_view{} : it->second;
}

// The id must name an existing label, as the lookup is used without a null test; every label in
// labelForFinding's table therefore has to exist. Snippet and output type change along with the
// label, so none of the old label's generator remains.
void takeLabel(tabular::ColumnRule& rule, std::string_view id) {
  const tabular::ColumnLabel* l = tabular::LabelByID(id);
  rule.Label = l->ID;
  rule.Snippet = l->Snippet;
  rule.OutType = l->OutType;
}

}  // namespace

std::string ColumnClassifyPrompt() {
  std::string labels;
  for (const std::string& id : labelIDs()) {
    if (!labels.empty()) labels += ", ";
    labels += id;
  }
  return std::string(kPromptLead) + labels + kPromptTail;
}

base::OrderedJson ColumnSchema() {
  std::vector<std::string> labels = labelIDs();
  // The prompt offers "none" in its own wording, so only the schema needs it added. Without it the
  // enum would leave no value for a column that is not personal data.
  labels.insert(labels.begin(), "none");
  auto type = [](const char* t) { return schemaMap({{"type", t}}); };
  OJ column = schemaMap(
      {{"type", "object"},
       {"additionalProperties", false},
       {"required", OJ({"name", "label", "is_pii", "confidence", "locale", "snippet"})},
       {"properties", schemaMap({{"name", type("string")},
                                 {"label", schemaMap({{"type", "string"}, {"enum", OJ(labels)}})},
                                 {"is_pii", type("boolean")},
                                 {"confidence", type("number")},
                                 {"locale", type("string")},
                                 {"snippet", type("string")}})}});
  OJ table =
      schemaMap({{"type", "object"},
                 {"additionalProperties", false},
                 {"required", OJ({"sheet", "is_table", "columns"})},
                 {"properties",
                  schemaMap({{"sheet", type("string")},
                             {"is_table", type("boolean")},
                             {"columns", schemaMap({{"type", "array"}, {"items", column}})}})}});
  return wrapSchema("column_classification", {"tables"},
                    schemaMap({{"tables", schemaMap({{"type", "array"}, {"items", table}})}}));
}

// Writes one block per sheet that has a table: a heading, numbered columns with their suggestions,
// then the header and sample rows as TSV. Without any table the result is empty, which
// refineColumnsLLM takes as nothing to ask.
std::string columnUserPayload(const tabularRun& run) {
  std::string out;
  int shown = 0;
  for (const tabular::Sheet& sheet : run.Doc.Sheets) {
    if (!sheet.Table) continue;
    // Only sheets with a table are counted: the first ten compare 0 to 9 and pass, the eleventh
    // compares 10 and stops the loop.
    if (shown++ == kMaxPayloadTables) break;
    const tabular::TableMeta& t = *sheet.Table;
    // A CSV has no sheet name, so it is shown as "(csv)"; matchSheetName turns that back into the
    // empty name.
    out += fmt::format("## Sheet: {} ({} data rows)\n", t.Sheet.empty() ? "(csv)" : t.Sheet,
                       t.RowCount);
    out += "Columns with local suggestions:\n";
    for (size_t i = 0; i < t.Columns.size(); ++i) {
      const tabular::ColumnRule* r = run.Plan.RuleFor(sheet.Name, static_cast<int64_t>(i));
      std::string suggestion = "none";
      // A rule that is not flagged is shown as "none". A flagged one at 0.8 for identifier/email
      // reads "identifier/email (confidence 0.80)".
      if (r != nullptr && r->IsPII) {
        suggestion = fmt::format("{} (confidence {:.2f}{})", r->Label, r->Confidence,
                                 checksumConfirmed(*r) ? ", checksum-confirmed" : "");
      }
      out += fmt::format("{}. {} — suggested: {}\n", i + 1, t.Columns[i], suggestion);
    }
    out += "Sample rows (TSV):\n";
    out += joinTSV(t.Columns, false);
    for (const tabular::Row& row : tabular::SampleRows(sheet, kPayloadRows)) {
      out += joinTSV(row, true);
    }
    out += "\n";
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Parses from the first "{" to the last "}", so prose or code fences around the object do no harm:
// "Here: {"tables":[]} done" yields an empty list. A missing or null "tables" is an empty list
// too, while a wrong kind at any level is an error.
base::Result<std::vector<tableVerdict>> parseColumnJSON(std::string_view text) {
  std::string_view t = tabular::TrimSpace(text);
  size_t open = t.find('{');
  size_t close = t.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || open >= close) {
    return base::Fail("no JSON object found");
  }
  auto j = base::ParseJson(t.substr(open, close - open + 1));
  if (!j) return base::Fail(j.error());
  if (!j->is_object()) return base::Fail("json: the reply is not an object");
  std::vector<tableVerdict> out;
  auto tables = j->find("tables");
  if (tables == j->end() || tables->is_null()) return out;
  if (!tables->is_array()) return base::Fail("json: \"tables\" is not an array");
  for (const base::Json& tj : *tables) {
    auto tv = decodeTable(tj);
    if (!tv) return base::Fail(tv.error());
    out.push_back(std::move(*tv));
  }
  return out;
}

// Maps the model's free-form code to a locale the engine uses. When ControlLocale gives nothing or
// "mixed", only the language root counts: a "pt" root becomes "pt_PT", while "ja" gives an empty
// string, which mergeVerdict takes as no advice.
std::string columnLocale(std::string_view text) {
  std::string_view t = tabular::TrimSpace(text);
  std::string choice = synthetic::ControlLocale(t);
  if (!choice.empty() && choice != "mixed") return choice;
  std::string root = tabular::localeRoot(t);
  static const std::set<std::string> roots = {"ca", "de", "en", "es", "eu", "fr", "gl", "it"};
  if (roots.contains(root)) return root;
  if (root == "pt") return "pt_PT";
  return "";
}

// Returns the sheet's stored spelling, found without regard to letter case. An unknown name comes
// back unchanged and is left for the caller's lookup to miss.
std::string matchSheetName(const tabularRun& run, std::string_view name) {
  if (name == "(csv)") return "";
  for (const tabular::Sheet& s : run.Doc.Sheets) {
    if (tabular::LowerText(s.Name) == tabular::LowerText(name)) return s.Name;
  }
  return std::string(name);
}

// The sheet must match exactly, the column in any letter case. With repeated headers the first
// rule wins. The pointer reaches into plan.Columns and holds only until that vector changes.
tabular::ColumnRule* ruleByColumnName(tabular::Plan& plan, std::string_view sheet,
                                      std::string_view column) {
  const std::string want = tabular::LowerText(column);
  for (tabular::ColumnRule& r : plan.Columns) {
    if (r.Sheet == sheet && tabular::LowerText(r.Name) == want) return &r;
  }
  return nullptr;
}

// Leaves out blank cells and rows too short for the index, so the result can be shorter than rows,
// and is empty for a negative index.
std::vector<std::string> columnSamples(const std::vector<tabular::Row>& rows, int64_t index) {
  std::vector<std::string> out;
  for (const tabular::Row& r : rows) {
    if (index < 0 || static_cast<size_t>(index) >= r.size()) continue;
    const std::string& v = r[static_cast<size_t>(index)];
    if (!tabular::IsBlank(v)) out.push_back(v);
  }
  return out;
}

// Applies one verdict to one rule. A flagging verdict with a known label sets the label,
// confidence, locale and perhaps a snippet; any other verdict, including one with an unknown
// label, unflags the column unless its label is checksum-confirmed. values and rows must run in
// step, since the snippet trial gets both.
void mergeVerdict(tabular::ColumnRule& rule, const std::vector<std::string>& values,
                  const std::vector<tabular::RowValues>& rows, std::string_view tableLocale,
                  const columnVerdict& verdict) {
  const tabular::ColumnLabel* label = tabular::LabelByID(verdict.Label);
  const bool confirmed = checksumConfirmed(rule);
  if (verdict.IsPII && label != nullptr) {
    // When the model agrees with the local label, the rule keeps the snippet and output type it
    // already has.
    if (label->ID != rule.Label) takeLabel(rule, label->ID);
    rule.IsPII = true;
    rule.Enabled = true;
    rule.Source = "llm";
    // A missing confidence decodes to a value outside this range or to the struct's default; zero,
    // negative values and values above 1 leave the local figure in place.
    if (verdict.Confidence > 0 && verdict.Confidence <= 1) rule.Confidence = verdict.Confidence;
    std::string loc = columnLocale(verdict.Locale);
    // The locale is taken only if the table is not locked and either has no inferred locale or
    // shares its language. For a table inferred as "es", "fr" is refused.
    if (!loc.empty() && tableLocale != kLockedLocale &&
        (tableLocale.empty() || tabular::SameLanguage(loc, tableLocale))) {
      rule.Locale = loc;
    }
    std::string_view snippet = tabular::TrimSpace(verdict.Snippet);
    if (!snippet.empty()) {
      // Tried on a copy that already carries the new label and locale, so the snippet runs under
      // its final settings and a rejected one leaves the rule's own generator in place.
      tabular::ColumnRule trial = rule;
      trial.Snippet = std::string(snippet);
      tabular::SnippetTrial res = tabular::ValidateSnippet(values, trial, rows);
      if (res.error) {
        base::log::Warn("anonymize.column_llm_snippet_rejected",
                        {{"column", rule.Name}, {"err", res.error->message()}});
      } else {
        rule.Snippet = std::string(snippet);
        // Such a snippet depends on the other fakes of its row, so a result remembered per value
        // would be wrong for the next row with the same value.
        if (res.usesFakeRow) rule.Memoize = false;
      }
    }
    return;
  }
  if (confirmed) {
    base::log::Warn("anonymize.column_llm_unflag_blocked",
                    {{"column", rule.Name}, {"label", rule.Label}});
    return;
  }
  // Confidence is not reset, so it still shows the earlier figure.
  rule.IsPII = false;
  rule.Enabled = false;
  rule.Label.clear();
  rule.Snippet.clear();
  rule.Source = "llm";
}

// Merges the reply sheet by sheet, then brings the plan's table list and rules back in line with
// the document, because a demoted sheet no longer counts as row data.
void applyColumnVerdicts(tabularRun& run, const std::vector<tableVerdict>& verdicts) {
  for (const tableVerdict& tv : verdicts) {
    const std::string name = matchSheetName(run, tv.Sheet);
    tabular::Sheet* sheet = tabular::SheetByName(run.Doc, name);
    if (sheet == nullptr || !sheet->Table) continue;
    if (!tv.IsTable) {
      base::log::Info("anonymize.column_llm_demoted_table", {{"sheet", name}});
      tabular::DemoteToForm(*sheet);
      continue;
    }
    // Sampled once per sheet and shared by its columns, so each snippet trial sees the same rows.
    std::vector<tabular::Row> rows = tabular::SampleRows(*sheet, kTrialRows);
    std::vector<tabular::RowValues> full = rowValues(rows, *sheet->Table);
    auto inferred = run.Locales.find(name);
    for (const columnVerdict& cv : tv.Columns) {
      tabular::ColumnRule* rule = ruleByColumnName(run.Plan, name, cv.Name);
      // Template and user rules outrank the model, and a column name the model made up matches no
      // rule.
      if (rule == nullptr || rule->Source == "template" || rule->Source == "user") continue;
      std::string_view tableLocale;
      // A profile locale or a fixed rule locale locks the column against the model's choice.
      // Otherwise the sheet's inferred locale limits it, and an empty one lets any usable locale
      // through.
      if (!run.ProfileLocale.empty() || rule->LocaleFixed) {
        tableLocale = kLockedLocale;
      } else if (inferred != run.Locales.end()) {
        tableLocale = inferred->second;
      }
      mergeVerdict(*rule, columnSamples(rows, rule->Index), rowsOfSamples(rows, full, rule->Index),
                   tableLocale, cv);
    }
  }
  run.Plan.Tables = tabular::Tables(run.Doc);
  std::set<std::string> ruleSheets;
  for (const tabular::ColumnRule& r : run.Plan.Columns) ruleSheets.insert(r.Sheet);
  // Fewer tables than sheets with rules means some rules have lost their table: rules on three
  // sheets and two tables give 2 < 3. Erasing waits until here because the loop above holds
  // pointers into Columns.
  if (run.Plan.Tables.size() < ruleSheets.size()) {
    std::erase_if(run.Plan.Columns, [&](const tabular::ColumnRule& r) {
      return run.Plan.TableFor(r.Sheet) == nullptr;
    });
  }
}

void refineColumnsLLM(const Service& svc, const base::Context& ctx, tabularRun& run,
                      const StageSink& stage) {
  if (stage) stage("classifying_columns", "LLM refinement");
  const std::string system = ColumnClassifyPrompt();
  const std::string payload = columnUserPayload(run);
  // No sheet has a table, so no request is made.
  if (tabular::TrimSpace(payload).empty()) return;
  chat::ChatRequest req;
  req.messages = {{"system", system}, {"user", payload}};
  req.temperature = 0.1;
  req.top_p = 0.95;
  req.max_tokens = svc.MaxTokens;
  req.response_format = chat::ResponseFormat{"json_schema", ColumnSchema()};
  req.reasoning_effort = svc.ReasoningEffort;
  // Counts about one token per three bytes, rounded up: 1000 bytes give 1002 / 3 = 334. The fixed
  // allowance comes on top.
  const int64_t estimate =
      static_cast<int64_t>((system.size() + 2) / 3 + (payload.size() + 2) / 3) +
      kPromptAllowanceTokens;
  chat::ChatResult reply = svc.chatWithProvisioning(ctx, estimate, nullptr, std::move(req));
  if (!reply.ok()) {
    base::log::Warn("anonymize.column_llm_failed", {{"err", reply.error->message()}});
    return;
  }
  auto verdicts = parseColumnJSON(reply.content);
  if (!verdicts) {
    base::log::Warn("anonymize.column_llm_parse_failed",
                    {{"raw", cutRaw(reply.content)}, {"err", verdicts.error().message()}});
    return;
  }
  applyColumnVerdicts(run, *verdicts);
}

// Looks only at columns not yet flagged, so this pass can add flags but never remove one.
void refineColumnsLite(const Service& svc, const base::Context& ctx, tabularRun& run) {
  if (!svc.Lite || !svc.Lite->Engine) return;
  const lite::Config cfg = svc.Lite->config(modelRunParams{});
  for (const tabular::Sheet& sheet : run.Doc.Sheets) {
    if (!sheet.Table) continue;
    std::vector<tabular::Row> rows = tabular::SampleRows(sheet, kLiteSampleRows);
    // One text per column, a line per sample; a cell counts when one finding
    // covers it. The sheet's columns are detected together.
    struct columnText {
      // Points into run.Plan.Columns, which must not grow or shrink while these entries are in
      // use.
      tabular::ColumnRule* rule;
      std::string text;
      std::vector<std::pair<size_t, size_t>> spans;
    };
    std::vector<columnText> columns;
    for (tabular::ColumnRule& rule : run.Plan.Columns) {
      if (rule.Sheet != sheet.Name || rule.IsPII || rule.Source == "template" ||
          rule.Source == "user") {
        continue;
      }
      columnText c{&rule, {}, {}};
      for (const std::string& v : columnSamples(rows, rule.Index)) {
        std::string_view cell = tabular::TrimSpace(v);
        // A line break separates samples, so a cell with one inside would not stay a single line.
        if (cell.find('\n') != std::string_view::npos) continue;
        // Half-open byte range of the cell in the joined text: "Ana" and "Luis" give "Ana\nLuis\n"
        // with 0 to 3 and 4 to 8.
        c.spans.emplace_back(c.text.size(), c.text.size() + cell.size());
        c.text.append(cell);
        c.text += '\n';
      }
      // A single cell could never reach the two votes required below.
      if (c.spans.size() >= 2) columns.push_back(std::move(c));
    }
    // Built only once columns is complete: growing that vector moves its strings and could leave
    // these views dangling.
    std::vector<std::string_view> texts;
    for (const columnText& c : columns) texts.push_back(c.text);
    auto found = svc.Lite->Engine->DetectEach(ctx, texts, cfg);
    // Ends the pass for the remaining sheets too; flags set on earlier sheets stay.
    if (!found) return;
    for (size_t k = 0; k < columns.size(); ++k) {
      tabular::ColumnRule& rule = *columns[k].rule;
      const std::vector<std::pair<size_t, size_t>>& spans = columns[k].spans;
      const std::vector<lite::Finding>& findings = (*found)[k];
      std::map<std::string, int> votes;
      for (const auto& [start, end] : spans) {
        for (const lite::Finding& f : findings) {
          // The finding must cover the whole cell, so 4 to 8 counts for "Luis" and 4 to 6 does
          // not. The break gives each cell one vote, for the first finding that fits.
          if (static_cast<size_t>(f.Start) <= start && static_cast<size_t>(f.End) >= end) {
            ++votes[f.Type];
            break;
          }
        }
      }
      // On a tie the type that sorts first wins, as votes is an ordered map and max_element keeps
      // the first maximum.
      auto best = std::max_element(votes.begin(), votes.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      });
      // Needs two votes and at least half the cells: of 5 cells, 2 votes fail (4 < 5) and 3 pass
      // (6).
      if (best == votes.end() || best->second < 2 ||
          best->second * 2 < static_cast<int>(spans.size())) {
        continue;
      }
      std::string_view id = labelForFinding(best->first);
      if (id.empty()) continue;
      takeLabel(rule, id);
      rule.IsPII = true;
      rule.Enabled = true;
      // The share of agreeing cells, so 3 of 5 gives 0.6. Source is left as it was, so a model
      // verdict may still revise the rule.
      rule.Confidence = static_cast<double>(best->second) / static_cast<double>(spans.size());
      base::log::Info("anonymize.column_lite_flagged",
                      {{"column", rule.Name}, {"label", rule.Label}, {"share", rule.Confidence}});
    }
  }
}

}  // namespace velisk::engine
