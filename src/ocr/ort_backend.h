// The OCR back end on ONNX Runtime, loaded from a shared library at run time.
//
//   auto b = ocr::NewORT("/opt/ort/libonnxruntime.so", modelsDir, ocr::Threads());
//   if (!b) log(b.error());   // "load cls/cls.onnx: ...", ...
//   auto map = (*b)->Detect(input, h, w);
//
// The models folder holds "det/det.onnx", "rec/rec.onnx" and "cls/cls.onnx".
// The runtime is loaded once per process and never unloaded: a later call
// with the same library path opens new sessions on it, one with another path
// fails with "onnxruntime already loaded from <first path>". Errors:
//   "load onnxruntime: <cause>"                  library or environment
//   "load det/det.onnx: <cause>"                 a model that does not open
//   "rec/rec.onnx: 2 inputs, 1 outputs, want 1 and 1"
//   "rec/rec.onnx has 6626 classes, the dictionary needs 6625"
//   "detect: <cause>", "detect: output shape [1 2]"   and the same for
//   "classify: …" and "recognize: …" at run time; "no output".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "ocr/backend.h"

namespace velisk::ocr {

base::Result<std::unique_ptr<Backend>> NewORT(const std::string& libPath,
                                              const std::string& modelsDir, int threads);

// Logical processors, at most 4.
int Threads();

// Model sessions of this back end open in the process now; a failed NewORT
// leaves the count where it was.
int OpenSessions();

// Shape as "[1 3 48 192]".
std::string ShapeText(const std::vector<int64_t>& shape);

// For every row of cols values: the index of the largest (the lowest index
// on ties) and that value.
void argmaxRows(const float* data, size_t rows, size_t cols, std::vector<int32_t>& labels,
                std::vector<float>& probs);

}  // namespace velisk::ocr
