// Two encoders of pictures: the JPEG a vision model receives (the picture
// shrunk to a longest edge), and a complete one-page PDF showing one picture.
//
//   auto jpeg = ReduceForVision(picture, 896, 82);  // Result<std::string>
//   WriteImagePage([&](std::string_view pdf) { return sink(pdf); }, picture);
//
// Errors: "empty image bounds" for a picture without pixels, and the JPEG
// encoder's errors.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "image/image.h"

namespace velisk::pdf {

// The picture as JPEG at quality (82 when quality <= 0), scaled with a
// Catmull-Rom kernel so that its longer edge is maxEdge when it is longer
// (maxEdge <= 0: never scaled). New sides are rounded, at least 1.
base::Result<std::string> ReduceForVision(const image::Image& picture, int maxEdge, int quality);

// Writes, in one call of write, a PDF 1.4 file of five objects (catalog,
// pages, page, content, the picture as a quality-92 JPEG) whose page is the
// picture at 0.75 points per pixel. Nothing is written when encoding fails.
base::Status WriteImagePage(const std::function<base::Status(std::string_view)>& write,
                            const image::Image& picture);

}  // namespace velisk::pdf
