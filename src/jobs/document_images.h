// A document's images in one form whatever the format, as the vision road
// needs them: counted, listed, turned into model inputs, batched; the
// decisions merged per image; unseen images blurred on request.
//
//   int n = CountImages("scan.pdf");
//   auto inputs = extractImageInputs("scan.pdf", 896);          // tiny ones skipped
//   auto batches = batchImageInputs(inputs, 200000, 6);        // the first goes with the text
//   auto merged = mergeImageRedactions(decisions);             // one decision per image id
//   merged = mergeAutoBlur(std::move(merged), "scan.pdf", seen);
//
// Image ids: a PDF placement id, a DOCX part name, "image" for a picture
// file. Nothing here fails a job: a file whose images cannot be listed has
// no inputs and nothing to blur; only DocumentImages passes errors on.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/images.h"
#include "pdf/images.h"

namespace velisk::jobs {

// Images under this many pixels of area are not sent to a model.
inline constexpr int64_t kMinImageArea = 1024;
// A placement at least this large (points squared) never counts as seen by
// the model: a page-sized scan or photo.
inline constexpr double kSeenAreaLimit = 200396.0;
inline constexpr int kImagesPerBatch = 6;

// .pdf: the PDF reader's images at 896 (0 when that fails); .docx: its
// picture count; a picture file: 1; anything else 0.
int CountImages(const std::string& path);

// The images with their bytes, reduced to a longest edge: a PDF's
// placements; a DOCX's pictures (part name as id, page 0, page rectangle
// 0, 0 and the size in points); a picture file as the one image "image"
// (upright, JPEG of quality 82); nothing for other files.
base::Result<std::vector<pdf::ExtractedImage>> DocumentImages(const std::string& path, int maxEdge);

// The images as vision inputs with data URLs, in listing order; images
// without bytes or type dropped, images under kMinImageArea pixels skipped.
std::vector<engine::ImageInput> extractImageInputs(const std::string& path, int maxEdge);

// Consecutive batches: a new one starts when the data URLs would pass
// maxBytes (when above 0) or the batch holds maxPerBatch (when above 0)
// images; an image larger than the budget travels alone.
std::vector<std::vector<engine::ImageInput>> batchImageInputs(
    const std::vector<engine::ImageInput>& inputs, int64_t maxBytes, int maxPerBatch);

// Whether a sent image counts as seen: its placement area is below
// kSeenAreaLimit (picture files, area 0, always are).
bool seenByModel(const engine::ImageInput& input);

// One decision per image id, at its first decision's place: regions of
// later decisions appended ("cover" wins), a later whole-image decision
// replacing one with regions, a described whole-image decision replacing
// an undescribed one.
std::vector<engine::ImageRedaction> mergeImageRedactions(
    const std::vector<engine::ImageRedaction>& decisions);

// The decisions plus a "blur" ("auto-blur") for every image of the file
// that has none and was not seen; OCR'd paper pages get their ink marks
// blurred with their text lines kept, or nothing without ink marks.
std::vector<engine::ImageRedaction> mergeAutoBlur(std::vector<engine::ImageRedaction> decisions,
                                                  const std::string& path,
                                                  const std::set<std::string>& seen);

// The model refused images: the text holds "image input is not supported",
// "mmproj", "multi-modal" or "multimodal" (exact case).
bool isImageUnsupportedErr(const base::Error& err);

// The lower-cased extension after the last "." of the last path element,
// dot included; empty without one.
std::string lowerExtension(std::string_view path);

}  // namespace velisk::jobs
