// The tabular road of a file job: CSV, TSV, XLSX and SQL dumps are not
// anonymised through text detection but column by column, from a column
// plan (tabular/plan.h) that the heuristic classifier starts, a saved column
// template may settle, the chat model (or, on the local-detector engine, the
// detector's findings in the cells) reviews, and the job's method finishes.
// The job calls, in this order:
//
//   auto run = prepareTabular(path, mode, 0, "", stage);            // none: ordinary road
//   run = finishTabularPlan(svc, ctx, std::move(run), mode, "", stage, {});
//   if (run) {
//     text = tabular::FlattenLoose(run->Doc);                       // detect the loose cells only
//     ...build the replacer...
//     auto copy = rewriteTabularCopy(*rewriter, *run, run->Plan.Seed, lookup,
//                                    in, replacer, out);             // "columnar executor: …"
//     mappings += ColumnResultMappings(run->Plan, copy->Pairs);
//     doc.ColumnPlanJSON = run->Plan.JSON();
//     ...insert the document row...
//     persistCellPairs(svc, ctx, doc.ID, copy->Pairs);
//   }
//
// The store reaches the road through two optional interfaces of the
// engine's document sink, tested with dynamic_cast when used: TemplateSource
// (saved column templates) and CellPairSink (the cell pairs of a document).
// StoreTabularSinks implements both over the real store.
//
// Nothing here fails a job but the rewrite itself: a file that cannot be
// parsed, a failed template listing, a failed model review or a failed
// pair write is logged and the road goes on (or gives way to the ordinary
// one).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anonymize/mapping.h"
#include "anonymize/method_settings.h"
#include "anonymize/replacer.h"
#include "base/context.h"
#include "base/error.h"
#include "engine/plan.h"
#include "engine/run_records.h"
#include "engine/seams.h"
#include "store/store.h"
#include "tabular/document.h"
#include "tabular/plan.h"
#include "tabular/value_pair.h"

namespace velisk::engine {

struct Service;

// The state of one job's tabular road, owned by the job.
struct tabularRun {
  tabular::Doc Doc{};    // the parsed file; demoting a table changes its sheets
  tabular::Plan Plan{};  // seed, tables, rules: read-only once the copies are written
  std::map<std::string, std::string>
      Locales{};                // sheet name -> inferred locale (no profile locale)
  std::string ProfileLocale{};  // the profile's synthesis locale, or ""
  std::string OtherText{};      // a workbook's text outside its cells (xlsx/part_texts.h)
};

// Optional interfaces of the document sink (Service::Store).
class CellPairSink {
 public:
  virtual ~CellPairSink() = default;
  virtual base::Status InsertDocumentCellPairs(const base::Context& ctx,
                                               const std::string& documentID,
                                               const std::vector<tabular::ValuePair>& pairs) = 0;
};

class TemplateSource {
 public:
  virtual ~TemplateSource() = default;
  virtual base::Result<std::vector<store::Template>> ListTemplates(const base::Context& ctx,
                                                                   int64_t userID) = 0;
};

// Both interfaces over a store; a sink over the real store derives from it.
class StoreTabularSinks : public CellPairSink, public TemplateSource {
 public:
  explicit StoreTabularSinks(store::Store& store) : store_(store) {}
  base::Status InsertDocumentCellPairs(const base::Context& ctx, const std::string& documentID,
                                       const std::vector<tabular::ValuePair>& pairs) override;
  base::Result<std::vector<store::Template>> ListTemplates(const base::Context& ctx,
                                                           int64_t userID) override;

