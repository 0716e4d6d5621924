// Mode: the anonymisation method a job or a chat text runs with, one of
// "redaction", "synthetic", "replacement", "js" and "llm_gen".
//
//   auto [mode, ok] = NormalizeMode(" Redact ");   // "redaction", true
//   UsesEntityProtocol("synthetic") == true;        // the model returns entities
//   UsesEntityProtocol("llm_gen") == false;         // the model writes the replacements
//
// Inside the engine modes are compared byte for byte; only names that come
// from storage or callers go through NormalizeMode first.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace velisk::engine {

using Mode = std::string;

inline constexpr std::string_view kRedaction = "redaction";
inline constexpr std::string_view kSynthetic = "synthetic";
inline constexpr std::string_view kReplacement = "replacement";
inline constexpr std::string_view kJS = "js";
inline constexpr std::string_view kLLMGen = "llm_gen";

// Trimmed and lower-cased: "redact" and "redaction" give "redaction", the
// other four names themselves; anything else gives "" and false.
std::pair<Mode, bool> NormalizeMode(std::string_view name);

// True exactly for "redaction", "synthetic", "replacement" and "js".
bool UsesEntityProtocol(std::string_view mode);

// True for the five method names.
bool KnownMode(std::string_view mode);

// 0 for the entity modes, else 0.2.
double detectionTemperature(std::string_view mode);

}  // namespace velisk::engine
