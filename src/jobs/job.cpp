/*
 * Takes one document from input check to stored record. Text is extracted, the model is asked for
 * values and image decisions, the resulting mappings are cleaned and built into a Replacer, and a
 * rewriter writes the changed copy under a reserved name. Outcome collects sizes, times and the
 * model reply along the way, while Result collects what the caller gets; the report is filled from
 * both at the end. The order matters: mappings must be final before the Replacer is built, image
 * decisions complete before the rewrite, and the document row stored before the cell pairs and the
 * report.
 */
#include "jobs/job.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "anonymize/cleanup.h"
#include "anonymize/keep.h"
#include "anonymize/naming.h"
#include "anonymize/replacer.h"
#include "anonymize/risk.h"
#include "anonymize/typographic.h"
#include "anonymize/unicode.h"
#include "base/file.h"
#include "base/log.h"
#include "base/random.h"
#include "base/time.h"
#include "engine/elapsed.h"
#include "engine/mode.h"
#include "engine/tabular_run.h"
#include "engine/value_notes.h"
#include "extract/extract.h"
#include "extract/input_check.h"
#include "extract/scan.h"
#include "jobs/classify_images.h"
#include "jobs/document_images.h"
#include "jobs/file_names.h"
#include "jobs/job_facts.h"
#include "jobs/synth_images.h"
#include "store/store.h"
#include "synthetic/snippet.h"
#include "tabular/document.h"

