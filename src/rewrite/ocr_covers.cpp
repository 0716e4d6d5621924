/*
 * Adds cover decisions for text and unread pictures that a picture reader reports to the image
 * decisions a job already has. withOCRCovers runs the installed or built-in reader over the
 * source, adjusts the given decisions, covers unread pictures whole and then asks
 * anonymize::OCRCovers for the regions of each picture that was read. The reader is the only
 * shared state and sits behind a mutex. unreadPictures recognises the whole covers by their reason
 * text, so it has to be given the list that withOCRCovers returned.
 */
#include "rewrite/ocr_covers.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "anonymize/ocr_covers.h"
#include "base/log.h"
#include "ocr/engine.h"
#include "rewrite/decisions.h"
#include "rewrite/image.h"
#include "tabular/parse.h"

namespace velisk::rewrite {
namespace {

std::mutex g_reader_mu;  // guards g_reader
PictureReader g_reader;

// Returns a copy, so the reading itself runs after the mutex is released and a SetPictureReader
// call in between cannot replace the function while it is in use.
PictureReader currentReader() {
  std::lock_guard<std::mutex> lock(g_reader_mu);
  return g_reader ? g_reader : PictureReader(readImageFileText);
}

// The action must already have passed through lowerAction, since the comparison is case-sensitive.
bool decidedWhole(const anonymize::ImageRedaction& d, std::string_view action) {
  return d.Regions.empty() && d.Keep.empty() &&
         (action == "blur" || action == "cover" || action == "replace");
}

}  // namespace

void SetPictureReader(PictureReader reader) {
  std::lock_guard<std::mutex> lock(g_reader_mu);
  g_reader = std::move(reader);
}

pictureScan readImageFileText(const std::string& path) {
  // Another kind of document, or OCR being unavailable, gives an empty scan without an error, so
  // the caller logs nothing.
  if (!isImageExtension(tabular::pathExt(path)) || !ocr::Available()) return {};
  auto picture = decodeImageFile(path);
  if (!picture) return {{}, picture.error()};
  auto lines = ocr::Read(*picture);
  if (!lines) return {{}, lines.error()};
  if ((*lines)->empty()) return {};
  return {{{.ID = "image", .Width = picture->width, .Height = picture->height, .Lines = **lines}},
          std::nullopt};
}

std::vector<anonymize::ImageRedaction> withOCRCovers(
    const std::string& source, const anonymize::Replacer& replacer,
    std::vector<anonymize::ImageRedaction> decisions) {
  if (replacer.Restoring()) return decisions;
  const bool pairs = !replacer.Pairs().empty();

  pictureScan scan = currentReader()(source);
  if (scan.error) {
    base::log::Warn("rewrite: reading the images' text failed",
                    {{"file", source}, {"err", scan.error->message()}});
  }
  std::set<std::string, std::less<>> seen, kept_by_none, whole;
  for (const pictureText& p : scan.pictures) {
    // A decision may name a picture by its own id or by that of a placement, so both count as
    // seen.
    seen.insert(p.ID);
    seen.insert(p.Placements.begin(), p.Placements.end());
  }
  for (anonymize::ImageRedaction& d : decisions) {
    const std::string action = lowerAction(d.Action);
    if (action == "none") kept_by_none.insert(d.ImageID);
    if (!d.Keep.empty() && !seen.contains(d.ImageID)) {
      d.Regions.clear();
      d.Keep.clear();
    }
    // Tested after the keep areas were dropped: a "blur" with one keep area, on a picture absent
    // from the scan, has both lists empty by now and counts as whole.
    if (decidedWhole(d, action)) whole.insert(d.ImageID);
  }
  for (const std::string& id : scan.unread) {
    if (whole.contains(id) && !kept_by_none.contains(id)) continue;
    decisions.push_back(
        {.ImageID = id, .Action = "cover", .Reason = std::string(kUnreadReason), .Always = true});
  }
  if (!pairs) return decisions;

  for (const pictureText& p : scan.pictures) {
    const std::vector<std::string> ids =
        p.Placements.empty() ? std::vector<std::string>{p.ID} : p.Placements;
    const bool any_whole = std::any_of(ids.begin(), ids.end(),
                                       [&](const std::string& id) { return whole.contains(id); });
    const bool any_none = std::any_of(
        ids.begin(), ids.end(), [&](const std::string& id) { return kept_by_none.contains(id); });
    if (any_whole && !any_none) continue;
    auto covers = anonymize::OCRCovers(p.Lines, &replacer, p.Width, p.Height);
    // A failure here costs this one picture its covers; the loop goes on with the others.
    if (!covers) {
      base::log::Warn("rewrite: reading the images' text failed",
                      {{"file", source}, {"err", covers.error().message()}});
      continue;
    }
    if (covers->empty()) continue;
    // The regions are computed once and repeated for each id, so a picture with three placements
    // gets three decisions.
    for (const std::string& id : ids) {
      decisions.push_back({.ImageID = id,
                           .Action = "cover",
                           .Regions = *covers,
                           .Reason = std::string(kCoverReason),
                           .Always = true});
    }
  }
  return decisions;
}

int64_t unreadPictures(const std::vector<anonymize::ImageRedaction>& decisions) {
  // A set, because one id may carry several such decisions and must count once.
  std::set<std::string, std::less<>> ids;
  for (const anonymize::ImageRedaction& d : decisions) {
    if (d.Reason == kUnreadReason) ids.insert(d.ImageID);
  }
  return static_cast<int64_t>(ids.size());
}

}  // namespace velisk::rewrite