 private:
  store::Store& store_;
};

// The plan of a tabular file (".csv", ".tsv", ".xlsx", ".sql") in the modes
// "redaction", "synthetic" and "replacement": parsed, every table's columns
// classified heuristically from 50 sample rows, locales given (the profile
// locale, else the sheet's inferred one, the file's first, "es" for a
// Spanish identifier column, "en"), seed 0 replaced by the clock. None for
// other paths or modes (silently), a file that cannot be parsed (warning
// "anonymize.tabular_parse_failed") or a file without a table. stage gets
// "classifying_columns" "%d table(s), %d rows".
std::optional<tabularRun> prepareTabular(const std::string& path, std::string_view mode,
                                         int64_t seed, std::string_view profileLocale,
                                         const StageSink& stage);

// The text a run detects: the loose cells, then the free text of the
// columns no rule covers (names inside notes), then the workbook's text
// outside its cells, joined by newlines. The run's parsed cells are let go
// afterwards (the sheets keep their names and tables): nothing needs them
// any more, as the writer reads the file again.
std::string tabularDetectionText(tabularRun& run);

// Applies the best saved column template (score at least 0.8), then, when
// the template left a rule unmatched, the review: by the chat model on an
// engine with a model, by the local detector's findings in the cells on the
// local-detector engine; then the method of every PII rule. None when run
// is none or the review demoted every table. tokenFormat and redaction are
// the profile's (empty for a plain job).
std::optional<tabularRun> finishTabularPlan(const Service& svc, const base::Context& ctx,
                                            std::optional<tabularRun> run, std::string_view mode,
                                            std::string_view tokenFormat, const StageSink& stage,
                                            const anonymize::RedactionSettings& redaction);

// The number of plan rules the best-fitting saved template matched (0 when
// none fits, the sink lists none or the listing fails).
int applyColumnTemplates(const Service& svc, const base::Context& ctx, tabular::Plan& plan);

// "redaction": Method "redact" with the fill preset; "replacement": Method
// "replace" with the token pattern (tokenFormat unless blank, else
// "[TYPE_NUM]") with "TYPE" and then "type" replaced by the label's class;
// "synthetic": unchanged.
void applyMethodToColumn(tabular::ColumnRule& rule, std::string_view mode,
                         std::string_view tokenFormat,
                         const anonymize::RedactionSettings& redaction);

// One written copy: its cell pairs (none from a plain rewrite; the
// executor's Pairs, then its TextPairs), the
// rewriter's result and, from a columnar rewrite, the values replaced per
// type in cells and in free text (the executor's count).
struct TabularCopy {
  std::vector<tabular::ValuePair> Pairs{};
  DocumentRewriteResult Result{};
  std::map<std::string, int64_t, std::less<>> Replaced{};
};

// Writes one copy of the run's file. A columnar rewriter gets a copy of the
// plan with this seed and a fresh executor over it (dictBefore reused by
// memoizing columns; may be null; the replacer's fakes taken, so that no
// column gives them to another original); any other rewriter writes the
// plain way.
// Errors: "columnar executor: …" and the rewriter's own, unchanged. Shared
// fakes of one column are logged ("anonymize.tabular_fake_collisions").
base::Result<TabularCopy> rewriteTabularCopy(DocumentRewriter& rewriter, const tabularRun& run,
                                             int64_t seed, const DictLookup* dictBefore,
                                             const std::string& inPath,
                                             const anonymize::Replacer& replacer,
                                             const std::string& outPath);

// The executor's whole-run time limit for this plan over this document:
// 120 s, raised by 10 ms for every cell that a snippet will make, so that
// large tables are not cut off.
std::chrono::milliseconds executorTimeout(const tabular::Plan& plan);

// Warns once per (sheet, column) in which one fake stands for several
// originals; returns the collision count per "sheet!column".
std::map<std::string, int> warnFakeCollisions(const std::vector<tabular::ValuePair>& pairs);

// The mappings that report a plan: one per enabled PII rule ("sheet!column"
// or the bare column, its description, "column:" + label), then one per
// value pair, at most 1000 ("column-cell:" + label).
std::vector<anonymize::Mapping> ColumnResultMappings(const tabular::Plan& plan,
                                                     const std::vector<tabular::ValuePair>& pairs);

// "redact:" + preset, the replacement token, or the trimmed snippet cut at
// 200 bytes with "…".
std::string describeColumnRule(const tabular::ColumnRule& rule);

// Stores every pair with the document when the sink takes cell pairs; a
// failure is only logged ("anonymize.cell_pairs_write_failed").
void persistCellPairs(const Service& svc, const base::Context& ctx, const std::string& documentID,
                      const std::vector<tabular::ValuePair>& pairs);

}  // namespace velisk::engine
