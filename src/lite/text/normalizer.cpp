/*
 * Each accessor asks ICU for its shared instance on the first call and keeps the answer, failure
 * included, so a null result is never retried.
 */
#include "lite/text/normalizer.h"

namespace velisk::lite {
namespace {

const icu::Normalizer2* Fetch(const icu::Normalizer2* (*get)(UErrorCode&)) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* n = get(err);
  return U_SUCCESS(err) ? n : nullptr;
}

}  // namespace

const icu::Normalizer2* NFCNormalizer() {
  static const icu::Normalizer2* const n = Fetch(&icu::Normalizer2::getNFCInstance);
  return n;
}

const icu::Normalizer2* NFDNormalizer() {
  static const icu::Normalizer2* const n = Fetch(&icu::Normalizer2::getNFDInstance);
  return n;
}

}  // namespace velisk::lite
