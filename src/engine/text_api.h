// The text API: anonymising a piece of text that is not a file, in practice
// one text of a chat request. Detection is the costly step and gives an
// opaque Detection that a caller may cache; resolution turns a Detection
// into pairs for a method and applies them, as often as asked.
//
//   auto det = service.DetectText(ctx, text, "synthetic");          // runs the detector
//   auto res = service.ResolveDetection(text, *det, "synthetic", &conversation_pairs);
//   // res->Text, res->Mappings (the replacer's pairs), res->Applied
//
// DetectText does no caching of its own. A Detection is a value that is
// never changed: any number of resolutions may run on it, from several
// threads at once. Only "synthetic" draws values (from the seed; 0 means
// the clock) and only it reads the dictionary; "redaction" gives
// "[REDACTED]" for every value, "replacement" numbers [TYPE_n] from 1 in
// every call, "js" and "llm_gen" use the detection's own replacements.
// Errors: "invalid mode %q" (detection of a non-empty text only),
// "detect: …", "resolve: synthetic generator: …".
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "anonymize/mapping.h"
#include "base/json.h"
#include "engine/plan.h"
#include "engine/run_records.h"

namespace velisk::engine {

struct Service;

class Detection {
 public:
  Detection() = default;
  explicit Detection(modelResponse parsed) : parsed_(std::move(parsed)) {}

  // Neither mappings nor entities (image decisions do not count).
  bool Empty() const { return parsed_.Mappings.empty() && parsed_.Entities.empty(); }
  const std::vector<Entity>& Entities() const { return parsed_.Entities; }
  const std::vector<anonymize::Mapping>& Mappings() const { return parsed_.Mappings; }
  const chat::Usage& Usage() const { return parsed_.Usage; }
  int64_t ModelMs() const { return parsed_.ModelMs; }
  int LiteUnionAdded() const { return parsed_.LiteUnionAdded; }

 private:
  friend struct Service;
  modelResponse parsed_;
};

struct TextResult {
  std::string Text{};                          // "text"
  std::vector<anonymize::Mapping> Mappings{};  // "mappings": the replacer's pairs
  int64_t Applied = 0;                         // "applied"
};
base::OrderedJson TextResultJson(const TextResult& r);

// Every mapping whose replacement is a redaction mark becomes "[TYPE_n]"
// (type trimmed and upper-cased, "PII" when empty) with the generator
// "synthetic_fallback", numbering on after the highest n that the
// dictionary's values already use for that type.
void PromoteSyntheticFallbacks(std::vector<anonymize::Mapping>& mappings,
                               const DictLookup* dict = nullptr);

// Type → highest n among the dictionary's "[TYPE_n]" values; an n below 1
// or too large to count on from (above half the int64 range) is ignored.
std::unordered_map<std::string, int64_t> seedFallbackCounters(const DictLookup& dict);

// "[REDACTED]" in any case, "[n]", or brackets around only "*", "#", "x",
// "X", "█" and "■" (at least three bytes, surrounding spaces trimmed).
bool isRedactionToken(std::string_view replacement);

}  // namespace velisk::engine