namespace velisk::jobs {

namespace log = base::log;
using anonymize::Mapping;
using engine::ImageInput;
using engine::ImageRedaction;

// Serves both as the opening of the message and as the wrapped cause when the model refuses
// images, so the two stay in step.
const base::Error ErrImageInputNotSupported =
    base::Error::Fixed("image input not supported by model");
const base::Error ErrNoStore =
    base::Error::Fixed("no document store: the document would not be recorded");

namespace {

int64_t fileSize(const std::string& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  // An unreadable size becomes 0 instead of an error, because it only feeds the report.
  return ec ? 0 : static_cast<int64_t>(n);
}

// Filled step by step during the job and read by recordReport at the end. The detection keeps its
// default values when no text call is made.
struct Outcome {
  engine::modelResponse detection;
  std::string text;
  int64_t inputSize = 0;
  int64_t extractMs = 0;
  int64_t rewriteMs = 0;
  std::string outputPath;
  std::string documentID;
};

// Fills res.Report first and stores it second, so the caller has the report even if the store has
// no DocumentReportSink or the write fails. Neither case fails the job, whose document row is
// already stored by then.
void recordReport(const engine::Service& svc, const base::Context& ctx, const Outcome& o,
                  const base::Time& started, engine::SteadyTime start, Result& res) {
  store::DocumentReport& r = res.Report;
  const engine::modelResponse& d = o.detection;
  r.DocumentID = o.documentID;
  r.Provider = svc.ProviderName;
  r.ModelName = svc.ModelTag;
  r.ServerURL = svc.ServerURL;
  r.FinishReason = d.Usage.finish_reason;
  r.PromptTokens = d.Usage.prompt_tokens;
  r.CompletionTokens = d.Usage.completion_tokens;
  r.ReasoningTokens = d.Usage.reasoning_tokens;
  r.TotalTokens = d.Usage.total_tokens;
  r.CostTotal = d.Usage.cost_total;
  r.CostCurrency = d.Usage.cost_currency;
  // A job without a text call leaves the count at its default, so anything not above 0 is reported
  // as 1.
  r.ChunkCount = d.ChunkCount <= 0 ? 1 : d.ChunkCount;
  r.FileBytes = o.inputSize;
  r.TextBytes = static_cast<int64_t>(o.text.size());
  r.OutputBytes = fileSize(o.outputPath);
  r.RawOutputBytes = static_cast<int64_t>(d.RawOutput.size());
  r.PromptBytes = static_cast<int64_t>(d.SystemPrompt.size());
  // Estimates one token per three bytes, each part rounded up, plus a fixed 2048. A prompt of 1000
  // bytes and a text of 3001 give 334 + 1001 + 2048 = 3383.
  r.EstPromptTokens = (r.PromptBytes + 2) / 3 + (r.TextBytes + 2) / 3 + 2048;
  r.EstOutputTokens = (r.RawOutputBytes + 2) / 3;
  r.ExtractMs = o.extractMs;
  r.RewriteMs = o.rewriteMs;
  r.ModelMs = d.ModelMs;
  r.ParseMs = d.ParseMs;
  // Taken after the document row is stored, so it covers more than the row's own ElapsedMs.
  r.TotalMs = engine::msSince(start);
  r.StartedAt = formatReportTime(started);
  r.EndedAt = formatReportTime(base::SystemClock().Now());
  r.SystemPrompt = d.SystemPrompt;
  r.RawOutput = d.RawOutput;
  r.ExtractedText = o.text;
  // Read from the result, not from Outcome, so the caller must have copied the rewriter's count
  // into res before this call.
  r.LeaksRemaining = res.LeaksRemaining;
  auto* reports = dynamic_cast<engine::DocumentReportSink*>(svc.Store.get());
  if (reports == nullptr) return;
  if (auto st = reports->InsertDocumentReport(ctx, r); !st) {
    log::Warn("anonymize.report_write_failed",
              {{"doc", o.documentID}, {"err", st.error().message()}});
  }
}

}  // namespace

// Returns the Replacer's pairs first and the kept values after them. entityCount is the length of
// the first group, so kept values do not count as entities and the caller can use it as the
// boundary between the two.
std::vector<Mapping> finalPairs(const std::vector<Mapping>& mappings, int64_t& entityCount) {
  std::vector<Mapping> out = anonymize::NewReplacer(mappings).Pairs();
  entityCount = static_cast<int64_t>(out.size());
  std::set<std::string, std::less<>> replaced, added;
  // Collected in a pass of its own because a replacing entry may come after a kept one for the
  // same value. With "Ann" kept, "Ann" replaced and "Bob" kept twice, a single kept "Bob" is
  // appended.
  for (const Mapping& m : mappings) {
    if (!m.Kept) replaced.insert(m.Original);
  }
  for (const Mapping& m : mappings) {
    if (!m.Kept || m.Original.empty() || replaced.contains(m.Original)) continue;
    if (added.insert(m.Original).second) out.push_back(m);
  }
  return out;
}

void warnUnreadPictures(const anonymize::DocumentRewriteResult& written) {
  if (written.UnreadPictures == 0) return;
  log::Warn("anonymize.unread_pictures_covered",
            {{"output", written.OutputPath}, {"count", written.UnreadPictures}});
}

std::string formatReportTime(const base::Time& t) {
  if (t.IsZero()) return "";
  // Keeps 19 characters, the length of a date and time to the second (10 + 1 + 8), and appends "Z"
  // without converting the zone.
  return t.Format().substr(0, 19) + "Z";
}

base::OrderedJson ResultJson(const Result& r) {
  base::OrderedJson j = base::OrderedJson::object();
  j["entry"] = store::ToJson(r.Entry);
  j["mappings"] = anonymize::MappingsJson(r.Mappings);
  if (!r.ImageRedactions.empty()) {
    base::OrderedJson list = base::OrderedJson::array();
    for (const ImageRedaction& d : r.ImageRedactions) list.push_back(engine::ImageRedactionJson(d));
    j["image_redactions"] = std::move(list);
  }
  j["applied"] = r.Applied;
  if (!r.Replaced.empty()) {
    base::OrderedJson replaced = base::OrderedJson::object();
    for (const auto& [type, n] : r.Replaced) replaced[type] = n;
    j["replaced"] = std::move(replaced);
  }
  j["metadata_hits"] = r.MetadataHits;
  if (r.ImageHits != 0) j["image_hits"] = r.ImageHits;
  if (r.UnreadPictures != 0) j["unread_pictures"] = r.UnreadPictures;
  j["leaks_remaining"] = r.LeaksRemaining;
  j["annotation_aps"] = r.AnnotationAPs;
  j["extraction_failed"] = r.ExtractionFailed;
  // The error text is present only together with a true extraction_failed.
  if (r.ExtractionFailed) j["extraction_error"] = r.ExtractionError;
  if (r.FailedImageBatches != 0) j["failed_image_batches"] = r.FailedImageBatches;
  return j;
}

base::Result<Result> Anonymize(const engine::Service& svc, const base::Context& ctx,
                               const std::string& filePath, const std::string& displayName,
                               const std::string& mode, const engine::TokenSink& tokenSink,
                               const engine::StageSink& stageSink, const std::string& outputDir,
                               bool skipImages, bool autoBlur) {
  return AnonymizeInternal(svc, ctx, filePath, displayName, mode, tokenSink, stageSink, nullptr,
                           outputDir, skipImages, autoBlur);
}

base::Result<Result> AnonymizeInternal(const engine::Service& svc, const base::Context& callCtx,
                                       const std::string& filePath, const std::string& displayName,
                                       const std::string& mode, const engine::TokenSink& tokenSink,
                                       const engine::StageSink& stageSink,
                                       const engine::StatsSink& statsSink,
                                       const std::string& outputDir, bool skipImages,
                                       bool autoBlur) {
  // 1. Mode, exactly.
  if (!engine::KnownMode(mode)) return base::Fail("invalid mode " + synthetic::Quote(mode));
  // A job whose document cannot be recorded is no success: refused before any
  // work.
  if (!svc.Store) return base::Fail(ErrNoStore);
  // 2. The input: a regular file of its extension's format, checked before
  // anything opens it.
  auto inputSize = extract::CheckInput(filePath);
  if (!inputSize) return base::Fail(inputSize.error());
  // 3. Context: document header, job facts; start.
  auto [ctx, facts] = WithJobFacts(svc.documentFileContext(callCtx, filePath));
  // Wraps the caller's sink so that the steps below can report a stage without checking for an
  // empty one. It holds a reference, so it must not outlive this call.
  const engine::StageSink stage = [&stageSink](std::string_view s, std::string_view detail) {
    if (stageSink) stageSink(s, detail);
  };
  // Durations use the steady clock, which a change of the system time cannot disturb; the wall
  // clock below serves the report's start time.
  const engine::SteadyTime start = std::chrono::steady_clock::now();
  const base::Time started = base::SystemClock().Now();
  Outcome o;
  o.inputSize = *inputSize;
  const std::string base = baseName(filePath);

  // 4. Tables go column by column.
  std::optional<engine::tabularRun> tab = engine::finishTabularPlan(
      svc, ctx, engine::prepareTabular(filePath, mode, 0, "", stage), mode, "", stage, {});
  // 5.-7. Extraction starts; images counted; vision inputs.
  stage("extracting", base);
  log::Info("anonymize.extract_start", {{"file", filePath}});
  // Counted even when images are skipped or the model has no vision, since the document row, the
  // refusal message and the auto-blur step use it.
  const int imageCount = CountImages(filePath);
  std::vector<ImageInput> inputs;
  // An empty list here means that no image goes to the model, whatever the reason; the decisions
  // below test the list and not the flags.
  if (!skipImages && svc.SupportsVision) inputs = extractImageInputs(filePath, svc.visionMaxEdge());

  // 8.-9. Text with the OCR text of the images.
  const engine::SteadyTime extractStart = std::chrono::steady_clock::now();
  // The index starts at 0, so the first of three images is shown as "1/3". Being called at all is
  // what marks the job as having used OCR.
  extract::Progress progress = [&](int i, int n) {
    facts->NoteOCR();
    stage("reading_images", fmt::format("{}/{}", i + 1, n));
  };
  extract::Pages pages = [facts = facts](int n) { facts->NotePages(n); };
  Result res;
  // A table supplies its own text for detection, so the general extraction does not run for it.
  auto text = tab ? base::Result<std::string>(engine::tabularDetectionText(*tab))
                  : extract::FromFileWith(ctx, filePath, progress, pages);
  o.extractMs = engine::msSince(extractStart);
  if (!text) {
    log::Error("anonymize.extract_fail", {{"file", filePath}, {"err", text.error().message()}});
    // A failed extraction is survivable only while there are images for the model and the job is
    // not cancelled. The job then goes on with an empty text and records the error in the result.
    if (inputs.empty() || ctx.Err()) return base::FailWrap("extract", text.error());
    res.ExtractionFailed = true;
    res.ExtractionError = text.error().message();
  } else {
    o.text = std::move(*text);
  }
  // 10. A picture without text, or nothing to work on.
  const bool blank = anonymize::trimSpace(o.text).empty();
  // Happens for a picture file when vision is off, images are skipped, or its image was dropped as
  // too small. The job goes on without a model call, so the picture can still be auto-blurred and
  // rewritten.
  const bool pictureWithoutText = blank && inputs.empty() && extract::IsImageFile(filePath);
  // A PDF or DOCX with neither text nor model inputs ends here, even if imageCount is above 0.
  if (blank && inputs.empty() && !pictureWithoutText && !tab) {
    return base::Fail("no text extracted from " + base);
  }
  // 11. Statistics.
  log::Info("anonymize.extract_done", {{"file", filePath},
                                       {"text_bytes", o.text.size()},
                                       {"images_before_cap", inputs.size()},
                                       {"images_in_file", imageCount}});
  if (statsSink) {
    statsSink({.FileName = base,
               .FileSize = o.inputSize,
               .ExtractedSize = static_cast<int64_t>(o.text.size())});
  }
  // 12. Batches; the first goes with the text.
  auto batches = batchImageInputs(inputs, svc.imagePayloadBytes(), kImagesPerBatch);
  log::Debug("anonymize.image_batches",
             {{"images", inputs.size()},
              {"batches", batches.size()},
              {"first_batch", batches.empty() ? 0 : batches.front().size()}});
  // 13. The name the user knows.
  const std::string name = displayName.empty() ? base : displayName;

  // 14. Detection.
  const engine::SteadyTime detectStart = std::chrono::steady_clock::now();
  std::set<std::string> seen;
  // In the first two branches the model is not asked about text, and o.detection stays at its
  // defaults, which the later steps read as no mappings.
  if (pictureWithoutText) {
    log::Info("anonymize.picture_without_text", {{"file", filePath}});
  } else if (tab && blank) {
    log::Info("anonymize.tabular_no_loose_text", {{"file", filePath}});
  } else {
    engine::modelRunParams params;
    params.Mode = mode;
    params.BaseName = name;
    params.Text = o.text;
    // Only the first batch travels with the text; step 16 sends the rest, starting at the second.
    if (!batches.empty()) params.Images = batches.front();
    params.TokenSink = tokenSink;
    params.EmitStage = stage;
    params.LocaleHint = LocaleHintFrom(ctx);
    auto reply = svc.runModel(ctx, params);
    if (!reply) {
      // A refusal is reported as an image problem only if there were images to send; otherwise the
      // same wording in an error counts as an ordinary model failure.
      if (!inputs.empty() && isImageUnsupportedErr(reply.error())) {
        log::Warn("anonymize.llm_image_unsupported",
                  {{"file", filePath}, {"images", imageCount}, {"err", reply.error().message()}});
        return base::Fail(
            base::WithCause(fmt::format("{}: {} image(s) in {}",
                                        ErrImageInputNotSupported.message(), imageCount, base),
                            ErrImageInputNotSupported));
      }
      log::Error("anonymize.llm_fail", {{"file", filePath},
                                        {"err", reply.error().message()},
                                        {"elapsed", engine::elapsedSince(detectStart)}});
      return base::FailWrap("llama", reply.error());
    }
    o.detection = std::move(*reply);
    // Covers the text call alone; the image-only calls of step 16 come later and are not included.
    res.DetectMs = engine::msSince(detectStart);
    // 15. Images the model saw.
    if (!batches.empty()) {
      // Marked only after a successful reply. Images at or above the area limit stay out of the
      // set, which leaves them open to auto-blur even though they were sent.
      for (const ImageInput& in : batches.front()) {
        if (seenByModel(in)) seen.insert(in.ID);
      }
    }
    log::Info("anonymize.llm_done", {{"file", filePath},
                                     {"mappings", o.detection.Mappings.size()},
                                     {"entities", o.detection.Entities.size()},
                                     {"elapsed", engine::elapsedSince(detectStart)}});
  }
  // 16. The other batches in image-only calls.
  if (batches.size() > 1) {
    ClassifiedImages more =
        classifyImageBatches(svc, ctx, {batches.begin() + 1, batches.end()}, stage, filePath);
    // Appended after the first batch's decisions because mergeImageRedactions depends on order:
    // the first decision for an id sets its place in the list.
    o.detection.ImageRedactions.insert(o.detection.ImageRedactions.end(), more.Decisions.begin(),
                                       more.Decisions.end());
    seen.insert(more.Seen.begin(), more.Seen.end());
    res.FailedImageBatches = more.FailedBatches;
  }
  // 17.
  log::Info("anonymize.mappings_parsed",
            {{"mappings", o.detection.Mappings.size()},
             {"image_redactions", o.detection.ImageRedactions.size()}});
  if (log::Enabled(log::Level::kDebug)) {
    for (size_t i = 0; i < o.detection.Mappings.size(); ++i) {
      const Mapping& m = o.detection.Mappings[i];
      log::Debug(
          "anonymize.mapping",
          {{"idx", i}, {"type", m.Type}, {"original", m.Original}, {"replacement", m.Replacement}});
    }
  }
  // 18. Resolution by the method.
  std::vector<Mapping> mappings;
  // Synthetic mode has its mappings resolved from the whole detection, and a failure there ends
  // the job. The other modes take the mappings of the reply as they are.
  if (mode == engine::kSynthetic) {
    stage("resolving_plan", fmt::format("{} entities", o.detection.Entities.size()));
    auto resolved = svc.resolveSyntheticMappings(o.detection, DictLookupFrom(ctx), 0);
    if (!resolved) return base::Fail(resolved.error());
    mappings = std::move(*resolved);
  } else {
    mappings = o.detection.Mappings;
  }
  // 19. Clean-up passes.
  anonymize::markKept(mappings, o.text, o.detection.Scores);
  // The passes from here to the Replacer change the mappings themselves. A pass added after the
  // Replacer is built would reach the result's list but not the written file.
  if (mode != engine::kRedaction && mode != engine::kReplacement) {
    mappings = anonymize::preserveCase(std::move(mappings));
  }
  anonymize::sanitizeEmailMappings(mappings);
  anonymize::keepUnderThreshold(ctx, mappings, o.detection.Scores);
  // 20. The Replacer, with the other spellings in the text.
  const anonymize::Replacer replacer =
      anonymize::NewReplacer(anonymize::TypographicSpellings(mappings, o.text));

  // 21. Output name.
  const std::string ext = extensionOf(name);
  // Cuts exactly the extension off: "Smith.pdf" has 9 characters, less 4 leaves "Smith". Without
  // an extension the whole name is the stem.
  const std::string stem = name.substr(0, name.size() - ext.size());
  // Takes the replacer, so the output name can be settled only after the mappings are final.
  auto outStem = anonymize::outputStem(ctx, stem, replacer);
  if (!outStem) return base::Fail(outStem.error());
  // Made before the file name because the name is built with it; the document row then carries the
  // same id.
  o.documentID = base::NewUUID();
  const std::string fileName =
      anonymize::buildOutputName(*outStem, ext, "hash", 0, o.documentID, 1, 1);
  // 22. Output folder.
  const std::string dir = outputDir.empty() ? svc.Paths.OutputsDir : outputDir;
  {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // An existing folder is no error for create_directories, so repeated jobs pass. The second
    // test catches a path that exists as something else.
    if (ec || !std::filesystem::is_directory(dir)) {
      return base::FailWrap("mkdir output",
                            base::Error(dir + ": " + (ec ? ec.message() : "not a directory")));
    }
  }
  // 23. The rewriter.
  std::unique_ptr<engine::DocumentRewriter> rewriter =
      svc.Rewriter ? svc.Rewriter(filePath) : nullptr;
  // The rewriter is chosen by the real path, not by the display name, whose extension may differ.
  if (!rewriter) return base::Fail("no rewriter for " + extensionOf(filePath));
  // 24.
  stage("rewriting", fmt::format("{} substitutions", replacer.Pairs().size()));
  // 25. Image decisions.
  std::vector<ImageRedaction> decisions = mergeImageRedactions(o.detection.ImageRedactions);
  // Needs the merged decisions and the complete seen set, so it must stay after all model calls;
  // run earlier, it would blur images that a later batch still covers.
  if (autoBlur && imageCount > 0) {
    decisions = mergeAutoBlur(std::move(decisions), filePath, seen);
    log::Info("anonymize.auto_blur",
              {{"total_redactions", decisions.size()}, {"seen_by_model", seen.size()}});
  }
  // Runs after auto-blur and so receives the added blurs too. Its result is both what the rewriter
  // gets and what the caller sees.
  decisions = synthesizeImages(svc, ctx, filePath, mode, std::move(decisions), replacer, stage);
  // 26. Nothing is written once the job is cancelled.
  if (auto err = ctx.Err()) return base::Fail(*err);
  // 27. Rewrite to a reserved name: a taken name is never overwritten.
  auto reserved = anonymize::ReserveOutputPath(dir, fileName, ext);
  if (!reserved) return base::Fail(reserved.error());
  // From here on the name is taken on disk, which is why a failed rewrite has to remove it.
  o.outputPath = *reserved;
  log::Info("anonymize.rewrite_start",
            {{"file", filePath}, {"output", o.outputPath}, {"pairs", replacer.Pairs().size()}});
  const engine::SteadyTime rewriteStart = std::chrono::steady_clock::now();
  base::Result<engine::DocumentRewriteResult> written;
  std::vector<tabular::ValuePair> cellPairs;
  // Null when the rewriter does not implement the image interface; the plain Rewrite is then used.
  auto* imageAware = dynamic_cast<engine::ImageAwareDocumentRewriter*>(rewriter.get());
  if (tab) {
    auto copy = engine::rewriteTabularCopy(*rewriter, *tab, tab->Plan.Seed, DictLookupFrom(ctx),
                                           filePath, replacer, o.outputPath);
    if (copy) {
      // Kept outside this block because the pairs are needed twice more: for the column mappings
      // and for storing them under the document id.
      cellPairs = std::move(copy->Pairs);
      res.Replaced = std::move(copy->Replaced);
      written = std::move(copy->Result);
    } else {
      written = base::Fail(copy.error());
    }
  } else if (imageAware != nullptr && !decisions.empty()) {
    written = imageAware->RewriteWithImages(filePath, o.outputPath, replacer, decisions);
  } else {
    written = rewriter->Rewrite(filePath, o.outputPath, replacer);
  }
  o.rewriteMs = engine::msSince(rewriteStart);
  // Removes the reserved file before returning, so a failed rewrite leaves no empty or
  // half-written output behind.
  if (!written) {
    ::unlink(o.outputPath.c_str());
    log::Error("anonymize.rewrite_fail", {{"file", filePath}, {"err", written.error().message()}});
    return base::FailWrap("rewrite", written.error());
  }
  // Hash, logs and document row all read written->OutputPath, so a rewriter that leaves it empty
  // gets the reserved path filled in.
  if (written->OutputPath.empty()) written->OutputPath = o.outputPath;
  // 28.
  log::Info("anonymize.rewrite_done", {{"output", written->OutputPath},
                                       {"applied", written->Applied},
                                       {"metadata_hits", written->MetadataHits},
                                       {"image_hits", written->ImageHits},
                                       {"verify_leaks", written->LeaksRemaining},
                                       {"verify_fallback", written->FallbackRan},
                                       {"verify_collisions", written->Collisions},
                                       {"annotation_ap", written->AnnotationAPs}});
  if (written->AnnotationAPs > 0) {
    log::Warn("anonymize.annotation_appearance_unredacted",
              {{"output", written->OutputPath}, {"count", written->AnnotationAPs}});
  }
  // Remaining values do not stop the job; the count goes to the log, the result and the report.
  if (written->LeaksRemaining > 0) {
    log::Error("anonymize.pii_leak_after_rewrite",
               {{"output", written->OutputPath}, {"leaks", written->LeaksRemaining}});
  }
  warnUnreadPictures(*written);
  // 29. Output hash.
  std::string hash;
  // If hashing fails, the row is stored with an empty hash.
  if (auto h = store::FileSHA256(written->OutputPath)) {
    hash = std::move(*h);
  } else {
    log::Warn("anonymize.output_hash_failed",
              {{"path", written->OutputPath}, {"err", h.error().message()}});
  }
  // 30. Final pairs.
  int64_t entityCount = 0;
  // Works from the mappings and not from the replacer above, whose added typographic spellings
  // would otherwise enter the list and the entity count.
  res.Mappings = finalPairs(mappings, entityCount);
  if (tab) {
    auto columns = engine::ColumnResultMappings(tab->Plan, cellPairs);
    // Column mappings go between the replaced and the kept values. With 3 pairs, 2 kept values and
    // 4 columns, the columns take places 3 to 6, the kept values 7 and 8, and the count becomes 7.
    res.Mappings.insert(res.Mappings.begin() + entityCount, columns.begin(), columns.end());
    entityCount += static_cast<int64_t>(columns.size());
  }
  // 31. The document row.
  store::Document& doc = res.Entry;
  doc.ID = o.documentID;
  doc.UserID = svc.UserID;
  doc.OrgID = svc.OrgID;
  doc.OriginalName = name;
  doc.OriginalPath = filePath;
  // Stem and extension alone make the name to show; the unique name on disk is in OutputPath.
  doc.AnonymizedName = *outStem + ext;
  doc.OriginalSizeBytes = o.inputSize;
  doc.OutputPath = written->OutputPath;
  doc.Mode = mode;
  doc.EntityCount = entityCount;
  doc.ImageCount = imageCount;
  doc.Model = svc.ModelTag;
  doc.ElapsedMs = engine::msSince(start);
  doc.OutputSHA256 = hash;
  doc.CreatedAt = base::SystemClock().Now();
  if (tab) doc.ColumnPlanJSON = tab->Plan.JSON();
  res.ImageRedactions = std::move(decisions);
  res.Applied = written->Applied;
  res.MetadataHits = written->MetadataHits;
  res.ImageHits = written->ImageHits;
  res.UnreadPictures = written->UnreadPictures;
  res.LeaksRemaining = written->LeaksRemaining;
  res.AnnotationAPs = written->AnnotationAPs;
  // 32. Persisting.
  stage("persisting", "");
  // Unlike a failed report, a failed insert fails the job. It comes before the cell pairs and the
  // report, which refer to the document by its id.
  if (auto stored = svc.Store->InsertDocument(ctx, doc); !stored) {
    return base::FailWrap("store doc", stored.error());
  }
  // 33. Cell pairs.
  if (tab) engine::persistCellPairs(svc, ctx, o.documentID, cellPairs);
  // 34. Report.
  recordReport(svc, ctx, o, started, start, res);
  return res;
}

}  // namespace velisk::jobs
