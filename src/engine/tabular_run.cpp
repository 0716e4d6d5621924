/*
 * Anonymises table files by column: it parses the file, gives each column a rule, settles the
 * rules with templates and reviews, and writes copies through an executor that follows them. The
 * state travels in one tabularRun, whose plan each step refines, so prepareTabular must come
 * before finishTabularPlan and that before rewriteTabularCopy. Writing a copy works on a duplicate
 * of the plan and leaves the run unchanged. The cell pairs the executor collects are then reported
 * as mappings and handed to the store if it takes them.
 */
#include "engine/tabular_run.h"

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <tuple>

#include "base/log.h"
#include "base/utf8.h"
#include "engine/column_classify.h"
#include "engine/service.h"
#include "tabular/classify.h"
#include "tabular/column_template.h"
#include "tabular/executor.h"
#include "tabular/labels.h"
#include "tabular/locale.h"
#include "tabular/parse.h"
#include "tabular/text.h"
#include "xlsx/part_texts.h"

namespace velisk::engine {
namespace {

constexpr int64_t kClassifyRows = 50;
constexpr size_t kMaxCellMappings = 1000;
constexpr size_t kMaxDescriptionBytes = 200;
constexpr double kTemplateMinScore = 0.8;
constexpr std::chrono::milliseconds kPerSnippetCell{10};

// The search goes on behind the inserted text, so a replacement that contains the searched word is
// not expanded again. The searched word must not be empty: it would match at every position and
// the loop would not end.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

}  // namespace

base::Status StoreTabularSinks::InsertDocumentCellPairs(
    const base::Context& ctx, const std::string& documentID,
    const std::vector<tabular::ValuePair>& pairs) {
  return store_.InsertDocumentCellPairs(ctx, documentID, pairs);
}

base::Result<std::vector<store::Template>> StoreTabularSinks::ListTemplates(
    const base::Context& ctx, int64_t userID) {
  return store_.ListTemplates(ctx, userID);
}

std::optional<tabularRun> prepareTabular(const std::string& path, std::string_view mode,
                                         int64_t seed, std::string_view profileLocale,
                                         const StageSink& stage) {
  if (!tabular::IsTabularPath(path)) return std::nullopt;
  if (mode != "redaction" && mode != "synthetic" && mode != "replacement") return std::nullopt;
  auto doc = tabular::Parse(path);
  if (!doc) {
    base::log::Warn("anonymize.tabular_parse_failed",
                    {{"file", path}, {"err", doc.error().message()}});
    return std::nullopt;
  }
  // A failure here gives up the whole tabular road, because tabularDetectionText needs this text;
  // going on without it would leave words outside the cells unsearched.
  auto other = xlsx::OtherText(path);
  if (!other) {
    base::log::Warn("anonymize.tabular_parse_failed",
                    {{"file", path}, {"err", other.error().message()}});
    return std::nullopt;
  }
  tabularRun run{.Doc = std::move(*doc),
                 .ProfileLocale = std::string(profileLocale),
                 .OtherText = std::move(*other)};
  run.Plan.Tables = tabular::Tables(run.Doc);
  if (run.Plan.Tables.empty()) return std::nullopt;
  int64_t rows = 0;
  for (const tabular::TableMeta& t : run.Plan.Tables) rows += t.RowCount;
  if (stage) {
    stage("classifying_columns", fmt::format("{} table(s), {} rows", run.Plan.Tables.size(), rows));
  }
  std::string firstLocale;
  for (const tabular::Sheet& sheet : run.Doc.Sheets) {
    if (!sheet.Table) continue;
    std::vector<tabular::ColumnRule> rules = tabular::ClassifyHeuristic(
        tabular::SampleRows(sheet, kClassifyRows), profileLocale, *sheet.Table);
    // Inference runs only when the profile sets no locale. The first sheet, in file order, that
    // yields one also sets the fallback for the sheets that yield none.
    if (profileLocale.empty()) {
      std::string l = tabular::InferTableLocale(&sheet, rules);
      if (!l.empty()) {
        run.Locales[sheet.Name] = l;
        if (firstLocale.empty()) firstLocale = l;
      }
    }
    run.Plan.Columns.insert(run.Plan.Columns.end(), rules.begin(), rules.end());
  }
  int piiColumns = 0;
  // With sheet A giving nothing, B "fr" and C "de", the columns of A get "fr". InferLocale decides
  // only when no sheet gave a locale.
  const std::string fallback =
      !firstLocale.empty() ? firstLocale : tabular::InferLocale(run.Plan.Columns);
  for (tabular::ColumnRule& r : run.Plan.Columns) {
    // Counted before the locale check below, which skips the rest of the loop whenever the profile
    // has a locale; the log needs the count in both cases.
    if (r.IsPII) ++piiColumns;
    if (!profileLocale.empty()) continue;
    auto it = run.Locales.find(r.Sheet);
    r.Locale = it != run.Locales.end() ? it->second : fallback;
  }
  base::Json locales = base::Json::object();
  for (const auto& [sheet, l] : run.Locales) locales[sheet] = l;
  base::log::Info("anonymize.tabular_classified", {{"file", path},
                                                   {"tables", run.Plan.Tables.size()},
                                                   {"rows", rows},
                                                   {"columns", run.Plan.Columns.size()},
                                                   {"pii_columns", piiColumns},
                                                   {"profile_locale", std::string(profileLocale)},
                                                   {"locales", locales}});
  // The number drawn from the clock is stored in the plan, so the caller can read it there and
  // hand the same seed to rewriteTabularCopy.
  run.Plan.Seed = seed != 0 ? seed
                            : std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  return run;
}

// A newline is added only between two parts that both hold text: loose "a", no free text and other
// text "b" give "a\nb", without a blank line.
std::string tabularDetectionText(tabularRun& run) {
  std::string text = tabular::FlattenLoose(run.Doc);
  const std::string free = run.Plan.UnruledText(run.Doc);
  if (!text.empty() && !free.empty()) text.push_back('\n');
  text += free;
  if (!text.empty() && !run.OtherText.empty()) text.push_back('\n');
  // Both reads of the cells above must be done by now. Swapping with an empty vector gives the
  // memory back at once, while clear() would keep the capacity.
  for (tabular::Sheet& sheet : run.Doc.Sheets) std::vector<tabular::Row>().swap(sheet.Rows);
  return text + run.OtherText;
}

int applyColumnTemplates(const Service& svc, const base::Context& ctx, tabular::Plan& plan) {
  auto* source = dynamic_cast<TemplateSource*>(svc.Store.get());
  if (source == nullptr) return 0;
  auto templates = source->ListTemplates(ctx, svc.UserID);
  if (!templates || templates->empty()) return 0;
  const store::Template* best = nullptr;
  double bestScore = 0;
  for (const store::Template& t : *templates) {
    if (!t.Spec.Schema || t.Spec.ColumnRules.empty()) continue;
    double score = tabular::MatchScore(t.Spec.Schema->Columns, plan.Tables);
    // Strictly greater, so the first of several equally good templates wins, and one that scores 0
    // is not picked.
    if (score > bestScore) {
      best = &t;
      bestScore = score;
    }
  }
  if (best == nullptr || bestScore < kTemplateMinScore) return 0;
  int matched = tabular::ApplyTemplateColumns(best->Spec.ColumnRules, plan.Columns);
  base::log::Info("anonymize.column_template_applied",
                  {{"template", best->Name}, {"score", bestScore}, {"columns", matched}});
  return matched;
}

void applyMethodToColumn(tabular::ColumnRule& rule, std::string_view mode,
                         std::string_view tokenFormat,
                         const anonymize::RedactionSettings& redaction) {
  if (mode == "redaction") {
    rule.Method = "redact";
    rule.RedactPreset = redaction.FillPreset;
  } else if (mode == "replacement") {
    std::string pattern =
        tabular::IsBlank(tokenFormat) ? std::string("[TYPE_NUM]") : std::string(tokenFormat);
    const std::string cls = tabular::LabelType(rule.Label);
    // With class "NAME" the default "[TYPE_NUM]" becomes "[NAME_NUM]". The "NUM" part is left in
    // the pattern, as no number is known for a whole column.
    replaceAll(pattern, "TYPE", cls);
    replaceAll(pattern, "type", tabular::LowerText(cls));
    rule.Method = "replace";
    rule.Replacement = pattern;
  }
}

std::optional<tabularRun> finishTabularPlan(const Service& svc, const base::Context& ctx,
                                            std::optional<tabularRun> run, std::string_view mode,
                                            std::string_view tokenFormat, const StageSink& stage,
                                            const anonymize::RedactionSettings& redaction) {
  if (!run) return std::nullopt;
  const int matched = applyColumnTemplates(svc, ctx, run->Plan);
  // One rule without a template match is enough to start a review, which then gets the whole run
  // and not just that rule. When each rule matched, both reviews are skipped.
  const bool unmatched = matched < static_cast<int>(run->Plan.Columns.size());
  if (!svc.Lite && svc.Client && unmatched) {
    refineColumnsLLM(svc, ctx, *run, stage);
    if (run->Plan.Tables.empty()) {
      base::log::Info("anonymize.tabular_all_tables_demoted");
      return std::nullopt;
    }
  } else if (svc.Lite && unmatched) {
    refineColumnsLite(svc, ctx, *run);
  }
  // Methods are set last because they depend on the PII mark and the label, which the template and
  // the review may still have changed. In synthetic mode this leaves Method as it was, and
  // executorTimeout counts the rules whose Method is empty.
  for (tabular::ColumnRule& r : run->Plan.Columns) {
    if (r.IsPII) applyMethodToColumn(r, mode, tokenFormat, redaction);
  }
  return run;
}

// Two enabled PII columns without a method on a table of 30,000 rows make 60,000 cells, which adds
// 600 s to the default limit. Redacted and token columns add nothing, nor does a rule whose sheet
// has no table in the plan.
std::chrono::milliseconds executorTimeout(const tabular::Plan& plan) {
  int64_t cells = 0;
  for (const tabular::ColumnRule& r : plan.Columns) {
    if (!r.IsPII || !r.Enabled || !r.Method.empty()) continue;
    const tabular::TableMeta* t = plan.TableFor(r.Sheet);
    if (t != nullptr) cells += t->RowCount;
  }
  return tabular::kDefaultTimeout + kPerSnippetCell * cells;
}

// Counts pairs, not distinct originals: if one fake stands for A, B, B and C in a column, A is
// remembered as the first and the other three count, giving 3. Repeats of A itself are no
// collision.
std::map<std::string, int> warnFakeCollisions(const std::vector<tabular::ValuePair>& pairs) {
  std::map<std::tuple<std::string, std::string, std::string>, const std::string*> first;
  std::map<std::string, int> collisions;
  for (const tabular::ValuePair& p : pairs) {
    // The map holds pointers to the originals inside pairs, which stay valid because the list is
    // not changed during the call.
    auto [it, fresh] = first.try_emplace({p.Sheet, p.Column, p.Fake}, &p.Original);
    if (!fresh && *it->second != p.Original) ++collisions[p.Sheet + "!" + p.Column];
  }
  for (const auto& [column, n] : collisions) {
    base::log::Warn("anonymize.tabular_fake_collisions", {{"column", column}, {"collisions", n}});
  }
  return collisions;
}

base::Result<TabularCopy> rewriteTabularCopy(DocumentRewriter& rewriter, const tabularRun& run,
                                             int64_t seed, const DictLookup* dictBefore,
                                             const std::string& inPath,
                                             const anonymize::Replacer& replacer,
                                             const std::string& outPath) {
  auto* columnar = dynamic_cast<ColumnarDocumentRewriter*>(&rewriter);
  if (columnar == nullptr) {
    // A plain rewriter knows no columns, so the copy has no cell pairs and ColumnResultMappings
    // and persistCellPairs later have none to handle.
    auto res = rewriter.Rewrite(inPath, outPath, replacer);
    if (!res) return base::Fail(res.error());
    return TabularCopy{.Result = std::move(*res)};
  }
  // The run is shared and const, so the seed of this copy goes into a duplicate; several copies
  // can be written from one run with different seeds.
  tabular::Plan plan = run.Plan;
  plan.Seed = seed;
  tabular::ExecConfig cfg{.Seed = seed, .Timeout = executorTimeout(plan)};
  if (dictBefore != nullptr) cfg.DictBefore = *dictBefore;
  // The detection's tokens for the loose text ("[NAME_1]") are not the
  // columns' to give again: one token, one original.
  for (const anonymize::Mapping& m : replacer.Pairs()) {
    // If two originals share a replacement, try_emplace keeps the first of them as its owner.
    cfg.Taken.try_emplace(m.Replacement, m.Original);
  }
  auto executor = tabular::NewExecutor(plan, std::move(cfg));
  if (!executor) return base::FailWrap("columnar executor", executor.error());
  auto res = columnar->RewriteColumnar(inPath, outPath, &plan, **executor, replacer);
  (*executor)->Close();
  // Looked at only after Close, so the executor is closed whether or not the rewrite succeeded.
  // The pairs and counts below are therefore read from a closed executor.
  if (!res) return base::Fail(res.error());
  TabularCopy copy{.Pairs = (*executor)->Pairs(),
                   .Result = std::move(*res),
                   .Replaced = (*executor)->Replaced()};
  // Text pairs go behind the cell pairs, and this order counts: ColumnResultMappings reports the
  // front of the list and drops what lies beyond its limit.
  const std::vector<tabular::ValuePair>& text = (*executor)->TextPairs();
  copy.Pairs.insert(copy.Pairs.end(), text.begin(), text.end());
  warnFakeCollisions(copy.Pairs);
  return copy;
}

// A rule with any other method, or none, is described by its snippet, so in synthetic mode the
// reader sees the script that makes the values.
std::string describeColumnRule(const tabular::ColumnRule& rule) {
  if (rule.Method == "redact") return "redact:" + rule.RedactPreset;
  if (rule.Method == "replace") return rule.Replacement;
  std::string_view s = tabular::TrimSpace(rule.Snippet);
  if (s.size() <= kMaxDescriptionBytes) return std::string(s);
  // The cut is made at a point chosen for UTF-8, so that no character is split. The mark is added
  // afterwards and does not count towards the limit.
  return std::string(s.substr(0, base::utf8::CutPoint(s, kMaxDescriptionBytes))) + "…";
}

std::vector<anonymize::Mapping> ColumnResultMappings(const tabular::Plan& plan,
                                                     const std::vector<tabular::ValuePair>& pairs) {
  std::vector<anonymize::Mapping> out;
  for (const tabular::ColumnRule& r : plan.Columns) {
    if (!r.IsPII || !r.Enabled) continue;
    out.push_back({.Type = tabular::LabelType(r.Label),
                   .Original = r.Sheet.empty() ? r.Name : r.Sheet + "!" + r.Name,
                   .Replacement = describeColumnRule(r),
                   .Generator = "column:" + r.Label});
  }
  // The limit covers cell pairs alone: 12 reported rules and 1,500 pairs give 1,012 mappings. The
  // other 500 pairs are left out of this report only; the list passed in stays whole for
  // persistCellPairs.
  for (size_t i = 0; i < pairs.size() && i < kMaxCellMappings; ++i) {
    const tabular::ValuePair& p = pairs[i];
    out.push_back({.Type = tabular::LabelType(p.Label),
                   .Original = p.Original,
                   .Replacement = p.Fake,
                   .Generator = "column-cell:" + p.Label});
  }
  return out;
}

void persistCellPairs(const Service& svc, const base::Context& ctx, const std::string& documentID,
                      const std::vector<tabular::ValuePair>& pairs) {
  // An empty list ends here without a call to the sink. As nothing is returned, a caller cannot
  // tell whether pairs were stored, refused or not wanted.
  if (pairs.empty()) return;
  auto* sink = dynamic_cast<CellPairSink*>(svc.Store.get());
  if (sink == nullptr) return;
  if (auto st = sink->InsertDocumentCellPairs(ctx, documentID, pairs); !st) {
    base::log::Warn("anonymize.cell_pairs_write_failed",
                    {{"doc", documentID}, {"err", st.error().message()}});
  }
}

}  // namespace velisk::engine
