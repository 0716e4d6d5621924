// The records one detection run takes and gives, shared by the chunked run
// (run.h), reply parsing (reply.h), the local detector's two roles
// (lite_detector.h), the text API (text_api.h) and the document jobs.
//
//   modelRunParams p{.Mode = "synthetic", .BaseName = "letter.txt", .Text = text,
//                    .EmitStage = [](std::string_view stage, std::string_view detail) { ... }};
//   auto reply = service.runModel(ctx, p);   // a modelResponse: entities, mappings, ...
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "anonymize/mapping.h"
#include "anonymize/risk.h"
#include "chat/chat.h"
#include "engine/images.h"
#include "engine/mode.h"
#include "engine/plan.h"

namespace velisk::engine {

// Receives the model's reply text piece by piece; giving one makes the
// model calls streamed.
using TokenSink = std::function<void(std::string_view piece)>;
// Reports a named step of a job ("preparing_request", "progress", ...).
using StageSink = std::function<void(std::string_view stage, std::string_view detail)>;

// The statistics of one file job, sent once right after text extraction.
struct FileStats {
  std::string FileName{};     // "file_name": the input's base name
  int64_t FileSize = 0;       // "file_size"
  int64_t ExtractedSize = 0;  // "extracted_size"
};
using StatsSink = std::function<void(const FileStats&)>;
base::OrderedJson FileStatsJson(const FileStats& s);

// A profile's choice for one PII field type: State "include", "exclude" or "omit".
struct PIIFieldRule {
  std::string CatalogID{};
  std::string State{};
};

// One entry of the PII field catalog; Type is a finding type such as "NAME".
struct PIIFieldCatalogEntry {
  std::string ID{}, Label{}, Type{}, Locale{}, Description{};
  bool IsSystem = false;
};

// The input of one detection run; every field but Mode and Text may be empty.
struct modelRunParams {
  engine::Mode Mode{};
  std::string BaseName{};            // shown to the model as the file name
  std::string Text{};                // the whole document text
  std::vector<ImageInput> Images{};  // sent with the first chunk
  engine::TokenSink TokenSink{};
  StageSink EmitStage{};
  std::string SystemMessageText{};
  std::string SystemMessagePosition{};  // "prefix": before the system prompt, else after
  std::string UserPromptText{};
  std::string UserPromptPosition{};  // "prefix": before the user prompt, else after
  std::vector<PIIFieldRule> PIIFields{};
  std::vector<PIIFieldCatalogEntry> PIICatalog{};
  std::string LocaleHint{};  // for the local detector when a chunk's language is unknown
};

// The result of one chunk and of a whole run. Mappings, Entities and
// ImageRedactions are the model's JSON reply; the rest is filled by the engine.
struct modelResponse {
  std::vector<anonymize::Mapping> Mappings{};
  std::vector<Entity> Entities{};
  std::vector<ImageRedaction> ImageRedactions{};
  std::string SystemPrompt{};
  std::string RawOutput{};
  int LiteUnionAdded = 0;
  anonymize::ScoreMap Scores{};
  chat::Usage Usage{};
  int ChunkCount = 0;
  int64_t ModelMs = 0;
  int64_t ParseMs = 0;
};

// Tokens charged per attached image, and the allowance added to every
// prompt estimate.
inline constexpr int64_t kImageTokens = 1024;
inline constexpr int64_t kPromptAllowanceTokens = 2048;
// A truncated chunk is halved only from this length on.
inline constexpr int64_t kMinSplitChunkBytes = 4000;

}  // namespace velisk::engine
