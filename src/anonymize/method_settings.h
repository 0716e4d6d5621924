// Method settings: the final replacements of the methods "redaction" and
// "replacement" as a profile's settings say, and a separate method for
// amount-like values.
//
//   RedactionSettings red{.LengthMode = "original_length", .FillPreset = "hash"};
//   auto marks = ApplyRedactionSettings(mappings, red);         // "Ana" → "###"
//   auto tokens = ApplyReplacementSettings(mappings, {});       // [NAME_1], [NAME_2], [EMAIL_1]
//
// Lengths count code points, never bytes, and a fill is at most 256 code
// points. Every call is self-contained: numbering starts at 1 and the random
// lengths ("random_length", a generator seeded with 42 per call) repeat on
// every call. Nothing here fails: unknown modes and presets fall back.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "anonymize/mapping.h"
#include "base/json.h"

namespace velisk::anonymize {

struct RedactionSettings {
  std::string Token{};       // empty: "[REDACTED]"
  std::string LengthMode{};  // "fixed_length", "random_length", "original_length"; else the token
  int FixedLength = 0;       // for "fixed_length", limited to 1..256
  std::string FillPreset{};  // an id of FillPresets()
  std::string FillChar{};    // "custom_char": its first character
  std::string FillString{};  // "custom_string"
  std::unordered_map<std::string, std::string> FormatByType{};  // fixed replacement per type
};

struct ReplacementSettings {
  std::string TokenFormat{};  // empty: "[TYPE_NUM]"
};

struct FillPreset {
  std::string ID, Label, Unit;
  bool Custom = false;
};

// The 13 presets, in the order the front end lists them.
const std::vector<FillPreset>& FillPresets();
// [{"id","label","unit","custom"}, …]
base::OrderedJson FillPresetsJson();

// Each mapping's replacement from the settings; a mapping whose original is
// nothing but format characters (Cf) is left out.
std::vector<Mapping> ApplyRedactionSettings(const std::vector<Mapping>& mappings,
                                            const RedactionSettings& settings);

// Numbered placeholders: the format with TYPE, NUM, type and num filled in
// one left-to-right scan (inserted text is not scanned again, so the type
// NUMERIC gives [NUMERIC_1]); a repeated original keeps its first token.
std::vector<Mapping> ApplyReplacementSettings(const std::vector<Mapping>& mappings,
                                              const ReplacementSettings& settings);

// Amount-like mappings treated by their own method ("redaction",
// "replacement", or left as they are) and moved after the others; the list
// unchanged when numeric_method is "global", empty or the method itself.
std::vector<Mapping> ApplyNumericAmountSettings(const std::vector<Mapping>& mappings,
                                                std::string_view method,
                                                std::string_view numeric_method,
                                                const ReplacementSettings& replacement,
                                                const RedactionSettings& redaction);

// The fill unit of the settings' preset.
std::string resolveFillUnit(const RedactionSettings& settings);
// unit repeated and cut to n code points; the unit itself when n <= 0, "*"
// repeated when the unit is empty.
std::string repeatFill(std::string_view unit, int n);
// s without format characters (Unicode Cf: soft hyphen, zero-width
// characters, direction marks, byte-order mark, …).
std::string stripZeroWidth(std::string_view s);
// The upper-cased type contains AMOUNT, CURRENCY, PERCENTAGE or NUMERIC.
bool isAmountType(std::string_view type);

}  // namespace velisk::anonymize
