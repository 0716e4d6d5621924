// The engine's image decisions in the form the picture painters take.
//
//   std::vector<pdf::ImageRedaction> d = toPDFImageRedactions(job.ImageRedactions);
//
// In input order: the id, reason, always flag and replacement bytes are
// copied; the action is lower-cased, and a decision whose action is then
// none of "blur", "cover", "replace" and "none" is dropped; regions and keep
// areas keep their x, y, w and h (their text and type, and the description,
// are not carried).
#pragma once

#include <vector>

#include "anonymize/image_redaction.h"
#include "pdf/image_redact.h"

namespace velisk::rewrite {

std::vector<pdf::ImageRedaction> toPDFImageRedactions(
    const std::vector<anonymize::ImageRedaction>& decisions);

// The action lower-cased (ASCII).
std::string lowerAction(std::string_view action);

}  // namespace velisk::rewrite
