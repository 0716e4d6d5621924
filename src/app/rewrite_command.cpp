/*
 * Writes the anonymised copy of one file along one of two roads. With regions, RunRewrite paints
 * the given areas on an image file. Otherwise Run loads the pairs, builds a Replacer, gets a
 * rewriter for the input path from the factory and calls its columnar, image-aware or plain
 * method, depending on whether a plan or decisions were given. A successful run ends with one JSON
 * object on out.
 */
#include "app/rewrite_command.h"

#include "anonymize/document_rewriter.h"
#include "app/ocr_runtime.h"
#include "app/output.h"
#include "app/pairs.h"
#include "app/regions.h"
#include "base/file.h"
#include "base/json.h"
#include "ocr/engine.h"
#include "pdf/image_redact.h"
#include "rewrite/adapter.h"
#include "rewrite/image.h"
#include "tabular/plan.h"

namespace velisk::app {
namespace {

base::Result<base::Json> ReadJson(const std::string& what, const std::string& path) {
  auto data = base::ReadFile(path);
  if (!data) return base::FailWrap(what, data.error());
  auto j = base::ParseJson(*data);
  if (!j) return base::FailWrap(what + " " + path, j.error());
  return j;
}

// The stored plan form (tabular::ParsePlan: keys in any letter case).
base::Result<tabular::Plan> ReadPlan(const std::string& path) {
  auto j = ReadJson("plan", path);
  if (!j) return base::Fail(j.error());
  if (!j->is_object()) return base::Fail("plan " + path + ": not an object");
  // ParsePlan takes text, so the parsed value is written back to a string. The first parse is
  // there to report syntax errors with the path and to refuse anything but an object.
  auto plan = tabular::ParsePlan(base::DumpJson(*j));
  if (!plan) return base::FailWrap("plan " + path, plan.error());
  return std::move(**plan);
}

// Rule cells get the pairs' replacement of the whole cell.
class PairsExecutor : public tabular::CellExecutor {
 public:
  // Only a reference is kept, so the replacer must outlive the executor; Run declares the replacer
  // first.
  explicit PairsExecutor(const anonymize::Replacer& r) : r_(r) {}
  base::Result<std::string> Cell(const tabular::ColumnRule&, int64_t, const tabular::RowValues&,
                                 const tabular::RowValues&, std::string_view value) override {
    // The first pair whose original equals the whole cell wins. With the pair "red" to "blue", the
    // cell "red" becomes "blue", while "red car" comes back unchanged.
    for (const anonymize::Mapping& m : r_.Pairs()) {
      if (m.Original == value) return m.Replacement;
    }
    return std::string(value);
  }

