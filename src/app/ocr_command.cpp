/*
 * Reads one picture, finds its text lines with OCR and prints them with the picture's size as one
 * indented JSON object. The steps run in a fixed order: load, decode, turn upright, configure OCR,
 * read, close. A file that cannot be read or decoded therefore fails before OCR is set up, and
 * nothing is written to out on failure.
 */
#include "app/ocr_command.h"

#include "app/ocr_runtime.h"
#include "base/file.h"
#include "base/json.h"
#include "image/codec.h"
#include "ocr/engine.h"

namespace velisk::app {

int RunOcr(const OcrOptions& options, std::FILE* out, std::FILE* err) {
  auto fail = [&](const std::string& msg) {
    std::fprintf(err, "velisk ocr: %s\n", msg.c_str());
    return 1;
  };
  auto bytes = base::ReadFile(options.image);
  if (!bytes) return fail(bytes.error().message());
  auto decoded = image::Decode(*bytes);
  if (!decoded) return fail("decode image: " + decoded.error().message());
  // The width and height printed below are taken from this upright picture, the same one OCR
  // reads, and not from the image as decoded.
  const image::Image picture = image::Upright(decoded->image, decoded->orientation);

  ConfigureOcr(options.lib, options.models, options.threads);
  auto lines = ocr::Read(picture);
  // Closed before the result is checked, so the failure path needs no clean-up of its own.
  ocr::Close();
  if (!lines) return fail(lines.error().message());

  base::OrderedJson doc;
  doc["width"] = picture.width;
  doc["height"] = picture.height;
  base::OrderedJson list = base::OrderedJson::array();
  for (const ocr::Result& r : **lines) list.push_back(ocr::ToJson(r));
  doc["lines"] = std::move(list);
  const std::string text = base::DumpJson(doc, 2);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
  return 0;
}

void AddOcrCommand(CLI::App& app) {
  // Shared with the callback, which parsing runs only after this function has returned.
  auto options = std::make_shared<OcrOptions>();
  CLI::App* cmd = app.add_subcommand("ocr", "Print the text lines of a picture as JSON");
  cmd->add_option("image", options->image, "Picture file (PNG, JPEG, GIF, BMP, TIFF, WebP)")
      ->required();
  cmd->add_option("--lib", options->lib, "ONNX Runtime shared library");
  cmd->add_option("--models", options->models, "Folder with det/, rec/ and cls/ models");
  cmd->add_option("--threads", options->threads, "Threads for the models (default: up to 4)");
  cmd->callback([options] {
    int rc = RunOcr(*options, stdout, stderr);
    std::fflush(stdout);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace velisk::app
