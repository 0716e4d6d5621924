// LiteDetector: the local detector bound for the pipeline, in two roles.
// As the engine's detector (Service::Lite) it answers every chunk with a
// reply shaped like a parsed model reply; as the safety net after a model
// (Service::LiteNet) it scans the whole text and adds, as "lu" entities,
// what the model neither reported nor kept.
//
//   auto det = std::make_shared<LiteDetector>(LiteDetector{.Engine = engine,
//                                                          .Threshold = 0.35,
//                                                          .Sensitivity = "medium"});
//   auto reply = det->DetectChunk(ctx, params, chunk, 1);   // chunk 1 also scans the file name
//   auto added = det->unionEntities(ctx, text, params, merged);
//
// Detection settings: the threshold and sensitivity of the binding, the
// profile's PII field rules as include and exclude types, no locales (the
// engine identifies them) and no ensemble. The only errors are "llm_gen"
// on the local detector and the end of ctx.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "engine/run_records.h"
#include "lite/assemble.h"
#include "lite/engine.h"

namespace velisk::engine {

// "the LLM Generation method requires an LLM model; select an LLM or change
// the profile method".
extern const base::Error ErrLLMGenNeedsModel;

// Generator and transform of a safety-net entity by finding type; a type
// without a row is never added (DOB and OTHER have none).
struct LiteUnionTarget {
  std::string_view Generator;
  std::string_view Transform;
};
const LiteUnionTarget* liteUnionTarget(std::string_view findingType);

struct LiteUnionResult {
  std::vector<Entity> Entities;  // lu1, lu2, … in text order
  anonymize::ScoreMap Scores;    // of the added findings only
  int64_t Findings = 0;          // every local finding, covered or not
};

struct LiteDetector {
  std::shared_ptr<const lite::Engine> Engine{};  // shared, read only
  double Threshold = 0;                          // 0.5 for "low", 0.35 "medium", 0.25 "high"
  std::string Sensitivity;                       // "low", "medium" or "high"

  // The detection settings of a run.
  lite::Config config(const modelRunParams& params) const;

  // One chunk as a reply (mappings or entities by the mode, with scores);
  // chunk 1 also scans the file name.
  base::Result<modelResponse> DetectChunk(const base::Context& ctx, const modelRunParams& params,
                                          std::string_view chunk, int part) const;

  // The file's base name without its extension, with "_" and "-" read as
  // blanks; nothing when it has no stem or no finding.
  std::pair<std::optional<lite::Result>, std::vector<lite::Finding>> detectFilename(
      const base::Context& ctx, std::string_view baseName, std::string_view mode,
      const lite::Config& config) const;

  // What the local detector finds in text (pieces of 1 MiB) that the reply
  // does not cover.
  base::Result<LiteUnionResult> unionEntities(const base::Context& ctx, std::string_view text,
                                              const modelRunParams& params,
                                              const modelResponse& reply) const;
};

// The assembled mappings and entities as a reply (no keep, risk or part ids).
modelResponse liteResultToResponse(const lite::Result& result);

// The originals the reply covers (normalised) and the normalised values it keeps.
std::pair<std::vector<std::string>, std::set<std::string>> llmCover(const modelResponse& reply);

// Whether a local finding is covered by a covering text: for NAME only an
// equal text; else a text that contains it, or one of 4 bytes or more that
// it contains.
bool liteUnionCovered(std::string_view text, std::string_view type,
                      const std::vector<std::string>& covering);

// The given mappings (empty and repeated originals dropped), then one
// mapping per new part of each entity, all parts of an entity sharing
// "[REDACTED]" (mode "redaction") or "[TYPE_n]"; longest original first.
std::vector<anonymize::Mapping> flattenEntityMappings(
    std::string_view mode, const std::vector<Entity>& entities,
    const std::vector<anonymize::Mapping>& mappings);

}  // namespace velisk::engine
