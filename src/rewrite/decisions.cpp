/*
 * Converts image decisions from the engine's types to those of the PDF code, filtering by action
 * on the way. Actions are compared in lower case, so "Blur" and "BLUR" both pass as "blur", and
 * input order is kept.
 */
#include "rewrite/decisions.h"

namespace velisk::rewrite {
namespace {

std::vector<pdf::ImageRegion> rects(const std::vector<anonymize::ImageRegion>& in) {
  std::vector<pdf::ImageRegion> out;
  out.reserve(in.size());
  for (const anonymize::ImageRegion& r : in) out.push_back({r.X, r.Y, r.W, r.H});
  return out;
}

}  // namespace

// Changes only the bytes A to Z, independent of locale; bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string lowerAction(std::string_view action) {
  std::string out(action);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<pdf::ImageRedaction> toPDFImageRedactions(
    const std::vector<anonymize::ImageRedaction>& decisions) {
  std::vector<pdf::ImageRedaction> out;
  for (const anonymize::ImageRedaction& d : decisions) {
    std::string action = lowerAction(d.Action);
    // "none" is kept as a decision in its own right; only unknown or empty actions are dropped.
    if (action != "blur" && action != "cover" && action != "replace" && action != "none") continue;
    out.push_back({.ImageID = d.ImageID,
                   .Action = std::move(action),
                   .Regions = rects(d.Regions),
                   .Keep = rects(d.Keep),
                   .Reason = d.Reason,
                   .Always = d.Always,
                   .Data = d.Data});
  }
  return out;
}

}  // namespace velisk::rewrite
