/*
 * Connects the image synthesiser to the engine's services. Small adapters pass its edit requests
 * to the service's image editor and its vision questions to the chat call, and a loader supplies
 * the document's pictures. ImageSynthesis keeps adapters and synthesiser together, so repeated
 * apply calls work on the same synthesiser. The adapters hold references, so the Service and its
 * image editor must outlive it.
 */
#include "jobs/synth_images.h"

#include <map>
#include <optional>
#include <string_view>

#include "engine/mode.h"
#include "imagesynth/synth.h"
#include "jobs/document_images.h"

namespace velisk::jobs {

namespace {

class ServiceEditor : public imagesynth::ImageEditor {
 public:
  explicit ServiceEditor(engine::ImageEditor& editor) : editor_(editor) {}
  base::Result<std::string> EditImage(const base::Context& ctx,
                                      const std::optional<std::string>& image,
                                      const std::string& prompt, int width, int height) override {
    // An absent image stays absent instead of turning into an empty string. The view borrows the
    // caller's bytes and is good only for this call.
    std::optional<std::string_view> bytes;
    if (image) bytes = *image;
    return editor_.EditImage(ctx, bytes, prompt, width, height);
  }

 private:
  engine::ImageEditor& editor_;
};

// Vision questions go through the engine's own chat call, streamed.
class ServiceVision : public imagesynth::VisionModel {
 public:
  explicit ServiceVision(const engine::Service& svc) : svc_(svc) {}
  base::Result<std::string> Chat(const base::Context& ctx, chat::ChatRequest req,
                                 const chat::DeltaFunc& on_token) override {
    // Lets on_token be empty. It is captured by reference, so the sink must not be used once Chat
    // has returned.
    const engine::TokenSink sink = [&on_token](std::string_view piece) {
      if (on_token) on_token(piece);
    };
    chat::ChatResult r = svc_.doChat(ctx, sink, std::move(req));
    // doChat reports a failure inside its result; here it becomes a failed Result, and any content
    // that came with it is dropped.
    if (r.error) return base::Fail(*r.error);
    return std::move(r.content);
  }

 private:
  const engine::Service& svc_;
};

// Keyed by occurrence id; emplace keeps the first picture if an id comes twice.
base::Result<std::map<std::string, std::string>> unreducedPictures(const std::string& path) {
  auto images = DocumentImages(path, 0);
  if (!images) return base::Fail(images.error());
  std::map<std::string, std::string> out;
  for (pdf::ExtractedImage& im : *images) out.emplace(im.Occurrence.ID, std::move(im.Data));
  return out;
}

}  // namespace

// Member order matters: synth is built with pointers to editor and vision, so both must be
// constructed before it and destroyed after it. The pointers aim into this object, so it must stay
// at one address; moving an ImageSynthesis moves only the unique_ptr.
struct ImageSynthesis::Impl {
  Impl(const engine::Service& svc, const std::string& filePath, const std::string& mode)
      : editor(svc.ImageEditor ? std::optional<ServiceEditor>(std::in_place, *svc.ImageEditor)
                               : std::nullopt),
        vision(svc),
        synth(imagesynth::Engine{.editor = editor ? &*editor : nullptr,
                                 .vision = &vision,
                                 .max_tokens = svc.MaxTokens,
                                 .pictures = unreducedPictures},
              filePath, mode == engine::kSynthetic && editor.has_value()) {}
  std::optional<ServiceEditor> editor;
  ServiceVision vision;
  imagesynth::ImageSynth synth;
};

ImageSynthesis::ImageSynthesis(const engine::Service& svc, const std::string& filePath,
                               const std::string& mode)
    : impl_(std::make_unique<Impl>(svc, filePath, mode)) {}
// Defined where Impl is complete, since unique_ptr cannot delete a type that the header only
// declares.
ImageSynthesis::~ImageSynthesis() = default;
ImageSynthesis::ImageSynthesis(ImageSynthesis&&) noexcept = default;
ImageSynthesis& ImageSynthesis::operator=(ImageSynthesis&&) noexcept = default;

std::vector<engine::ImageRedaction> ImageSynthesis::apply(
    const base::Context& ctx, const std::vector<engine::ImageRedaction>& decisions,
    const anonymize::Replacer& replacer, const engine::StageSink& stage) {
  // Needs a live impl_, so a moved-from ImageSynthesis must not be applied. The wrapper allows an
  // empty stage sink.
  return impl_->synth.apply(ctx, decisions, &replacer,
                            [&stage](const std::string& s, const std::string& detail) {
                              if (stage) stage(s, detail);
                            });
}

std::vector<engine::ImageRedaction> synthesizeImages(
    const engine::Service& svc, const base::Context& ctx, const std::string& filePath,
    const std::string& mode, std::vector<engine::ImageRedaction> decisions,
    const anonymize::Replacer& replacer, const engine::StageSink& stage) {
  if (!svc.ImageDetail || decisions.empty()) return decisions;
  return ImageSynthesis(svc, filePath, mode).apply(ctx, decisions, replacer, stage);
}

}  // namespace velisk::jobs
