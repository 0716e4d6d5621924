// Unread ink: whether an OCRed picture looks like a sheet of paper, and the
// marks on it that OCR did not read (signatures, stamps, handwriting).
//
//   auto [paper, boxes] = extract::UnreadInk(picture, lines);
//
// The picture is judged on a grid of at most about 1000 cells along its
// longer side: the most frequent cell colour (16 levels per channel) is the
// paper when it covers at least half the cells and is light (luminance at
// least 140). Cells far from the paper's luminance are ink; long runs along
// rows and columns (rules, frames) and the surroundings of the OCR lines
// are cleared; the rest is dilated by 4 cells, grouped, and groups at least
// 12 × 12 cells with at least 60 ink cells become boxes in picture pixels,
// merged when less than 24 cells apart. Alpha is ignored. Nothing fails.
#pragma once

#include <utility>
#include <vector>

#include "image/image.h"
#include "ocr/ocr.h"

namespace velisk::extract {

std::pair<bool, std::vector<ocr::BBox>> UnreadInk(const image::Image& picture,
                                                  const std::vector<ocr::Result>& lines);

// The mask grown by radius cells in every direction (a square), in two
// passes: along the rows, then down the columns.
std::vector<bool> dilate(const std::vector<bool>& mask, int columns, int rows, int radius);

// Boxes merged while any two lie within gap of each other on both axes.
std::vector<ocr::BBox> joinBoxes(std::vector<ocr::BBox> boxes, float gap);

}  // namespace velisk::extract
