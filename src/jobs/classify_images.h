// Image-only model calls for the batches of a document's images that do
// not travel with its text: one call per batch, the decisions of every
// parsed reply kept, and the images of those batches counted as seen.
//
//   auto out = classifyImageBatches(*svc, ctx, {batches.begin() + 1, batches.end()},
//                                   stage, "scan.pdf");
//   // out.Decisions, out.Seen, out.FailedBatches
//
// A failed call or an unparsable reply is logged and gives nothing; the job
// goes on. Batch k of the list is reported as batch k + 2 of n + 1, since
// the text's own call carries batch 1.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/context.h"
#include "engine/images.h"
#include "engine/run_records.h"
#include "engine/service.h"

namespace velisk::jobs {

struct ClassifiedImages {
  std::vector<engine::ImageRedaction> Decisions{};  // batch order, reply order
  std::set<std::string> Seen{};
  int FailedBatches = 0;  // calls that failed or replies that did not parse
};

ClassifiedImages classifyImageBatches(const engine::Service& svc, const base::Context& ctx,
                                      const std::vector<std::vector<engine::ImageInput>>& batches,
                                      const engine::StageSink& stage, const std::string& path);

// The system message of an image-only call.
std::string imageOnlySystemPrompt(bool imageDetail);

}  // namespace velisk::jobs
