#pragma once
// The ICU normalisers, fetched once under a C++ static so that every thread
// that uses them is ordered after the one that made them. Null when ICU has
// no data for them.

#include <unicode/normalizer2.h>

namespace velisk::lite {

const icu::Normalizer2* NFCNormalizer();
const icu::Normalizer2* NFDNormalizer();

}  // namespace velisk::lite
