// The PDF writer's place in the dispatch: ForFile gives newPDFRewriter()
// for ".pdf". The in-place glyph-level writer with its check and heal pass
// is its own piece of work and replaces pdf.cpp; until it is there, a PDF
// is never written as plain bytes: the writer fails with
// "rewrite pdf: no PDF writer in this build" and writes nothing.
#pragma once

#include <memory>

#include "rewrite/rewriter.h"

namespace velisk::rewrite {

// A Rewriter that is also an ImageAwareRewriter.
std::unique_ptr<Rewriter> newPDFRewriter();

}  // namespace velisk::rewrite
