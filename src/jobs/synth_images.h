// The job's image step when the engine asks for image detail: the image
// synthesiser over the document's unreduced pictures, with the engine's
// image-edit model and chat call behind its seams. Text regions are
// redrawn with their replacement values in a synthetic job whose engine
// has an image editor; otherwise they are covered, faces blurred, and the
// result leak-checked by the vision model.
//
//   decisions = synthesizeImages(svc, ctx, "scan.png", mode, decisions, replacer, stage);
//
// A run that writes several copies makes one ImageSynthesis and applies it
// per copy, so its budgets and caches (pictures, located lines) hold for
// the whole run:
//
//   ImageSynthesis synth(svc, "scan.png", mode);
//   copyDecisions = synth.apply(ctx, decisions, copyReplacer, stage);
//
// Without image detail synthesizeImages gives the decisions back as given.
// Nothing here fails the job; a cancelled context is left for the job to
// notice.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "anonymize/replacer.h"
#include "base/context.h"
#include "engine/images.h"
#include "engine/service.h"

namespace velisk::jobs {

class ImageSynthesis {
 public:
  // mode is the job's method; redrawing needs "synthetic" and an editor.
  ImageSynthesis(const engine::Service& svc, const std::string& filePath, const std::string& mode);
  ~ImageSynthesis();
  ImageSynthesis(ImageSynthesis&&) noexcept;
  ImageSynthesis& operator=(ImageSynthesis&&) noexcept;

  std::vector<engine::ImageRedaction> apply(const base::Context& ctx,
                                            const std::vector<engine::ImageRedaction>& decisions,
                                            const anonymize::Replacer& replacer,
                                            const engine::StageSink& stage);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::vector<engine::ImageRedaction> synthesizeImages(
    const engine::Service& svc, const base::Context& ctx, const std::string& filePath,
    const std::string& mode, std::vector<engine::ImageRedaction> decisions,
    const anonymize::Replacer& replacer, const engine::StageSink& stage);

}  // namespace velisk::jobs
