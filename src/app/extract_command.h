// "velisk extract FILE": prints the text that detection would see: the
// file's text layer, then the text OCR finds in its pictures, then the page
// count when the file has one.
//
//   velisk extract letter.docx [--no-ocr] [--lib ...] [--models DIR] [--threads N]
//
// The last line is "pages: N" when a count was found. --no-ocr prints the
// text layer only.
#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

namespace velisk::app {

struct ExtractOptions {
  std::string file{};
  bool no_ocr = false;
  std::string lib{};
  std::string models{};
  int threads = 0;
};

void AddExtractCommand(CLI::App& app);

// 0 on success; 1 with a message on err otherwise.
int RunExtract(const ExtractOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velisk::app
