// The image writer and the painter of the editor's regions on image files.
//
//   imageRewriter w;
//   auto res = w.RewriteWithImages("scan.jpg", "out/scan.jpg", replacer, decisions);
//   auto n = RegionsToImageFile("out/scan.jpg", "out/scan.jpg", regions);  // in place
//
// The writer decodes the picture (turned upright by its orientation tag),
// adds covers over text read in it (withOCRCovers), applies every decision
// whose image id is exactly "image" (cover, blur or replace) and encodes the
// picture again by the destination's extension (encodeImageFile). Applied
// counts the cover regions painted over read text; ImageHits the other
// decisions that changed the picture. Only pixels reach the output: no
// orientation tag, colour profile, text chunk, EXIF block or further frame
// of an animation (an animated GIF or WebP keeps its first frame). The
// destination's folder is created when missing.
//
// Decoding is held to image::Limits (100 M pixels; a small file declaring a
// huge size is refused before any pixel memory is taken). CMYK and YCCK
// JPEGs are read as RGB, 16-bit PNGs at 8 bits.
//
// Errors: "decode image: ...", "encode image: ...", "write ...: ...".
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"
#include "rewrite/rewriter.h"

namespace velisk::rewrite {

class imageRewriter : public Rewriter, public ImageAwareRewriter {
 public:
  base::Result<Result> Rewrite(const std::string& source, const std::string& dest,
                               const anonymize::Replacer& replacer) override;
  base::Result<Result> RewriteWithImages(
      const std::string& source, const std::string& dest, const anonymize::Replacer& replacer,
      const std::vector<anonymize::ImageRedaction>& decisions) override;
};

// The extensions of picture files, lower case with the dot.
inline constexpr std::array<std::string_view, 8> kImageExtensions = {
    ".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".tif", ".tiff"};
bool isImageExtension(std::string_view ext);

// The picture of a file as 8-bit RGBA, upright by its EXIF orientation.
base::Result<image::Image> decodeImageFile(const std::string& path);

// The picture encoded for the destination's extension: ".jpg"/".jpeg" JPEG
// at quality 90, ".tif"/".tiff" TIFF (deflate, no predictor), ".bmp" BMP,
// ".gif" GIF, anything else (".png", ".webp", none) PNG.
base::Result<std::string> encodeImageFile(const image::Image& picture, std::string_view dest);

// Paints the regions onto the picture of source and writes it to dest (the
// same path paints in place; the file is replaced only by a complete one).
// Each region's edges are clamped to 0..1 and widened to whole pixels (a
// partly covered pixel is painted); an empty region is skipped. Styles:
// "gray"/"grey" grey 140, "white" 255, "label" 26 with its label (or
// "REDACTED") in white, anything else black. Returns the regions painted.
// The destination's folder must exist.
base::Result<int64_t> RegionsToImageFile(const std::string& source, const std::string& dest,
                                         const std::vector<RegionRedaction>& regions);

// The pixel rectangle of a region (see RegionsToImageFile), clipped to the picture.
image::Rect regionRect(const image::Image& picture, const RegionRedaction& region);

}  // namespace velisk::rewrite
