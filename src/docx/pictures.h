// The pictures a DOCX package really uses: listed for OCR or a vision
// model, and counted for progress.
//
//   auto pics = docx::Extract("in.docx", 0);     // stored bytes
//   auto small = docx::Extract("in.docx", 896);  // JPEGs, longer side <= 896
//   int n = docx::Count("in.docx");
//
// A used picture is a part under "word/" that a non-external image
// relationship targets, in a format Supported knows, and that is not only
// the companion of another picture (an SVG twin or an effect layer). Parts
// under "word/media/" that nothing uses are not listed. Pictures come in
// archive order. Their placement size is the largest drawing that shows
// them, else 0.75 pt per pixel. Reading keeps the zip reader's limits, and
// decoding the image decoders' pixel limits, so a bomb is refused rather
// than inflated; such a picture is listed as Unreadable (or left out when
// even its bytes cannot be read).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velisk::docx {

struct Image {
  std::string ID;                    // part name, e.g. "word/media/image1.png"
  int Width = 0, Height = 0;         // from the header; 0 when unreadable
  double WidthPt = 0, HeightPt = 0;  // placement size in points
  std::string Data;                  // stored bytes, or the reduced JPEG
  std::string MIMEType;              // of Data
  bool Unreadable = false;           // does not decode (or reduce)
};

// Fails only when the file is no zip archive: "open docx: ...".
base::Result<std::vector<Image>> Extract(const std::string& path, int longestEdge);
// The number of pictures Extract would list; 0 when the file cannot be opened.
int Count(const std::string& path);
// The part's extension is a picture format handled here (.jpg, .jpeg, .png,
// .gif, .bmp, .tif, .tiff, .webp, any letter case).
bool Supported(std::string_view part);

}  // namespace velisk::docx
