// The OCR runtime of the development commands: the ONNX Runtime library and
// the models folder from the options, else VELISK_ORT_LIB and
// VELISK_OCR_MODELS, else the ones this build was set up with.
//
//   ConfigureOcr(options.lib, options.models, options.threads);   // loads nothing yet
#pragma once

#include <string>

namespace velisk::app {

// Installs the OCR factory; threads 0 means ocr::Threads().
void ConfigureOcr(const std::string& lib = "", const std::string& models = "", int threads = 0);

}  // namespace velisk::app