 private:
  const anonymize::Replacer& r_;
};

base::Result<std::vector<anonymize::ImageRedaction>> ReadDecisions(const std::string& path) {
  auto data = base::ReadFile(path);
  if (!data) return base::FailWrap("decisions", data.error());
  auto list = pdf::ParseImageRedactions(*data);
  if (!list) return base::FailWrap("decisions " + path, list.error());
  // The decisions are read by the PDF parser, whose types differ from those the rewriters take, so
  // regions and kept areas are copied field by field.
  auto regions = [](const std::vector<pdf::ImageRegion>& in) {
    std::vector<anonymize::ImageRegion> out;
    for (const pdf::ImageRegion& r : in) out.push_back({.X = r.X, .Y = r.Y, .W = r.W, .H = r.H});
    return out;
  };
  std::vector<anonymize::ImageRedaction> out;
  for (const pdf::ImageRedaction& d : *list) {
    out.push_back({.ImageID = d.ImageID,
                   .Action = d.Action,
                   .Regions = regions(d.Regions),
                   .Keep = regions(d.Keep),
                   .Reason = d.Reason});
  }
  return out;
}

base::Result<anonymize::DocumentRewriteResult> Run(const RewriteOptions& o) {
  auto pairs = ReadPairsFile(o.pairs);
  if (!pairs) return base::Fail(pairs.error());
  const anonymize::Replacer replacer = anonymize::NewReplacer(std::move(*pairs));
  std::unique_ptr<anonymize::DocumentRewriter> w = rewrite::Factory()(o.input);
  // A plan is looked at before decisions. The command line refuses the two together, so the order
  // matters only to a caller that fills the options itself.
  if (!o.plan.empty()) {
    auto plan = ReadPlan(o.plan);
    if (!plan) return base::Fail(plan.error());
    PairsExecutor executor(replacer);
    return dynamic_cast<anonymize::ColumnarDocumentRewriter&>(*w).RewriteColumnar(
        o.input, o.output, &*plan, executor, replacer);
  }
  if (!o.decisions.empty()) {
    auto decisions = ReadDecisions(o.decisions);
    if (!decisions) return base::Fail(decisions.error());
    return dynamic_cast<anonymize::ImageAwareDocumentRewriter&>(*w).RewriteWithImages(
        o.input, o.output, replacer, *decisions);
  }
  return w->Rewrite(o.input, o.output, replacer);
}

}  // namespace

int RunRewrite(const RewriteOptions& options, std::FILE* out, std::FILE* err) {
  auto fail = [&](const std::string& msg) {
    std::fprintf(err, "velisk rewrite: %s\n", msg.c_str());
    return 1;
  };
  // This command has no OCR options, so the paths come from the environment or the build. The call
  // comes before the rewriting so that a factory is in place if OCR is asked for.
  ConfigureOcr();
  base::OrderedJson doc;
  if (!options.regions.empty()) {
    auto regions = ReadRegionsFile(options.regions);
    if (!regions) return fail(regions.error().message());
    auto painted = rewrite::RegionsToImageFile(options.input, options.output, *regions);
    if (!painted) return fail(painted.error().message());
    doc["output"] = options.output;
    doc["painted"] = *painted;
  } else {
    // Checked here and not by the parser, because the regions road works without pairs.
    if (options.pairs.empty()) return fail("--pairs is required (or --regions)");
    auto res = Run(options);
    // Comes before the result is tested, so OCR is closed after a failed rewrite as well.
    ocr::Close();
    if (!res) return fail(res.error().message());
    doc["output"] = res->OutputPath;
    doc["applied"] = res->Applied;
    doc["metadata_hits"] = res->MetadataHits;
    doc["image_hits"] = res->ImageHits;
    // The counters are passed on as reported and do not change the exit status: a run with
    // leaks_remaining above 0 still returns 0, so a caller has to read the field.
    doc["leaks_remaining"] = res->LeaksRemaining;
    doc["leaks_healed"] = res->LeaksHealed;
    doc["fallback_ran"] = res->FallbackRan;
    doc["collisions"] = res->Collisions;
    doc["annotation_aps"] = res->AnnotationAPs;
  }
  WriteLine(out, base::DumpJson(doc));
  return 0;
}

void AddRewriteCommand(CLI::App& app) {
  auto options = std::make_shared<RewriteOptions>();
  CLI::App* cmd = app.add_subcommand("rewrite", "Write the anonymised copy of a file");
  cmd->add_option("--pairs", options->pairs, "JSON array of pairs");
  auto* plan = cmd->add_option("--plan", options->plan, "Column plan for CSV, TSV, XLSX and SQL");
  auto* decisions =
      cmd->add_option("--decisions", options->decisions, "Image decisions for images and DOCX");
  // An exclusion works in both directions in CLI11, so one call for each pair of options is enough
  // to keep regions, plan and decisions apart.
  cmd->add_option("--regions", options->regions, "Manual regions painted on an image file")
      ->excludes(plan)
      ->excludes(decisions);
  plan->excludes(decisions);
  cmd->add_option("input", options->input, "Source file")->required();
  cmd->add_option("output", options->output, "Destination file")->required();
  cmd->callback([options] {
    int rc = RunRewrite(*options, stdout, stderr);
    std::fflush(stdout);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace velisk::app
