// "velisk ocr IMAGE": reads the text of a picture file with the on-device
// OCR models and prints its lines, with polygons and word boxes, as JSON.
//
//   velisk ocr scan.png [--lib libonnxruntime.so] [--models DIR] [--threads N]
//
// The runtime library and the models folder default to VELISK_ORT_LIB and
// VELISK_OCR_MODELS, else to the ones this build was set up with.
#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

namespace velisk::app {

struct OcrOptions {
  std::string image;
  std::string lib;
  std::string models;
  int threads = 0;  // 0: ocr::Threads()
};

void AddOcrCommand(CLI::App& app);

// 0 on success; 1 with a message on err otherwise.
int RunOcr(const OcrOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velisk::app
