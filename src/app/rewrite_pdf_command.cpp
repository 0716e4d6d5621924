/*
 * Registers the rewrite-pdf subcommand and runs it in up to two stages that fill one JSON result.
 * The pairs stage writes the output from the input through a replacer; the regions stage then
 * paints on the file that paintFrom names. A failure prints one message and returns 1, which the
 * callback turns into the exit code by throwing out of the CLI parse.
 */
#include "app/rewrite_pdf_command.h"

#include <filesystem>
#include <memory>

#include "app/output.h"
#include "app/pairs.h"
#include "app/regions.h"
#include "base/file.h"
#include "base/json.h"
#include "rewrite/pdf/regions.h"
#include "rewrite/pdf/writer.h"

namespace velisk::app {
namespace {

base::OrderedJson VerificationJson(const rewrite::Verification& v) {
  base::OrderedJson j;
  j["pages"] = v.Pages;
  j["leaks"] = v.Leaks;
  j["healed"] = v.Healed;
  j["fallback_ran"] = v.FallbackRan;
  j["missing_repl"] = v.MissingRepl;
  j["collisions"] = v.Collisions;
  j["annot_aps"] = v.AnnotAPs;
  return j;
}

}  // namespace

int RunRewritePdf(const RewritePdfOptions& options, std::FILE* out, std::FILE* err) {
  auto fail = [err](const std::string& msg) {
    std::fprintf(err, "velisk rewrite-pdf: %s\n", msg.c_str());
    return 1;
  };
  if (options.pairs.empty() && options.regions.empty())
    return fail("give --pairs, --regions or both");
  // The error_code overload keeps a missing output from throwing: equivalent then returns false
  // and the run goes on. It compares the files themselves, so another spelling of the path or a
  // link to the input is caught too.
  std::error_code ec;
  if (std::filesystem::equivalent(options.input, options.output, ec))
    return fail("the output is the input file; the original is never changed");

  base::OrderedJson line;
  std::string paintFrom = options.input;
  if (!options.pairs.empty()) {
    auto pairs = ReadPairsFile(options.pairs);
    if (!pairs) return fail(pairs.error().message());
    const anonymize::Replacer replacer = anonymize::NewReplacer(std::move(*pairs));
    auto r = rewrite::RewritePDF(options.input, options.output, replacer, {});
    if (!r) return fail(r.error().message());
    line["output"] = r->OutputPath;
    line["applied"] = r->Applied;
    line["metadata_hits"] = r->MetadataHits;
    line["image_hits"] = r->ImageHits;
    line["verification"] = VerificationJson(r->Verification);
    // From here the source is the copy, so that the regions land on the anonymised text; painting
    // from the input would replace the copy with one made of the original text.
    paintFrom = options.output;
  }
  if (!options.regions.empty()) {
    auto regions = ReadRegionsFile(options.regions);
    if (!regions) return fail(regions.error().message());
    auto painted = rewrite::ApplyRegionRedactionsToFile(paintFrom, options.output, *regions);
    if (!painted) return fail(painted.error().message());
    // Needed when only regions were given, as the pairs stage has then set nothing.
    line["output"] = options.output;
    line["regions"] = *painted;
  }
  WriteLine(out, base::DumpJson(line));
  return 0;
}

void AddRewritePdfCommand(CLI::App& app) {
  auto options = std::make_shared<RewritePdfOptions>();
  CLI::App* cmd = app.add_subcommand("rewrite-pdf", "Write the anonymised copy of a PDF");
  cmd->add_option("--pairs", options->pairs, "JSON array of original/replacement pairs");
  cmd->add_option("--regions", options->regions, "JSON array of regions to paint");
  cmd->add_option("input", options->input, "PDF file")->required();
  cmd->add_option("output", options->output, "the copy to write")->required();
  cmd->callback([options] {
    int rc = RunRewritePdf(*options, stdout, stderr);
    std::fflush(stdout);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace velisk::app
