/*
 * Works out the library path, models folder and thread count when called, and hands them to the
 * OCR engine inside a factory that captures copies.
 */
#include "app/ocr_runtime.h"

#include <cstdlib>

#include "ocr/engine.h"
#include "ocr/ort_backend.h"

namespace velisk::app {
namespace {

std::string Default(const std::string& given, const char* env, const char* built) {
  if (!given.empty()) return given;
  const char* v = std::getenv(env);
  // A variable that is set but empty counts as unset.
  return v != nullptr && *v != '\0' ? v : built;
}

}  // namespace

void ConfigureOcr(const std::string& lib, const std::string& models, int threads) {
  const std::string l = Default(lib, "VELISK_ORT_LIB", VELISK_DEFAULT_ORT_LIB);
  const std::string m = Default(models, "VELISK_OCR_MODELS", VELISK_DEFAULT_OCR_MODELS);
  const int t = threads > 0 ? threads : ocr::Threads();
  ocr::Configure([=] { return ocr::NewORT(l, m, t); });
}

}  // namespace velisk::app
