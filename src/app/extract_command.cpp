/*
 * Prints a document's text to out, either from the text layer alone or with OCR, and follows it
 * with a page count if one was reported. Both ways fill the same result, so one block afterwards
 * handles failure and printing.
 */
#include "app/extract_command.h"

#include <memory>

#include "app/ocr_runtime.h"
#include "extract/extract.h"
#include "ocr/engine.h"

namespace velisk::app {

int RunExtract(const ExtractOptions& options, std::FILE* out, std::FILE* err) {
  int pages = 0;
  base::Result<std::string> text;
  if (options.no_ocr) {
    text = extract::TextLayer(options.file);
  } else {
    ConfigureOcr(options.lib, options.models, options.threads);
    text = extract::FromFileWith(base::Background(), options.file, nullptr,
                                 [&](int count) { pages = count; });
    // Runs before the result is checked, so OCR is closed after a failed extraction too.
    ocr::Close();
  }
  if (!text) {
    std::fprintf(err, "velisk extract: %s\n", text.error().message().c_str());
    return 1;
  }
  std::fwrite(text->data(), 1, text->size(), out);
  // Ends the text's last line so that the page count starts on its own line; empty text gets no
  // newline.
  if (!text->empty() && text->back() != '\n') std::fputc('\n', out);
  // The count stays 0 with --no-ocr, or if the callback is never called, and no line is printed
  // then.
  if (pages > 0) std::fprintf(out, "pages: %d\n", pages);
  return 0;
}

void AddExtractCommand(CLI::App& app) {
  auto options = std::make_shared<ExtractOptions>();
  CLI::App* cmd = app.add_subcommand("extract", "Print the text of a document, then its OCR text");
  cmd->add_option("file", options->file, "PDF, DOCX, XLSX, CSV/TSV, SQL, picture or text file")
      ->required();
  cmd->add_flag("--no-ocr", options->no_ocr, "Text layer only");
  cmd->add_option("--lib", options->lib, "ONNX Runtime shared library");
  cmd->add_option("--models", options->models, "Folder with det/, rec/ and cls/ models");
  cmd->add_option("--threads", options->threads, "Threads for the models (default: up to 4)");
  cmd->callback([options] {
    int rc = RunExtract(*options, stdout, stderr);
    std::fflush(stdout);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace velisk::app
