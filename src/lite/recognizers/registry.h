// The ordered recognizer registry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lite/core/recognizer.h"

namespace velisk::lite {

// Builds the registry in its fixed order; called once per engine. Every call
// compiles fresh patterns.
std::vector<RecognizerPtr> defaultRecognizers();

// The names of the complete registry, in order. defaultRecognizers() yields
// these names in this order, minus the families not built yet.
extern const std::vector<std::string_view> registryOrder;

// Whether a recognizer restricted to the locales `restricted` runs for the
// active locales: when it is not restricted or shares one with them.
bool localeAllowed(const std::vector<std::string>& restricted,
                   const std::vector<std::string>& active);

// localeAllowed for each recognizer of a list, by bits: every locale some
// recognizer is restricted to has one, so a text's active locales are looked
// up once and each recognizer's test takes a few ands.
class recognizerLocales {
 public:
  explicit recognizerLocales(const std::vector<RecognizerPtr>& recognizers);
  // The bits of the active locales.
  std::vector<uint64_t> bitsOf(const std::vector<std::string>& active) const;
  // localeAllowed(recognizers[r]->Locales(), active), given bitsOf(active).
  bool allows(size_t r, const std::vector<uint64_t>& active) const;

 private:
  std::unordered_map<std::string, size_t> bit_;
  size_t words_ = 0;
  std::vector<uint64_t> restricted_;  // words_ per recognizer, all zero when unrestricted
  std::vector<char> everywhere_;      // per recognizer: no restriction
};

}  // namespace velisk::lite
