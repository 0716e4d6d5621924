#include "rewrite/adapter.h"

namespace velisk::rewrite {
namespace {

base::Result<anonymize::DocumentRewriteResult> carried(base::Result<Result> r) {
  if (!r) return base::Fail(r.error());
  return toDocumentResult(*r);
}

}  // namespace

// Designated initialisers must follow the order in which the target's fields are declared. The
// values from r.Verification are flattened into the result.
anonymize::DocumentRewriteResult toDocumentResult(const Result& r) {
  return {.OutputPath = r.OutputPath,
          .Applied = r.Applied,
          .MetadataHits = r.MetadataHits,
          .ImageHits = r.ImageHits,
          .UnreadPictures = r.UnreadPictures,
          .LeaksRemaining = r.Verification.Leaks,
          .LeaksHealed = r.Verification.Healed,
          .FallbackRan = r.Verification.FallbackRan,
          .Collisions = r.Verification.Collisions,
          .AnnotationAPs = r.Verification.AnnotAPs};
}

base::Result<anonymize::DocumentRewriteResult> AnonymizeAdapter::Rewrite(
    const std::string& input, const std::string& output, const anonymize::Replacer& replacer) {
  return carried(Inner->Rewrite(input, output, replacer));
}

base::Result<anonymize::DocumentRewriteResult> AnonymizeAdapter::RewriteWithImages(
    const std::string& input, const std::string& output, const anonymize::Replacer& replacer,
    const std::vector<anonymize::ImageRedaction>& decisions) {
  // The cast gives null when the inner writer does not handle images, and the plain rewrite takes
  // over.
  if (auto* w = dynamic_cast<ImageAwareRewriter*>(Inner.get())) {
    return carried(w->RewriteWithImages(input, output, replacer, decisions));
  }
  return Rewrite(input, output, replacer);
}

base::Result<anonymize::DocumentRewriteResult> AnonymizeAdapter::RewriteColumnar(
    const std::string& input, const std::string& output, const tabular::Plan* plan,
    tabular::CellExecutor& executor, const anonymize::Replacer& replacer) {
  if (auto* w = dynamic_cast<ColumnarRewriter*>(Inner.get())) {
    return carried(w->RewriteColumnar(input, output, plan, executor, replacer));
  }
  return Rewrite(input, output, replacer);
}

anonymize::RewriterFactory Factory() {
  // Each call makes a new adapter that owns its writer, so nothing is shared between files.
  return [](const std::string& input) -> std::unique_ptr<anonymize::DocumentRewriter> {
    return std::make_unique<AnonymizeAdapter>(ForFile(input));
  };
}

}  // namespace velisk::rewrite
