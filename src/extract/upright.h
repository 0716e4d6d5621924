// Reading a picture that may lie on its side, such as a page scanned
// sideways and shown upright only by the page's rotation.
//
//   auto lines = extract::ReadUpright(picture);   // boxes on picture as stored
//   if (!lines) log(lines.error());               // the OCR service's error
//
// When most of the lines OCR finds stand taller than they are wide, the
// picture is read again turned a quarter clockwise and a quarter
// anticlockwise, and the reading with the most recognised characters
// (weighted by confidence) is kept; its boxes and polygons are mapped back
// onto the picture as it is stored, so that covers land on the stored
// pixels. An upright picture is read once.
#pragma once

#include <vector>

#include "base/error.h"
#include "image/image.h"
#include "ocr/ocr.h"

namespace velisk::extract {

base::Result<std::vector<ocr::Result>> ReadUpright(const image::Image& picture);

// Maps a point of the picture turned by an EXIF orientation (6: a quarter
// clockwise, 8: a quarter anticlockwise) back onto the W × H picture.
ocr::Point unturn(ocr::Point p, int orientation, int w, int h);

}  // namespace velisk::extract
