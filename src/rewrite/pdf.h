// The PDF writer's place in the dispatch: ForFile gives newPDFRewriter()
// for ".pdf", which hands the file to RewritePDF (rewrite/pdf/writer.h), the
// in-place glyph-level writer with its check and heal pass. The image
// decisions reach it through toPDFImageRedactions.
#pragma once

#include <memory>

#include "rewrite/rewriter.h"

namespace velisk::rewrite {

// A Rewriter that is also an ImageAwareRewriter.
std::unique_ptr<Rewriter> newPDFRewriter();

}  // namespace velisk::rewrite
