/*
 * Classifies mode names against one list of entity modes, from which the protocol test, the
 * known-name test and the temperature all follow.
 */
#include "engine/mode.h"

#include <array>

#include "anonymize/unicode.h"

namespace velisk::engine {
namespace {

constexpr std::array<std::string_view, 4> kEntityModes = {kRedaction, kSynthetic, kReplacement,
                                                          kJS};

}  // namespace

std::pair<Mode, bool> NormalizeMode(std::string_view name) {
  std::string s = anonymize::lowerSimple(anonymize::trimSpace(name));
  // The short alias is mapped first, because the known-name test would reject it.
  if (s == "redact") return {Mode(kRedaction), true};
  if (KnownMode(s)) return {s, true};
  return {Mode(), false};
}

bool UsesEntityProtocol(std::string_view mode) {
  for (std::string_view m : kEntityModes) {
    if (mode == m) return true;
  }
  return false;
}

bool KnownMode(std::string_view mode) { return UsesEntityProtocol(mode) || mode == kLLMGen; }

// An unknown or unnormalised name also gets 0.2, since only exact entity modes give 0.
double detectionTemperature(std::string_view mode) { return UsesEntityProtocol(mode) ? 0 : 0.2; }

}  // namespace velisk::engine
