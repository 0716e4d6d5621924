// The review of a tabular run's column plan after the heuristic classifier
// (and a saved template) labelled it: by the chat model, in one strict-JSON
// call ("column_classification"), or on the local-detector engine by the
// detector's findings in each column's sample cells.
//
//   refineColumnsLLM(svc, ctx, run, stage);    // model: verdicts merged with guards
//   refineColumnsLite(svc, ctx, run);           // local detector: no model call
//
// The model sees every table (at most 10) with its columns, the local
// suggestions and 20 sample rows, and answers per table whether it is a
// table and per column whether it holds personal data, its label,
// confidence, locale and optionally a snippet. Merging never touches rules
// a template or the user set, never un-flags a checksum-confirmed column
// (warning "anonymize.column_llm_unflag_blocked"), lets the model's locale
// only refine the table's language, and takes a snippet only after a trial
// run over the sample rows (full rows, so a snippet that copies another
// column's original is refused). A block that is no table is demoted to
// loose cells. Every failure leaves the plan as it was and is only logged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "engine/run_records.h"
#include "engine/tabular_run.h"
#include "tabular/cell_executor.h"
#include "tabular/document.h"
#include "tabular/plan.h"

namespace velisk::engine {

struct Service;

struct columnVerdict {
  std::string Name{};   // "name": the column's header
  std::string Label{};  // "label": a built-in label id or "none"
  bool IsPII = false;   // "is_pii"
  double Confidence = 0;
  std::string Locale{};
  std::string Snippet{};  // empty: keep the label's generator
};

struct tableVerdict {
  std::string Sheet{};  // "sheet" as the prompt named it; "(csv)" for CSV and TSV
  bool IsTable = false;
  std::vector<columnVerdict> Columns{};
};

// The model review of the run (stage "classifying_columns" "LLM refinement").
void refineColumnsLLM(const Service& svc, const base::Context& ctx, tabularRun& run,
                      const StageSink& stage);

// The local detector's review: each column the heuristic left unlabelled is
// scanned cell by cell (its 50 sample values); when at least half of its
// non-blank samples, and at least two, are each wholly one finding of one
// type that a built-in label stands for, the column takes that label (its
// snippet and output type) with the share as confidence. Columns a template
// or the user set are left alone. Only the end of ctx stops it early.
void refineColumnsLite(const Service& svc, const base::Context& ctx, tabularRun& run);

// The system prompt and the reply schema of the review.
std::string ColumnClassifyPrompt();
base::OrderedJson ColumnSchema();

// The user message: per table (at most 10) its heading, columns with the
// local suggestions and up to 20 sample rows as TSV.
std::string columnUserPayload(const tabularRun& run);

// The table verdicts of a reply: the text from its first "{" to its last
// "}" decoded; "no JSON object found" when there is none.
base::Result<std::vector<tableVerdict>> parseColumnJSON(std::string_view text);

// Merges all verdicts: unknown sheets and columns are skipped, "is_table"
// false demotes the sheet, and the plan's tables and rules follow.
void applyColumnVerdicts(tabularRun& run, const std::vector<tableVerdict>& verdicts);

// Merges one verdict into one rule. values are the column's sample values,
// rows the full sample rows for the snippet trial; tableLocale is a locale,
// "" or kLockedLocale.
void mergeVerdict(tabular::ColumnRule& rule, const std::vector<std::string>& values,
                  const std::vector<tabular::RowValues>& rows, std::string_view tableLocale,
                  const columnVerdict& verdict);

// The locale guard meaning "the column's locale must not change".
inline constexpr std::string_view kLockedLocale{"\0locked", 7};

// A synthesis locale for the model's locale text, or "".
std::string columnLocale(std::string_view text);

// "(csv)" is ""; else the first sheet equal to name ignoring case gives its
// own spelling; else name as given.
std::string matchSheetName(const tabularRun& run, std::string_view name);
// The first rule of exactly that sheet whose name equals column ignoring case.
tabular::ColumnRule* ruleByColumnName(tabular::Plan& plan, std::string_view sheet,
                                      std::string_view column);
// Column index's values in the rows, blank ones and short rows skipped, untrimmed.
std::vector<std::string> columnSamples(const std::vector<tabular::Row>& rows, int64_t index);

}  // namespace velisk::engine
