// "velisk pdf": development commands of the PDF reader.
//
//   velisk pdf text FILE.pdf            the plain text of every page
//   velisk pdf text FILE.pdf --glyphs   one JSON line per glyph, then a check
//                                       that every glyph points at a string
//                                       token of its stream and that the
//                                       glyph spans tile the token content
#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

namespace velisk::app {

struct PdfTextOptions {
  std::string input;
  bool glyphs = false;
};

// Registers the subcommand and its children; they run when parsed.
void AddPdfCommand(CLI::App& app);

// 0 on success; 1 with a message on err when the file cannot be read or the
// glyph check finds a fault.
int RunPdfText(const PdfTextOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velisk::app
