// JSON forms of the history records.
#include "store/document.h"
#include "store/timestamp.h"

namespace velisk::store {

// Keys keep the order written here, because an ordered JSON object stores them as inserted. Zero
// counts and empty strings are written too; just the two fields added after the list can be
// absent.
base::OrderedJson ToJson(const Document& d) {
  base::OrderedJson j = {{"id", d.ID},
                         {"user_id", d.UserID},
                         {"org_id", d.OrgID},
                         {"original_name", d.OriginalName},
                         {"original_path", d.OriginalPath},
                         {"anonymized_name", d.AnonymizedName},
                         {"original_size_bytes", d.OriginalSizeBytes},
                         {"output_path", d.OutputPath},
                         {"mode", d.Mode},
                         {"entity_count", d.EntityCount},
                         {"image_count", d.ImageCount},
                         {"model", d.Model},
                         {"profile_id", d.ProfileID},
                         {"profile_name", d.ProfileName},
                         {"profile_snapshot_json", d.ProfileSnapshotJSON},
                         {"elapsed_ms", d.ElapsedMs},
                         {"output_sha256", d.OutputSHA256},
                         {"created_at", JsonTime(d.CreatedAt)},
                         {"batch_count", d.BatchCount}};
  // Absent when there are no paths, while batch_count above is written regardless, so a reader
  // must accept a count without a list.
  if (!d.BatchPaths.empty()) j["batch_paths"] = d.BatchPaths;
  // Left out when empty, unlike the same key in the DocumentVersion form, which is written even
  // when empty.
  if (!d.ColumnPlanJSON.empty()) j["column_plan_json"] = d.ColumnPlanJSON;
  return j;
}

// The braces become an object because each entry is a pair that starts with a string. One entry of
// another shape would turn the whole value into an array.
base::OrderedJson ToJson(const Replacement& r) {
  return {{"id", r.ID},
          {"document_id", r.DocumentID},
          {"entity_type", r.EntityType},
          {"original", r.Original},
          {"replacement", r.Replacement},
          {"generator", r.Generator},
          {"kept", r.Kept},
          {"risk", r.Risk}};
}

// started_at and ended_at are passed as they are, not through JsonTime as created_at is in the
// other records. The prompt, raw output and extracted text go in whole, so the result can be
// large.
base::OrderedJson ToJson(const DocumentReport& r) {
  return {{"document_id", r.DocumentID},
          {"provider", r.Provider},
          {"model_name", r.ModelName},
          {"server_url", r.ServerURL},
          {"finish_reason", r.FinishReason},
          {"chunk_count", r.ChunkCount},
          {"file_bytes", r.FileBytes},
          {"text_bytes", r.TextBytes},
          {"output_bytes", r.OutputBytes},
          {"raw_output_bytes", r.RawOutputBytes},
          {"prompt_bytes", r.PromptBytes},
          {"prompt_tokens", r.PromptTokens},
          {"completion_tokens", r.CompletionTokens},
          {"reasoning_tokens", r.ReasoningTokens},
          {"total_tokens", r.TotalTokens},
          {"est_prompt_tokens", r.EstPromptTokens},
          {"est_output_tokens", r.EstOutputTokens},
          {"extract_ms", r.ExtractMs},
          {"model_ms", r.ModelMs},
          {"parse_ms", r.ParseMs},
          {"rewrite_ms", r.RewriteMs},
          {"reasoning_ms", r.ReasoningMs},
          {"total_ms", r.TotalMs},
          {"started_at", r.StartedAt},
          {"ended_at", r.EndedAt},
          {"cost_total", r.CostTotal},
          {"cost_currency", r.CostCurrency},
          {"system_prompt", r.SystemPrompt},
          {"raw_output", r.RawOutput},
          {"extracted_text", r.ExtractedText},
          {"leaks_remaining", r.LeaksRemaining}};
}

// Both JSON-named fields are passed on as held, without being parsed or checked here, so this form
// does not depend on their content.
base::OrderedJson ToJson(const DocumentVersion& v) {
  return {{"id", v.ID},
          {"document_id", v.DocumentID},
          {"user_id", v.UserID},
          {"seq", v.Seq},
          {"path", v.Path},
          {"note", v.Note},
          {"applied", v.Applied},
          {"mappings_json", v.MappingsJSON},
          {"column_plan_json", v.ColumnPlanJSON},
          {"created_at", JsonTime(v.CreatedAt)}};
}

}  // namespace velisk::store
