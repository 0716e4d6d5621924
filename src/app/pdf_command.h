// "velisk pdf": development commands of the PDF reader.
//
//   velisk pdf text FILE.pdf            the plain text of every page
//   velisk pdf text FILE.pdf --glyphs   one JSON line per glyph, then a check
//                                       that every glyph points at a string
//                                       token of its stream and that the
//                                       glyph spans tile the token content
//   velisk pdf images FILE.pdf          one JSON line per image placement
//   velisk pdf redact-images IN.pdf DECISIONS.json OUT.pdf
//                                       applies a JSON array of image
//                                       decisions and writes the copy
// Both image commands warn on standard error about images they cannot see
// (inside form XObjects, inline images), which decisions do not reach.
#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

namespace velisk::app {

struct PdfTextOptions {
  std::string input;
  bool glyphs = false;
};

struct PdfImagesOptions {
  std::string input;
};

struct PdfRedactImagesOptions {
  std::string input, decisions, output;
};

// Registers the subcommand and its children; they run when parsed.
void AddPdfCommand(CLI::App& app);

// 0 on success; 1 with a message on err when the file cannot be read or the
// glyph check finds a fault.
int RunPdfText(const PdfTextOptions& options, std::FILE* out, std::FILE* err);
int RunPdfImages(const PdfImagesOptions& options, std::FILE* out, std::FILE* err);
// Prints {"applied": N, "unseen_in_forms": a, "unseen_inline": b}; the
// output is written only when every decision could be applied, and never
// over the input.
int RunPdfRedactImages(const PdfRedactImagesOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velisk::app
