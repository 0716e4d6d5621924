// De-anonymisation of files: an anonymised file turned back into one with
// the original values, written through the format writers with a restoring
// replacer and recorded as a document of mode "deanonymize".
//
//   DeanonymizeOptions o{.FilePath = "out/a1b2__letter.docx", .RestoredBase = "letter.docx",
//                        .Pairs = stored_pairs, .Generator = "deanonymize:" + doc_id};
//   auto res = DeanonymizeExact(ctx, service, o);     // needs no model
//   // res->Entry (the stored row), res->Mappings (fake → original), res->Applied
//   auto fuzzy = DeanonymizeWithDictionary(ctx, service, dict_options);  // asks the model
//
// The exact road restores every recorded fake; the dictionary road restores
// the dictionary's fakes found verbatim, plus the values the model tags
// whose folded form (normalizeForMatch) equals a folded fake. The restored
// copy is named "<first 8 of a new UUID>__<restored base>" in OutputDir (or
// the engine's outputs folder); only the last path element of the restored
// base is used, sanitised, so the copy never leaves that folder. A failure
// leaves no document row; when the row cannot be stored the written copy
// stays. The caller stores the result's pairs as the new document's pairs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "anonymize/mapping.h"
#include "base/context.h"
#include "base/error.h"
#include "engine/run_records.h"
#include "engine/service.h"
#include "store/document.h"

namespace velisk::restore {

struct DeanonymizeOptions {
  std::string FilePath{};     // the anonymised file
  std::string DisplayName{};  // empty: the base name of FilePath
  // The restored copy's name before its prefix; empty: the display name
  // with "-deanonymized" before its extension.
  std::string RestoredBase{};
  std::vector<anonymize::Mapping> Pairs{};  // as recorded: Original real, Replacement fake
  std::string ProfileID{};
  std::string ProfileName{};
  std::string OutputDir{};  // empty: the engine's outputs folder
  // Provenance of every restoring pair; empty: "deanonymize" (exact) or
  // "deanonymize:dictionary" (dictionary).
  std::string Generator{};
  engine::TokenSink TokenSink{};  // dictionary road only; may be empty
  engine::StageSink StageSink{};
  engine::StatsSink StatsSink{};  // dictionary road only
};

struct Result {
  store::Document Entry{};                     // the stored row
  std::vector<anonymize::Mapping> Mappings{};  // the restoring replacer's pairs
  int64_t Applied = 0;
  int64_t MetadataHits = 0;
};

base::Result<Result> DeanonymizeExact(const base::Context& ctx, const engine::Service& svc,
                                      const DeanonymizeOptions& options);
// Fails with "llama: this engine has no model client" on an engine without
// a chat client.
base::Result<Result> DeanonymizeWithDictionary(const base::Context& ctx, const engine::Service& svc,
                                               const DeanonymizeOptions& options);

// The restored copy's base name: RestoredBase, else the display name (or
// the file's base name) with "-deanonymized" before its extension; only
// the last path element, sanitised ("document" when nothing is left). A
// name holding a NUL byte fails.
base::Result<std::string> restoredBaseName(const DeanonymizeOptions& options);

}  // namespace velisk::restore
