/*
 * Changes picture files by decoding them to upright RGBA, painting on the pixels and encoding the
 * result for the destination's extension. The rewriter applies image decisions joined with covers
 * over text read from the source; RegionsToImageFile paints rectangles given as fractions of the
 * picture. Both finish painting in memory before they write, so a failed decode or encode leaves
 * the destination's content as it was.
 */
#include "rewrite/image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/file.h"
#include "image/codec.h"
#include "image/paint.h"
#include "pdf/image_redact.h"
#include "rewrite/decisions.h"
#include "rewrite/label.h"
#include "rewrite/ocr_covers.h"
#include "rewrite/output.h"
#include "tabular/parse.h"

namespace velisk::rewrite {
namespace {

// The grey of a region style; compared exactly.
uint8_t styleGrey(std::string_view style) {
  if (style == "gray" || style == "grey") return 140;
  if (style == "label") return 26;
  if (style == "white") return 255;
  // An unknown or differently capitalised style still covers its region, in black.
  return 0;
}

base::Status writePicture(const image::Image& picture, const std::string& dest) {
  auto bytes = encodeImageFile(picture, dest);
  if (!bytes) return base::FailWrap("encode image", bytes.error());
  return writeOutputBytes(dest, "write", *bytes);
}

}  // namespace

bool isImageExtension(std::string_view ext) {
  return std::find(kImageExtensions.begin(), kImageExtensions.end(), ext) != kImageExtensions.end();
}

// Orientation is applied to the pixels here because the output carries no tag for it. Converting
// to RGBA gives the painting code one pixel layout.
base::Result<image::Image> decodeImageFile(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes) return base::Fail(bytes.error());
  auto d = image::Decode(*bytes);
  if (!d) return base::Fail(d.error());
  return image::Convert(image::Upright(d->image, d->orientation), image::Kind::kRGBA);
}

base::Result<std::string> encodeImageFile(const image::Image& picture, std::string_view dest) {
  const std::string ext = tabular::pathExt(dest);
  if (ext == ".jpg" || ext == ".jpeg") {
    return image::Encode(picture, image::Format::kJPEG, {.quality = 90});
  }
  if (ext == ".tif" || ext == ".tiff") return image::Encode(picture, image::Format::kTIFF);
  if (ext == ".bmp") return image::Encode(picture, image::Format::kBMP);
  if (ext == ".gif") return image::Encode(picture, image::Format::kGIF);
  return image::Encode(picture, image::Format::kPNG);
}

// An empty decision list does not mean a plain copy: covers over read text are still added.
base::Result<Result> imageRewriter::Rewrite(const std::string& source, const std::string& dest,
                                            const anonymize::Replacer& replacer) {
  return RewriteWithImages(source, dest, replacer, {});
}

base::Result<Result> imageRewriter::RewriteWithImages(
    const std::string& source, const std::string& dest, const anonymize::Replacer& replacer,
    const std::vector<anonymize::ImageRedaction>& decisions) {
  auto picture = decodeImageFile(source);
  if (!picture) return base::FailWrap("decode image", picture.error());
  Result res{.OutputPath = dest};
  for (const pdf::ImageRedaction& d :
       toPDFImageRedactions(withOCRCovers(source, replacer, decisions))) {
    // The id is tested first because ApplyDecision alters the picture. A decision that changes
    // nothing is not counted.
    if (d.ImageID != "image" || !pdf::ApplyDecision(*picture, d)) continue;
    // A cover with three regions adds 3 to Applied, while another decision with three regions adds
    // 1 to ImageHits.
    if (d.Reason == kCoverReason) {
      res.Applied += static_cast<int64_t>(d.Regions.size());
    } else {
      ++res.ImageHits;
    }
  }
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::path(dest).parent_path();
  // A bare file name has no parent folder to create.
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return base::Failf("mkdir {}: {}", folder.string(), ec.message());
  }
  if (auto st = writePicture(*picture, dest); !st) return base::Fail(st.error());
  return res;
}

image::Rect regionRect(const image::Image& picture, const RegionRedaction& r) {
  // std::clamp passes NaN through, and converting NaN to int is undefined, so it becomes 0 first.
  auto clamp = [](double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); };
  const double w = picture.width, h = picture.height;
  // Clamps the far edges after adding, so a region starting at -0.1 with width 0.3 ends at 0.2.
  double x0 = clamp(r.X), y0 = clamp(r.Y), x1 = clamp(r.X + r.W), y1 = clamp(r.Y + r.H);
  // Near edges round down and far edges up: at width 100, edges 0.101 and 0.301 give 10 and 31. An
  // edge exactly on a pixel boundary is not widened.
  int left = static_cast<int>(x0 * w), top = static_cast<int>(y0 * h);
  int right = static_cast<int>(x1 * w + 0.999), bottom = static_cast<int>(y1 * h + 0.999);
  // A negative width or height puts the far edge first; min and max turn the rectangle round.
  image::Rect rect{std::min(left, right), std::min(top, bottom), std::max(left, right),
                   std::max(top, bottom)};
  return rect.Intersect(picture.bounds());
}

base::Result<int64_t> RegionsToImageFile(const std::string& source, const std::string& dest,
                                         const std::vector<RegionRedaction>& regions) {
  auto picture = decodeImageFile(source);
  if (!picture) return base::Fail(picture.error());
  int64_t painted = 0;
  for (const RegionRedaction& r : regions) {
    image::Rect rect = regionRect(*picture, r);
    if (rect.Empty()) continue;
    const uint8_t grey = styleGrey(r.Style);
    image::Fill(*picture, rect, {grey, grey, grey, 255});
    // The label is blended onto the fill, so it must come second. A region too small for its label
    // is still painted and counted.
    if (r.Style == "label") {
      drawLabel(*picture, rect, r.Label.empty() ? "REDACTED" : r.Label, {255, 255, 255, 255});
    }
    ++painted;
  }
  if (auto st = writePicture(*picture, dest); !st) return base::Fail(st.error());
  return painted;
}

}  // namespace velisk::rewrite
