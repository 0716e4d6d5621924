/*
 * Runs three PDF subcommands that print text, list image placements or write a copy with image
 * decisions applied. Each Run function opens its input, hands it to the pdf library, prints plain
 * text or JSON lines to out and returns an exit status, with messages going to err through a
 * shared failure printer. AddPdfCommand ties each one to an options object that the parser fills
 * before the callback runs.
 */
#include "app/pdf_command.h"

#include <filesystem>
#include <memory>

#include "app/output.h"
#include "base/file.h"
#include "base/json.h"
#include "pdf/document.h"
#include "pdf/extract.h"
#include "pdf/image_redact.h"
#include "pdf/images.h"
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
  // The key is left out when the value is 0, so a reader of the lines must take a missing
  // accent_of as none.
  if (t.AccentOf != 0) j["accent_of"] = t.AccentOf;
  return j;
}

// The failure printer of one command: "velisk pdf NAME: message", status 1.
auto Failer(const char* name, std::FILE* err) {
  // The lambda keeps the name as a bare pointer, so the name must outlive it; the callers pass
  // string literals. Returning 1 lets a caller report and leave in one return statement.
  return [name, err](const std::string& msg) {
    std::fprintf(err, "velisk pdf %s: %s\n", name, msg.c_str());
    return 1;
  };
}

void WarnUnseen(QPDF& doc, std::FILE* err, pdf::unseenImages& unseen) {
  auto u = pdf::UnseenImages(doc);
  // A failed scan prints nothing and leaves the caller's value as it was, so it does not fail the
  // command.
  if (!u) return;
  unseen = *u;
  if (unseen.total() == 0) return;
  std::fprintf(err,
               "warning: %d image(s) drawn inside forms and %d inline image(s) are not seen as "
               "placements; decisions do not reach them\n",
               unseen.inForms, unseen.inlineImages);
}

}  // namespace

int RunPdfImages(const PdfImagesOptions& options, std::FILE* out, std::FILE* err) {
  auto fail = Failer("images", err);
  auto doc = pdf::readContext(options.input);
  if (!doc) return fail(doc.error().message());
  auto occs = pdf::ExtractImageOccurrencesFromContext(**doc);
  if (!occs) return fail(occs.error().message());
  for (const pdf::ImageOccurrence& o : *occs) WriteLine(out, base::DumpJson(pdf::ToJson(o)));
  pdf::unseenImages unseen;
  WarnUnseen(**doc, err, unseen);
  return 0;
}

int RunPdfRedactImages(const PdfRedactImagesOptions& options, std::FILE* out, std::FILE* err) {
  auto fail = Failer("redact-images", err);
  std::error_code ec;
  // Compares the files themselves and not the spelling of the paths, so a link to the input is
  // caught too. With ec given, a failed comparison, such as an output that does not exist yet,
  // yields false and the run goes on.
  if (std::filesystem::equivalent(options.input, options.output, ec)) {
    return fail("the output is the input file; the original is never changed");
  }
  auto text = base::ReadFile(options.decisions);
  if (!text) return fail(text.error().message());
  auto decisions = pdf::ParseImageRedactions(*text);
  if (!decisions) return fail(decisions.error().message());
  auto doc = pdf::readContext(options.input);
  if (!doc) return fail(doc.error().message());
  // Works on the loaded document in memory, so an error here returns before the output path is
  // written.
  auto applied = pdf::ApplyImageRedactionsToContext(**doc, *decisions);
  if (!applied) return fail(applied.error().message());
  pdf::unseenImages unseen;
  WarnUnseen(**doc, err, unseen);
  if (auto st = pdf::WriteDocument(**doc, options.output); !st) return fail(st.error().message());
  base::OrderedJson j;
  j["applied"] = *applied;
  j["unseen_in_forms"] = unseen.inForms;
  j["unseen_inline"] = unseen.inlineImages;
  WriteLine(out, base::DumpJson(j));
  return 0;
}

int RunPdfText(const PdfTextOptions& options, std::FILE* out, std::FILE* err) {
  auto fail = Failer("text", err);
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
  // The glyph lines are printed before the check runs, so a failed check still leaves the full
  // list on out, and its findings go to err to keep out pure JSON lines.
  for (const auto& [page, records] : *pages) {
    for (const pdf::Text& t : records) WriteLine(out, base::DumpJson(GlyphJson(page, t)));
  }
  pdf::spanReport r = pdf::checkGlyphSpans(**doc, *pages);
  for (const std::string& p : r.problems) std::fprintf(err, "check: %s\n", p.c_str());
  std::fprintf(err, "check: %zu glyphs in %zu tokens, %zu tiled, %zu gaps, %zu faults\n", r.glyphs,
               r.tokens, r.tiled, r.gaps, r.problems.size());
  // Only problems set the status; gaps are counted in the summary but do not fail the command.
  return r.problems.empty() ? 0 : 1;
}

namespace {

void Finish(int rc) {
  // Flushes first so the printed lines are out before the exception carries the status through the
  // parser.
  std::fflush(stdout);
  if (rc != 0) throw CLI::RuntimeError(rc);
}

}  // namespace

void AddPdfCommand(CLI::App& app) {
  CLI::App* pdf = app.add_subcommand("pdf", "Development commands of the PDF reader");
  pdf->require_subcommand(1);
  // The callback holds its own shared pointer, since the options must live on after this function
  // returns: the parser writes into their fields later.
  auto text = std::make_shared<PdfTextOptions>();
  CLI::App* cmd =
      pdf->add_subcommand("text", "Print the plain text, or the glyphs with a span check");
  cmd->add_option("file", text->input, "PDF file")->required();
  cmd->add_flag("--glyphs", text->glyphs, "One JSON line per glyph, then check the spans");
  cmd->callback([text] { Finish(RunPdfText(*text, stdout, stderr)); });

  auto images = std::make_shared<PdfImagesOptions>();
  cmd = pdf->add_subcommand("images", "Print the image placements as JSON lines");
  cmd->add_option("file", images->input, "PDF file")->required();
  cmd->callback([images] { Finish(RunPdfImages(*images, stdout, stderr)); });

  auto redact = std::make_shared<PdfRedactImagesOptions>();
  cmd = pdf->add_subcommand("redact-images", "Apply image decisions and write the copy");
  cmd->add_option("input", redact->input, "PDF file")->required();
  cmd->add_option("decisions", redact->decisions, "JSON array of image decisions")->required();
  cmd->add_option("output", redact->output, "The PDF to write")->required();
  cmd->callback([redact] { Finish(RunPdfRedactImages(*redact, stdout, stderr)); });
}

}  // namespace velisk::app
