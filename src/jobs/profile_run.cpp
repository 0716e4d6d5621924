/*
 * Runs one document job under a profile and can write several synthetic copies.
 * AnonymizeWithOptions extracts the text and detects once, then calls runCopy for each copy with a
 * Shared that refers to its own locals; runCopy resolves the mappings, cleans them, names the
 * output and rewrites the input file. Pairs timed "before" change the text that detection reads,
 * while "after" pairs displace resolved mappings just ahead of the Replacer. The first copy
 * supplies the mappings, hash and counts of the Result. The document row is stored before the cell
 * pairs and the report, which carry its ID.
 */
#include "jobs/profile_run.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "anonymize/cleanup.h"
#include "anonymize/js_transform.h"
#include "anonymize/keep.h"
#include "anonymize/method_settings.h"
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

namespace velisk::jobs {

namespace log = base::log;
using anonymize::Mapping;
using engine::ImageInput;
using engine::ImageRedaction;

// The seed is not part of the control: each copy needs its own, so resolveByMethod passes it
// separately.
synthetic::Control SyntheticControl(const engine::SyntheticSettings& s) {
  return {.Locale = synthetic::ControlLocale(s.Locale),
          .AnyGender = s.AnyGender,
          .Length = s.Length,
          .LoosePlaces = s.LoosePlaces};
}

std::string localeHint(const engine::SyntheticSettings& s) {
  std::string l = synthetic::ControlLocale(s.Locale);
  // "mixed" becomes an empty hint, so that detection is not tied to a single locale.
  return l == "mixed" ? "" : l;
}

std::vector<Mapping> filterPhaseReplacements(const std::vector<engine::PhaseMapping>& rules,
                                             std::string_view timing) {
  std::vector<Mapping> out;
  for (const engine::PhaseMapping& r : rules) {
    // Timing is compared exactly, so a rule takes part in one phase at most and one with another
    // spelling in neither. The rules keep their order, and the generator records where a pair came
    // from, such as "profile:before:7" for rule 7.
    if (!r.Enabled || r.Timing != timing) continue;
    out.push_back({.Type = "REPLACEMENT",
                   .Original = r.From,
                   .Replacement = r.To,
                   .Generator = fmt::format("profile:{}:{}", r.Timing, r.ID)});
  }
  return out;
}

std::vector<Mapping> dictionaryToMappings(const engine::DictionaryConfig& d) {
  std::vector<Mapping> out;
  // Only Enabled is checked here; the timing is the caller's to compare, as phasePairs does.
  if (!d.Enabled) return out;
  const std::string generator = fmt::format("dictionary:{}:{}", d.Timing, d.ID);
  for (const engine::DictionaryEntry& e : d.Entries) {
    out.push_back({.Type = "DICTIONARY",
                   .Original = e.Original,
                   .Replacement = e.Replacement,
                   .Generator = generator});
  }
  return out;
}

std::vector<Mapping> mergeAfterReplacements(const std::vector<Mapping>& mappings,
                                            const std::vector<Mapping>& after) {
  std::set<std::string, std::less<>> folded;
  // Originals are compared in folded form, so an "after" rule also displaces a mapping that
  // differs from it only in typography. With mappings A and B and a rule for B, the result is A
  // followed by the rule's B.
  for (const Mapping& a : after) folded.insert(anonymize::foldTypographic(a.Original).text);
  std::vector<Mapping> out;
  for (const Mapping& m : mappings) {
    if (!folded.contains(anonymize::foldTypographic(m.Original).text)) out.push_back(m);
  }
  out.insert(out.end(), after.begin(), after.end());
  return out;
}

namespace {

// Pairs of the rules and the dictionary with one timing: the rules first.
std::vector<Mapping> phasePairs(const engine::ProfileConfig& p, std::string_view timing) {
  std::vector<Mapping> out = filterPhaseReplacements(p.Replacements, timing);
  if (p.Dictionary.Enabled && p.Dictionary.Timing == timing) {
    std::vector<Mapping> dict = dictionaryToMappings(p.Dictionary);
    out.insert(out.end(), dict.begin(), dict.end());
  }
  return out;
}

// Earlier dictionary values for the synthetic plan; the last of two equal
// originals wins.
engine::DictLookup dictionaryLookup(const engine::DictionaryConfig& d) {
  // Enabled and Timing are not looked at; the conditions at the call sites decide whether the
  // lookup is used.
  engine::DictLookup out;
  for (const engine::DictionaryEntry& e : d.Entries) out[e.Original] = e.Replacement;
  return out;
}

// What the run shares between its copies.
struct Shared {
  // The references and pointers lead to parameters and locals of AnonymizeWithOptions, so a Shared
  // must not outlive that call, and what they lead to must stay unchanged until the last copy is
  // written.
  const engine::Service& svc;
  const base::Context& ctx;
  const ProfileRunOptions& opts;
  const engine::StageSink& stage;
  const engine::modelResponse& detection;
  const std::string& text;  // the extracted text
  const std::vector<Mapping>& before;
  const std::vector<Mapping>& after;
  // Null unless the profile reuses existing values and its dictionary has entries; only the
  // synthetic method reads it.
  const engine::DictLookup* lookup;
  const std::optional<engine::tabularRun>& tab;
  const engine::DictLookup* tabDict;  // earlier values for the column executor
  const std::vector<ImageRedaction>& decisions;
  ImageSynthesis* imageSynth;  // with image detail: one for all copies
  engine::DocumentRewriter& rewriter;
  std::string dir, stem, ext, documentID;
  int copies = 1;
};

// What one runCopy call yields. The first copy fills the Result and the document row; from later
// copies only the output path and the rewrite time are used.
struct Copy {
  std::vector<Mapping> pairs;  // before pairs, then the resolved mappings
  engine::DocumentRewriteResult written;
  std::vector<tabular::ValuePair> cellPairs;             // a table's cells
  std::map<std::string, int64_t, std::less<>> replaced;  // a table's values per type
  // Unset for tables and for plain rewrites, in which case the Result takes the merged decisions
  // instead.
  std::optional<std::vector<ImageRedaction>> decisions;  // those written, on the image road
  std::string outStem;
  int64_t rewriteMs = 0;
};

// Copy i's mappings by the profile's method.
base::Result<std::vector<Mapping>> resolveByMethod(const Shared& s, const engine::Service& synth,
                                                   int i) {
  // Each copy starts from the same const detection, so a copy never builds on the replacements of
  // the one before it.
  const engine::ProfileConfig& p = s.opts.Profile;
  const engine::MethodSettings& ms = p.MethodSettings;
  const std::string& method = p.Method;
  if (method == engine::kRedaction) {
    s.stage("applying_method_settings", "redaction");
    return anonymize::ApplyRedactionSettings(s.detection.Mappings, ms.Redaction);
  }
  if (method == engine::kReplacement) {
    s.stage("applying_method_settings", "replacement");
    return anonymize::ApplyReplacementSettings(s.detection.Mappings, ms.Replacement);
  }
  if (method == engine::kJS) {
    s.stage("applying_js_transform", "");
    anonymize::JSTransformSettings js{
        .Code =
            ms.JS.Code.empty() ? std::string(anonymize::DefaultJSTransformScript()) : ms.JS.Code,
        .Seed = ms.JS.Seed,
        .Locale = ms.JS.Locale,
        .TimeLimit = s.opts.JSTimeLimit};
    // The time limit comes from the run options, not from the profile, and a script error ends the
    // whole job.
    auto out = anonymize::RunJSTransform(s.ctx, s.detection.Mappings, p.Name, js);
    if (!out) return base::FailWrap("js transform", out.error());
    return out;
  }
  if (method == engine::kSynthetic) {
    // Copy i is seeded with the profile's seed + i - 1; a seed of 0 stays
    // 0, which takes one from the clock.
    const int64_t seed = ms.Synthetic.Seed == 0 ? 0 : ms.Synthetic.Seed + i - 1;
    return synth.resolveSyntheticMappings(s.detection, s.lookup, seed);
  }
  // The replacements stay as detection returned them.
  return s.detection.Mappings;  // "llm_gen"
}

// Writes copy i, counted from 1. The order is fixed: the method gives the replacements, the
// clean-up passes adjust them, the "after" rules join, and only then is the Replacer built that
// serves the file name, the pictures and the content alike.
base::Result<Copy> runCopy(const Shared& s, const engine::Service& synth, int i) {
  const engine::ProfileConfig& p = s.opts.Profile;
  const engine::MethodSettings& ms = p.MethodSettings;
  auto resolved = resolveByMethod(s, synth, i);
  if (!resolved) return base::Fail(resolved.error());
  std::vector<Mapping> mappings = std::move(*resolved);
  anonymize::sanitizeEmailMappings(mappings);
  mappings = anonymize::ApplyNumericAmountSettings(mappings, p.Method, p.NumericAmountsMethod,
                                                   ms.Replacement, ms.Redaction);
  // This reads the extracted text as it stood before the "before" pairs, not the text given to
  // detection.
  anonymize::markKept(mappings, s.text, s.detection.Scores);
  // Redaction and replacement take their output from the method settings, so its letter case is
  // left alone; for the other methods the case pass runs.
  if (p.Method != engine::kRedaction && p.Method != engine::kReplacement) {
    mappings = anonymize::preserveCase(std::move(mappings));
  }
  anonymize::keepUnderThreshold(s.ctx, mappings, s.detection.Scores);
  // The "after" rules join behind the passes above, so neither the case pass nor the score
  // threshold touches them. The stage is reported for the first copy only, as the rules are the
  // same for each.
  if (!s.after.empty()) {
    if (i == 1) s.stage("applying_after_replacements", fmt::format("{} rules", s.after.size()));
    mappings = mergeAfterReplacements(mappings, s.after);
  }
  Copy c;
  // The rewriter reads the original file, where the "before" pairs are not yet applied, so they
  // must be in the Replacer too. If a rule turns "Alpha" into "Beta", detection saw "Beta" but the
  // file still says "Alpha".
  c.pairs = s.before;
  c.pairs.insert(c.pairs.end(), mappings.begin(), mappings.end());
  // The extra spellings go only into the Replacer. c.pairs stays without them, and finalPairs
  // later works from that list.
  const anonymize::Replacer replacer =
      anonymize::NewReplacer(anonymize::TypographicSpellings(c.pairs, s.text));

  auto outStem = anonymize::outputStem(s.ctx, s.stem, replacer);
  if (!outStem) return base::Fail(outStem.error());
  c.outStem = std::move(*outStem);
  const std::string fileName = anonymize::buildOutputName(
      c.outStem, s.ext, s.opts.NamingStyle, s.opts.NamingNumber, s.documentID, i, s.copies);
  s.stage("rewriting", s.copies == 1 ? fmt::format("{} substitutions", replacer.Pairs().size())
                                     : fmt::format("copy {}/{}", i, s.copies));
  // The last check before a name is reserved: a job cancelled up to here leaves nothing to remove
  // for this copy.
  if (auto err = s.ctx.Err()) return base::Fail(*err);
  // From here on a name in the output folder is taken, so each failing path below has to unlink it
  // before returning.
  auto reserved = anonymize::ReserveOutputPath(s.dir, fileName, s.ext);
  if (!reserved) return base::FailWrap(fmt::format("rewrite copy {}", i), reserved.error());
  const engine::SteadyTime rewriteStart = std::chrono::steady_clock::now();
  base::Result<engine::DocumentRewriteResult> written;
  // The cast gives null for a rewriter that cannot take image decisions. A table goes first,
  // whatever the rewriter; the image road needs both the interface and at least one decision; all
  // else is a plain rewrite.
  auto* imageAware = dynamic_cast<engine::ImageAwareDocumentRewriter*>(&s.rewriter);
  if (s.tab) {
    // Copy i of a table is seeded with the plan's seed + i - 1.
    const int64_t seed = s.tab->Plan.Seed == 0 ? 0 : s.tab->Plan.Seed + i - 1;
    auto copy = engine::rewriteTabularCopy(s.rewriter, *s.tab, seed, s.tabDict, s.opts.FilePath,
                                           replacer, *reserved);
    if (copy) {
      c.cellPairs = std::move(copy->Pairs);
      c.replaced = std::move(copy->Replaced);
      written = std::move(copy->Result);
    } else {
      written = base::Fail(copy.error());
    }
  } else if (imageAware != nullptr && !s.decisions.empty()) {
    // Synthesis gets this copy's Replacer, so that pictures and text follow the same pairs. The
    // result is kept per copy and the shared decisions stay as they were for the next one.
    c.decisions =
        s.imageSynth ? s.imageSynth->apply(s.ctx, s.decisions, replacer, s.stage) : s.decisions;
    // The context may have ended during image synthesis, so it is checked again before the
    // rewrite, now with a reserved file to remove.
    if (auto err = s.ctx.Err()) {
      ::unlink(reserved->c_str());
      return base::Fail(*err);
    }
    written = imageAware->RewriteWithImages(s.opts.FilePath, *reserved, replacer, *c.decisions);
  } else {
    written = s.rewriter.Rewrite(s.opts.FilePath, *reserved, replacer);
  }
  c.rewriteMs = engine::msSince(rewriteStart);
  if (!written) {
    ::unlink(reserved->c_str());
    return base::FailWrap(fmt::format("rewrite copy {}", i), written.error());
  }
  // A rewriter may leave the path empty; the reserved one then stands in, because the hash, the
  // size and the document row all read OutputPath.
  if (written->OutputPath.empty()) written->OutputPath = *reserved;
  // Remaining originals do not fail the copy: they are logged as an error and the count travels on
  // in the rewrite result.
  if (written->LeaksRemaining > 0) {
    log::Error("anonymize.pii_leak_after_rewrite",
               {{"output", written->OutputPath}, {"leaks", written->LeaksRemaining}});
  }
  warnUnreadPictures(*written);
  c.written = std::move(*written);
  return c;
}

}  // namespace

// Extraction and detection run once and only the work of runCopy repeats, so copies differ in
// their replacements and not in what was detected. Checks that need no model come first.
base::Result<Result> AnonymizeWithOptions(const engine::Service& svc, const base::Context& callCtx,
                                          const ProfileRunOptions& opts) {
  const engine::ProfileConfig& profile = opts.Profile;
  const engine::SyntheticSettings& synthSettings = profile.MethodSettings.Synthetic;
  // 1. Method, exactly.
  if (!engine::KnownMode(profile.Method)) {
    return base::Fail("unsupported profile method " + synthetic::Quote(profile.Method));
  }
  if (!svc.Store) return base::Fail(ErrNoStore);
  // 2. The input: a regular file of its extension's format, checked before
  // anything opens it.
  auto checked = extract::CheckInput(opts.FilePath);
  if (!checked) return base::Fail(checked.error());
  // The size is taken once, so the statistics, the document row and the report show the same
  // figure.
  const int64_t inputSize = *checked;
  // 3. Context, stage reporter, start.
  auto [ctx, facts] = WithJobFacts(svc.documentFileContext(callCtx, opts.FilePath));
  // Wrapping the sink lets the steps below report without testing for an empty one. The lambda
  // holds opts by reference and is valid only during this call.
  const engine::StageSink stage = [&opts](std::string_view s, std::string_view detail) {
    if (opts.StageSink) opts.StageSink(s, detail);
  };
  // Durations use the steady clock, which does not jump when the system time is set; the wall
  // clock serves only for the times shown in the report.
  const engine::SteadyTime start = std::chrono::steady_clock::now();
  const base::Time started = base::SystemClock().Now();
  const std::string base = baseName(opts.FilePath);
  // 4. Tables go column by column, with the profile's seed, locale and
  // method settings.
  const engine::MethodSettings& ms = profile.MethodSettings;
  // When this is empty the file takes the ordinary text road. Otherwise the plan supplies the
  // detection text, the per-copy seed and the column mappings.
  std::optional<engine::tabularRun> tab = engine::finishTabularPlan(
      svc, ctx,
      engine::prepareTabular(opts.FilePath, profile.Method, synthSettings.Seed,
                             localeHint(synthSettings), stage),
      profile.Method, ms.Replacement.TokenFormat, stage, ms.Redaction);

  // 5. Extraction starts; images; vision inputs.
  stage("extracting", base);
  // Images are counted even when the model will not get them, because the auto-blur step and the
  // document row need the number too.
  const int imageCount = CountImages(opts.FilePath);
  std::vector<ImageInput> inputs;
  // With images skipped or no vision support the inputs stay empty, and then failed extraction or
  // blank text can no longer be made up for by the pictures.
  if (!opts.SkipImages && svc.SupportsVision) {
    inputs = extractImageInputs(opts.FilePath, svc.visionMaxEdge());
  }
  // 6. Text.
  const engine::SteadyTime extractStart = std::chrono::steady_clock::now();
  extract::Progress progress = [&](int i, int n) {
    // A progress call is itself the sign that OCR ran. Its index starts at 0, so the first of
    // three images is reported as "1/3".
    facts->NoteOCR();
    stage("reading_images", fmt::format("{}/{}", i + 1, n));
  };
  extract::Pages pages = [facts = facts](int n) { facts->NotePages(n); };
  Result res;
  std::string text;
  auto extracted = tab ? base::Result<std::string>(engine::tabularDetectionText(*tab))
                       : extract::FromFileWith(ctx, opts.FilePath, progress, pages);
  const int64_t extractMs = engine::msSince(extractStart);
  if (!extracted) {
    // Failed extraction is tolerated only when there are images for the model. An ended context is
    // checked as well, so that a cancelled job does not go on as an image-only one.
    if (inputs.empty() || ctx.Err()) return base::FailWrap("extract", extracted.error());
    res.ExtractionFailed = true;
    res.ExtractionError = extracted.error().message();
  } else {
    text = std::move(*extracted);
  }
  const bool blank = anonymize::trimSpace(text).empty();
  // A picture file in which no text was found still gets its copy, without a detection call. A
  // table with blank text goes on as well, since its columns are handled by the plan; any other
  // blank input without images ends the job below.
  const bool pictureWithoutText = blank && inputs.empty() && extract::IsImageFile(opts.FilePath);
  if (blank && inputs.empty() && !pictureWithoutText && !tab) {
    return base::Fail("no text extracted from " + base);
  }
  // 7. Statistics.
  if (opts.StatsSink) {
    opts.StatsSink({.FileName = base,
                    .FileSize = inputSize,
                    .ExtractedSize = static_cast<int64_t>(text.size())});
  }
  // 8.-9. Batches; the name the user knows.
  auto batches = batchImageInputs(inputs, svc.imagePayloadBytes(), kImagesPerBatch);
  // The display name serves the model, the output name and the stored row; files are opened by
  // opts.FilePath.
  const std::string name = opts.DisplayName.empty() ? base : opts.DisplayName;

  // 10.-11. Before pairs: detection sees the text with them applied.
  const std::vector<Mapping> before = phasePairs(profile, "before");
  // A separate string, because the untouched text is still needed for spellings, the keep pass and
  // the report.
  std::string detectionText = text;
  if (!before.empty()) {
    stage("applying_before_replacements", fmt::format("{} rules", before.size()));
    auto applied =
        anonymize::NewReplacer(anonymize::TypographicSpellings(before, text)).Apply(text);
    if (!applied) return base::Fail(applied.error());
    detectionText = std::move(applied->Text);
    log::Debug("anonymize.before_replacements", {{"rules", before.size()}});
  }

  // 12.-13. Detection.
  engine::modelResponse detection;
  // IDs of the images the model has seen, gathered over all batches; auto-blur needs them to tell
  // "seen, no decision" from "not seen".
  std::set<std::string> seen;
  const engine::SteadyTime detectStart = std::chrono::steady_clock::now();
  if (pictureWithoutText) {
    log::Info("anonymize.picture_without_text", {{"file", opts.FilePath}});
  } else if (tab && anonymize::trimSpace(detectionText).empty()) {
    log::Info("anonymize.tabular_no_loose_text", {{"file", opts.FilePath}});
  } else {
    // Only the first image batch travels with the text; the rest are classified separately below.
    engine::modelRunParams params{
        .Mode = profile.Method,
        .BaseName = name,
        .Text = detectionText,
        .Images = batches.empty() ? std::vector<ImageInput>{} : batches.front(),
        .TokenSink = opts.TokenSink,
        .EmitStage = stage,
        .SystemMessageText = profile.SystemMessageText,
        .SystemMessagePosition = profile.SystemMessagePosition,
        .UserPromptText = profile.UserPromptText,
        .UserPromptPosition = profile.UserPromptPosition,
        .LocaleHint = localeHint(synthSettings)};
    // The profile's own fields and catalog are passed only in "custom" mode; otherwise the
    // parameters keep their defaults.
    if (profile.PIIFieldMode == "custom") {
      params.PIIFields = profile.PIIFields;
      params.PIICatalog = profile.PIICatalog;
    }
    auto reply = svc.runModel(ctx, params);
    if (!reply) {
      // The refusal is recognised only if images were there to send. The sentinel goes along as
      // the cause, so that callers can match it while the message names the count and the file.
      if (!inputs.empty() && isImageUnsupportedErr(reply.error())) {
        return base::Fail(
            base::WithCause(fmt::format("{}: {} image(s) in {}",
                                        ErrImageInputNotSupported.message(), imageCount, base),
                            ErrImageInputNotSupported));
      }
      return base::FailWrap("llama", reply.error());
    }
    detection = std::move(*reply);
    res.DetectMs = engine::msSince(detectStart);
    for (const ImageInput& in : batches.empty() ? std::vector<ImageInput>{} : batches.front()) {
      if (seenByModel(in)) seen.insert(in.ID);
    }
    log::Info("anonymize.llm_done", {{"file", opts.FilePath},
                                     {"mappings", detection.Mappings.size()},
                                     {"entities", detection.Entities.size()},
                                     {"elapsed", engine::elapsedSince(detectStart)}});
  }
  // 14. The other image batches.
  if (batches.size() > 1) {
    // The first batch is skipped because it went with the text: of three batches, two are sent
    // here. Failed ones are counted in the Result and do not end the job.
    ClassifiedImages more =
        classifyImageBatches(svc, ctx, {batches.begin() + 1, batches.end()}, stage, opts.FilePath);
    detection.ImageRedactions.insert(detection.ImageRedactions.end(), more.Decisions.begin(),
                                     more.Decisions.end());
    seen.insert(more.Seen.begin(), more.Seen.end());
    res.FailedImageBatches = more.FailedBatches;
  }
  // 15.-16. Copies; the synthetic plan's generator settings and lookup.
  const bool synthetic = profile.Method == engine::kSynthetic;
  // An OutputCount of 3 gives three copies under "synthetic" and one under "redaction"; 0 and 1
  // both give one.
  const int copies = synthetic && opts.OutputCount >= 2 ? opts.OutputCount : 1;
  // A copy of the service, so that the profile's generator settings can be set on it while the
  // caller's const service keeps its own.
  engine::Service synth = svc;
  engine::DictLookup lookup;
  const bool useLookup = synthSettings.UseExisting && !profile.Dictionary.Entries.empty();
  if (synthetic) {
    stage("resolving_plan", fmt::format("{} entities", detection.Entities.size()));
    synth.SynthControl = [control = SyntheticControl(synthSettings)] { return control; };
    if (useLookup) lookup = dictionaryLookup(profile.Dictionary);
  }
  // 17. After pairs.
  const std::vector<Mapping> after = phasePairs(profile, "after");
  // 18. Output folder.
  const std::string dir = opts.OutputDir.empty() ? svc.Paths.OutputsDir : opts.OutputDir;
  {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The second test covers a path for which no error is reported although no folder is there.
    if (ec || !std::filesystem::is_directory(dir)) {
      return base::FailWrap("mkdir output",
                            base::Error(dir + ": " + (ec ? ec.message() : "not a directory")));
    }
  }
  // 19. The rewriter.
  std::unique_ptr<engine::DocumentRewriter> rewriter =
      svc.Rewriter ? svc.Rewriter(opts.FilePath) : nullptr;
  // The rewriter is null when the service has no factory or the factory returns none for this
  // file.
  if (!rewriter) return base::Fail("no rewriter for " + extensionOf(opts.FilePath));
  // 20. Image decisions.
  std::vector<ImageRedaction> decisions = mergeImageRedactions(detection.ImageRedactions);
  // This also runs when images were skipped. The seen set is empty then, so images without a
  // decision count as not seen.
  if (opts.AutoBlur && imageCount > 0) {
    decisions = mergeAutoBlur(std::move(decisions), opts.FilePath, seen);
  }
  std::optional<ImageSynthesis> imageSynth;
  if (svc.ImageDetail) imageSynth.emplace(svc, opts.FilePath, profile.Method);
  // 21. Name parts, document id.
  const std::string ext = extensionOf(name);
  // 22. Earlier values for a table's column executor.
  engine::DictLookup tabDict;
  // Unlike the synthetic lookup above, an enabled "before" dictionary is enough here even with
  // UseExisting off, so that the column executor can use its values for cells.
  const bool useTabDict = tab &&
                          (synthSettings.UseExisting ||
                           (profile.Dictionary.Enabled && profile.Dictionary.Timing == "before")) &&
                          !profile.Dictionary.Entries.empty();
  if (useTabDict) tabDict = dictionaryLookup(profile.Dictionary);
  // Built once everything it refers to is final. The stem is the display name without its
  // extension: "letter.pdf" less four characters gives "letter".
  Shared shared{.svc = svc,
                .ctx = ctx,
                .opts = opts,
                .stage = stage,
                .detection = detection,
                .text = text,
                .before = before,
                .after = after,
                .lookup = useLookup ? &lookup : nullptr,
                .tab = tab,
                .tabDict = useTabDict ? &tabDict : nullptr,
                .decisions = decisions,
                .imageSynth = imageSynth ? &*imageSynth : nullptr,
                .rewriter = *rewriter,
                .dir = dir,
                .stem = name.substr(0, name.size() - ext.size()),
                .ext = ext,
                .documentID = base::NewUUID(),
                .copies = copies};
  // 23. The copies.
  std::vector<Copy> done;
  int64_t rewriteMs = 0;
  // The copies run one after another, and the first error returns before any row is stored.
  for (int i = 1; i <= copies; ++i) {
    auto c = runCopy(shared, synth, i);
    if (!c) return base::Fail(c.error());
    rewriteMs += c->rewriteMs;
    done.push_back(std::move(*c));
  }
  // 24. Copy 1 gives the pairs, the hash and the stored name.
  const Copy& first = done.front();
  // The hash stays empty if the output cannot be read; that is logged and the row is stored all
  // the same.
  std::string hash;
  if (auto h = store::FileSHA256(first.written.OutputPath)) {
    hash = std::move(*h);
  } else {
    log::Warn("anonymize.output_hash_failed",
              {{"path", first.written.OutputPath}, {"err", h.error().message()}});
  }
  int64_t entityCount = 0;
  res.Mappings = finalPairs(first.pairs, entityCount);
  if (tab) {
    auto columns = engine::ColumnResultMappings(tab->Plan, first.cellPairs);
    // finalPairs puts the compiled pairs first and the kept ones after them, so the columns go in
    // between. With 5 compiled, 2 kept and 3 column mappings, the columns take positions 5 to 7
    // and the count becomes 8: the first entityCount entries remain the replaced ones.
    res.Mappings.insert(res.Mappings.begin() + entityCount, columns.begin(), columns.end());
    entityCount += static_cast<int64_t>(columns.size());
  }
  // 25. The document row.
  store::Document& doc = res.Entry;
  doc.ID = shared.documentID;
  doc.UserID = svc.UserID;
  doc.OrgID = svc.OrgID;
  doc.OriginalName = name;
  doc.OriginalPath = opts.FilePath;
  // This name leaves out what the naming style, number or copy index adds; the file itself is
  // found through OutputPath.
  doc.AnonymizedName = first.outStem + ext;
  doc.OriginalSizeBytes = inputSize;
  doc.OutputPath = first.written.OutputPath;
  doc.Mode = profile.Method;
  doc.EntityCount = entityCount;
  doc.ImageCount = imageCount;
  doc.Model = svc.ModelTag;
  doc.ProfileID = profile.ID;
  doc.ProfileName = profile.Name;
  doc.ProfileSnapshotJSON = profile.SnapshotJSON;
  doc.BatchCount = copies;
  if (copies >= 2) {
    for (const Copy& c : done) doc.BatchPaths.push_back(c.written.OutputPath);
  }
  // Measured before the store is called, so the report's TotalMs, taken later, also covers the
  // storing.
  doc.ElapsedMs = engine::msSince(start);
  doc.OutputSHA256 = hash;
  doc.CreatedAt = base::SystemClock().Now();
  if (tab) doc.ColumnPlanJSON = tab->Plan.JSON();
  // The shared decisions may be moved from only now, as the copies read them through a reference.
  res.ImageRedactions = first.decisions ? first.decisions.value() : std::move(decisions);
  res.Applied = first.written.Applied;
  res.Replaced = first.replaced;
  res.MetadataHits = first.written.MetadataHits;
  res.ImageHits = first.written.ImageHits;
  res.UnreadPictures = first.written.UnreadPictures;
  res.LeaksRemaining = first.written.LeaksRemaining;
  res.AnnotationAPs = first.written.AnnotationAPs;
  // 26. Persisting.
  stage("persisting", "");
  // The row goes first because the cell pairs and the report are stored under its ID; if it fails,
  // neither is written.
  if (auto stored = svc.Store->InsertDocument(ctx, doc); !stored) {
    return base::FailWrap("store doc", stored.error());
  }
  if (tab) engine::persistCellPairs(svc, ctx, doc.ID, first.cellPairs);
  // 27. Report.
  store::DocumentReport& r = res.Report;
  r.DocumentID = doc.ID;
  r.Provider = svc.ProviderName;
  r.ModelName = svc.ModelTag;
  r.ServerURL = svc.ServerURL;
  r.FinishReason = detection.Usage.finish_reason;
  r.PromptTokens = detection.Usage.prompt_tokens;
  r.CompletionTokens = detection.Usage.completion_tokens;
  r.TotalTokens = detection.Usage.total_tokens;
  r.ChunkCount = detection.ChunkCount <= 0 ? 1 : detection.ChunkCount;
  r.FileBytes = inputSize;
  r.TextBytes = static_cast<int64_t>(text.size());
  std::error_code ec;
  // The error_code form does not throw, and an unreadable size is reported as 0.
  const auto outSize = std::filesystem::file_size(doc.OutputPath, ec);
  r.OutputBytes = ec ? 0 : static_cast<int64_t>(outSize);
  r.RawOutputBytes = static_cast<int64_t>(detection.RawOutput.size());
  r.PromptBytes = static_cast<int64_t>(detection.SystemPrompt.size());
  // An estimate from bytes, each part divided by three and rounded up, plus a fixed 2048. A
  // 900-byte prompt and 100 bytes of detection text give 300 + 34 + 2048 = 2382.
  r.EstPromptTokens =
      (r.PromptBytes + 2) / 3 + (static_cast<int64_t>(detectionText.size()) + 2) / 3 + 2048;
  r.EstOutputTokens = (r.RawOutputBytes + 2) / 3;
  r.ExtractMs = extractMs;
  r.RewriteMs = rewriteMs;
  r.ModelMs = detection.ModelMs;
  r.ParseMs = detection.ParseMs;
  r.TotalMs = engine::msSince(start);
  r.StartedAt = formatReportTime(started);
  r.EndedAt = formatReportTime(base::SystemClock().Now());
  r.SystemPrompt = detection.SystemPrompt;
  r.RawOutput = detection.RawOutput;
  r.ExtractedText = text;
  r.LeaksRemaining = res.LeaksRemaining;
  // Storing reports is an optional interface of the store. Without it, or when the insert fails,
  // the report is still in the Result and the job succeeds.
  if (auto* reports = dynamic_cast<engine::DocumentReportSink*>(svc.Store.get())) {
    if (auto st2 = reports->InsertDocumentReport(ctx, r); !st2) {
      log::Warn("anonymize.report_write_failed", {{"doc", doc.ID}, {"err", st2.error().message()}});
    }
  }
  return res;
}

}  // namespace velisk::jobs
