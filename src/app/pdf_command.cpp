#include "app/pdf_command.h"

#include <memory>

#include "app/output.h"
#include "base/json.h"
#include "pdf/document.h"
#include "pdf/extract.h"
#include "pdf/span_check.h"

namespace velisk::app {
namespace {

base::OrderedJson GlyphJson(int page, const pdf::Text& t) {
  base::OrderedJson j;
  j["page"] = page;
  j["s"] = t.S;
  j["x"] = t.X;
  j["y"] = t.Y;
  j["w"] = t.W;
  j["size"] = t.FontSize;
  j["font"] = t.FontRef;
  j["stream"] = t.StreamObj;
  j["tok"] = {t.TokSpan[0], t.TokSpan[1]};
  j["glyph"] = {t.GlyphSpan[0], t.GlyphSpan[1]};
  j["code"] = t.GlyphCode;
  if (t.AccentOf != 0) j["accent_of"] = t.AccentOf;
  return j;
}

}  // namespace

int RunPdfText(const PdfTextOptions& options, std::FILE* out, std::FILE* err) {
  auto fail = [&](const std::string& msg) {
    std::fprintf(err, "velisk pdf text: %s\n", msg.c_str());
    return 1;
  };
  if (!options.glyphs) {
    auto text = pdf::ExtractText(options.input);
    if (!text) return fail(text.error().message());
    WriteLine(out, *text);
    return 0;
  }
  auto doc = pdf::readContext(options.input);
  if (!doc) return fail(doc.error().message());
  auto pages = pdf::ExtractPositionedTextFromContext(**doc);
  if (!pages) return fail(pages.error().message());
  for (const auto& [page, records] : *pages) {
    for (const pdf::Text& t : records) WriteLine(out, base::DumpJson(GlyphJson(page, t)));
  }
  pdf::spanReport r = pdf::checkGlyphSpans(**doc, *pages);
  for (const std::string& p : r.problems) std::fprintf(err, "check: %s\n", p.c_str());
  std::fprintf(err, "check: %zu glyphs in %zu tokens, %zu tiled, %zu gaps, %zu faults\n", r.glyphs,
               r.tokens, r.tiled, r.gaps, r.problems.size());
  return r.problems.empty() ? 0 : 1;
}

void AddPdfCommand(CLI::App& app) {
  CLI::App* pdf = app.add_subcommand("pdf", "Development commands of the PDF reader");
  pdf->require_subcommand(1);
  auto text = std::make_shared<PdfTextOptions>();
  CLI::App* cmd =
      pdf->add_subcommand("text", "Print the plain text, or the glyphs with a span check");
  cmd->add_option("file", text->input, "PDF file")->required();
  cmd->add_flag("--glyphs", text->glyphs, "One JSON line per glyph, then check the spans");
  cmd->callback([text] {
    int rc = RunPdfText(*text, stdout, stderr);
    std::fflush(stdout);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace velisk::app
