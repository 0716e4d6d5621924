// History records: a document (one anonymisation or de-anonymisation run on
// one file), its original/replacement pairs and its dependent data (report,
// editor versions, cell pairs of a columnar run).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/time.h"

namespace velisk::store {

struct Document {
  std::string ID{};
  int64_t UserID = 0;
  int64_t OrgID = 0;
  std::string OriginalName{};
  std::string OriginalPath{};
  std::string AnonymizedName{};
  int64_t OriginalSizeBytes = 0;
  std::string OutputPath{};
  std::string Mode{};  // "deanonymize" for de-anonymisation runs
  int64_t EntityCount = 0;
  int64_t ImageCount = 0;
  std::string Model{};
  std::string ProfileID{};
  std::string ProfileName{};
  std::string ProfileSnapshotJSON{};
  int64_t ElapsedMs = 0;
  std::string OutputSHA256{};
  base::Time CreatedAt{};
  int64_t BatchCount = 0;
  std::vector<std::string> BatchPaths{};
  std::string ColumnPlanJSON{};
};

struct Replacement {
  int64_t ID = 0;
  std::string DocumentID{};
  std::string EntityType{};
  std::string Original{};
  std::string Replacement{};
  std::string Generator{};
  bool Kept = false;
  int64_t Risk = 0;
};

// The processing report of the run that made a document.
struct DocumentReport {
  std::string DocumentID{};
  std::string Provider{};
  std::string ModelName{};
  std::string ServerURL{};
  std::string FinishReason{};
  int64_t ChunkCount = 0;
  int64_t FileBytes = 0;
  int64_t TextBytes = 0;
  int64_t OutputBytes = 0;
  int64_t RawOutputBytes = 0;
  int64_t PromptBytes = 0;
  int64_t PromptTokens = 0;
  int64_t CompletionTokens = 0;
  int64_t ReasoningTokens = 0;
  int64_t TotalTokens = 0;
  int64_t EstPromptTokens = 0;
  int64_t EstOutputTokens = 0;
  int64_t ExtractMs = 0;
  int64_t ModelMs = 0;
  int64_t ParseMs = 0;
  int64_t RewriteMs = 0;
  int64_t ReasoningMs = 0;
  int64_t TotalMs = 0;
  std::string StartedAt{};  // stored as given
  std::string EndedAt{};
  double CostTotal = 0;
  std::string CostCurrency{};
  std::string SystemPrompt{};  // the three long texts are stored gzip-compressed
  std::string RawOutput{};
  std::string ExtractedText{};
  // Originals the rewriter's own check still found in the output.
  int64_t LeaksRemaining = 0;
};

// A scratch version that the editor rendered for a document.
struct DocumentVersion {
  std::string ID{};
  std::string DocumentID{};
  int64_t UserID = 0;
  int64_t Seq = 0;  // 1 for the first version, then one more than the highest
  std::string Path{};
  std::string Note{};
  int64_t Applied = 0;
  std::string MappingsJSON{};
  std::string ColumnPlanJSON{};
  base::Time CreatedAt{};

  // MappingsJSON as a list of text maps; undecodable text gives an empty list.
  std::vector<std::map<std::string, std::string>> Mappings() const;
};

// The JSON forms the front end receives.
base::OrderedJson ToJson(const Document& d);
base::OrderedJson ToJson(const Replacement& r);
base::OrderedJson ToJson(const DocumentReport& r);
base::OrderedJson ToJson(const DocumentVersion& v);

}  // namespace velisk::store
