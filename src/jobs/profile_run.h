// The profile run: the whole-document job under a user's profile. Before
// rules and a before dictionary change the text detection sees; after rules
// and an after dictionary override what detection found; the method's
// settings (redaction fills, placeholder formats, a separate method for
// amounts, the synthetic seed and controls, a user script) turn the
// detection into the profile's replacements; the synthetic method can write
// several copies, each with its own seed. A table (CSV, TSV, XLSX, SQL dump)
// goes column by column under the profile's seed (copy i: seed + i - 1),
// locale, placeholder format and redaction fill; only its loose cells and
// free text are detected. With image detail, one image synthesiser serves
// the run and redraws the pictures for each copy with that copy's values.
//
//   ProfileRunOptions o{.FilePath = "in/offer.docx", .Profile = profile, .OutputDir = "out",
//                       .OutputCount = 3};
//   auto res = AnonymizeWithOptions(svc, ctx, o);
//   // res->Entry.BatchPaths: out/offer__….-1.docx, -2, -3; res->Mappings: copy 1's pairs
//
// Pairs from rules have the type "REPLACEMENT" and the generator
// "profile:<timing>:<rule id>"; dictionary pairs "DICTIONARY" and
// "dictionary:<timing>:<dictionary id>".
//
// Errors (the first ends the run): "unsupported profile method %q",
// ErrNoStore (before any work), the input check's errors
// (extract/input_check.h: "stat input: …", a folder, pipe or device, a file
// not of its extension's format), "extract: …", "no text extracted from
// NAME", the image refusal, "llama: …", "synthetic generator: …", "mkdir
// output: …", "no rewriter for .EXT", "js transform: …", the context's error
// when it ended before a rewrite, "rewrite copy N: …", "store doc: …". When a
// later copy fails, the earlier copies stay and no document row is written.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "anonymize/js_transform.h"
#include "anonymize/mapping.h"
#include "base/context.h"
#include "base/error.h"
#include "engine/profile_config.h"
#include "engine/service.h"
#include "jobs/job.h"
#include "synthetic/control.h"

namespace velisk::jobs {

struct ProfileRunOptions {
  std::string FilePath{};
  std::string DisplayName{};  // empty: the base name of FilePath
  engine::ProfileConfig Profile{};
  std::string OutputDir{};  // empty: the engine's outputs folder
  bool SkipImages = false;
  bool AutoBlur = false;
  engine::TokenSink TokenSink{};
  engine::StageSink StageSink{};
  engine::StatsSink StatsSink{};
  int OutputCount = 1;        // copies; honoured for "synthetic" from 2 on
  std::string NamingStyle{};  // "number", "date" or "hash"
  int64_t NamingNumber = 0;   // the counter for "number"
  std::chrono::milliseconds JSTimeLimit = anonymize::kJSTransformTimeLimit;  // the js method's
};

base::Result<Result> AnonymizeWithOptions(const engine::Service& svc, const base::Context& ctx,
                                          const ProfileRunOptions& opts);

// The synthetic controls of the profile (the locale as its canonical option id).
synthetic::Control SyntheticControl(const engine::SyntheticSettings& s);
// The control locale, with "mixed" as empty: the hint for detection.
std::string localeHint(const engine::SyntheticSettings& s);

// One pair for each enabled rule whose timing is exactly timing, in order.
std::vector<anonymize::Mapping> filterPhaseReplacements(
    const std::vector<engine::PhaseMapping>& rules, std::string_view timing);
// One pair per entry when the dictionary is enabled; its timing is not read.
std::vector<anonymize::Mapping> dictionaryToMappings(const engine::DictionaryConfig& d);
// The mappings whose typographically folded original is not that of an
// after pair, then the after pairs.
std::vector<anonymize::Mapping> mergeAfterReplacements(
    const std::vector<anonymize::Mapping>& mappings, const std::vector<anonymize::Mapping>& after);

}  // namespace velisk::jobs
