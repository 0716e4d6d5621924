// The whole-document job: one input file in, one anonymised copy in the
// same format out, its document row and processing report stored through
// the engine's sink.
//
//   auto [ctx, facts] = WithJobFacts(base::Background());
//   auto res = AnonymizeInternal(*svc, ctx, "in/letter.pdf", "", "replacement",
//                                nullptr, stage, nullptr, "out", false, false);
//   // res->Entry (the stored row), res->Mappings (the final pairs), res->Applied,
//   // res->LeaksRemaining (originals the writer's own check still found)
//
// Steps: extraction (with OCR of the images), vision inputs and batches when
// the engine sees images, detection through the engine (model or local
// detector), resolution by the method, the clean-up passes, a Replacer,
// output naming, the rewrite through the engine's factory to a reserved
// output name, hash, document row, report. The mode is not normalised:
// "redaction", "synthetic", "replacement", "js" or "llm_gen".
//
// Errors (the first ends the job, with no Result): "invalid mode %q",
// ErrNoStore (before any work), the input check's errors
// (extract/input_check.h: "stat input: …", a folder, pipe or device, a file
// not of its extension's format), "extract: …", "no text extracted from
// NAME", the image refusal around ErrImageInputNotSupported, "llama: …",
// "synthetic generator: …", "mkdir output: …", "no rewriter for .EXT", the
// context's own error when it ended before the rewrite (no output then),
// "rewrite: …", "store doc: …" (the output stays). Failed image batches, a
// failed hash or report, and leaks the writer found are not errors: the
// Result carries them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "anonymize/document_rewriter.h"
#include "anonymize/mapping.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "engine/images.h"
#include "engine/run_records.h"
#include "engine/service.h"
#include "store/document.h"

namespace velisk::jobs {

// "image input not supported by model".
extern const base::Error ErrImageInputNotSupported;
// "no document store: the document would not be recorded": the engine has
// no store, so a job would write a copy no one can find.
extern const base::Error ErrNoStore;

struct Result {
  store::Document Entry{};                                // "entry"
  std::vector<anonymize::Mapping> Mappings{};             // "mappings"
  std::vector<engine::ImageRedaction> ImageRedactions{};  // "image_redactions", omitted when empty
  int64_t Applied = 0;                                    // "applied"
  // A table's values replaced per type, in cells and in free text ("replaced",
  // omitted when empty): every occurrence, where Mappings lists each value once
  // and at most 1000 cells.
  std::map<std::string, int64_t, std::less<>> Replaced{};
  int64_t MetadataHits = 0;                               // "metadata_hits"
  int64_t ImageHits = 0;                                  // "image_hits", omitted when 0
  // Pictures that could not be decoded or read, covered whole in the copy
  // ("unread_pictures", omitted when 0).
  int64_t UnreadPictures = 0;
  // Originals the writer's own check still found in the output, and
  // annotation appearances it left ("leaks_remaining", "annotation_aps").
  int64_t LeaksRemaining = 0;
  int64_t AnnotationAPs = 0;
  // Text extraction failed and the job went on with the images alone
  // ("extraction_failed", "extraction_error").
  bool ExtractionFailed = false;
  std::string ExtractionError{};
  // Image-only batches whose call failed or whose reply did not parse
  // ("failed_image_batches", omitted when 0).
  int FailedImageBatches = 0;
  // Milliseconds of the detection call (not serialised).
  int64_t DetectMs = 0;
  // The figures of the processing report (not serialised).
  store::DocumentReport Report{};
};

base::OrderedJson ResultJson(const Result& r);

// The job. displayName: the name the user knows the file by (empty: the
// path's base name); outputDir empty: the engine's outputs folder;
// skipImages keeps images from the model; autoBlur blurs images that got
// no decision and that the model did not see. Runs on the caller's thread.
base::Result<Result> AnonymizeInternal(const engine::Service& svc, const base::Context& ctx,
                                       const std::string& filePath, const std::string& displayName,
                                       const std::string& mode, const engine::TokenSink& tokenSink,
                                       const engine::StageSink& stageSink,
                                       const engine::StatsSink& statsSink,
                                       const std::string& outputDir, bool skipImages,
                                       bool autoBlur);

// The same job without a statistics sink.
base::Result<Result> Anonymize(const engine::Service& svc, const base::Context& ctx,
                               const std::string& filePath, const std::string& displayName,
                               const std::string& mode, const engine::TokenSink& tokenSink,
                               const engine::StageSink& stageSink, const std::string& outputDir,
                               bool skipImages, bool autoBlur);

// RFC 3339 in UTC to the second ("2026-01-02T03:04:05Z"); empty for the zero time.
std::string formatReportTime(const base::Time& t);
// Logs "anonymize.unread_pictures_covered" (warning, "output", "count") when
// the writer covered pictures whole that could not be read.
void warnUnreadPictures(const anonymize::DocumentRewriteResult& written);

// The final pairs: what a fresh Replacer compiles from the mappings, then
// every kept mapping whose original is not replaced elsewhere, once.
// entityCount gets the number of compiled pairs.
std::vector<anonymize::Mapping> finalPairs(const std::vector<anonymize::Mapping>& mappings,
                                           int64_t& entityCount);

}  // namespace velisk::jobs
