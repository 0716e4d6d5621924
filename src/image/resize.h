// Resampling with a Catmull-Rom kernel (an interpolating cubic), for scaling
// pictures for vision models, replacement pictures and crops.
//
//   image::Image small = image::Resize(img, 896, 672);
//
// Every channel is filtered as stored, without gamma conversion; RGBA is
// filtered with alpha weighting, so transparent pixels lend no colour to
// their neighbours. Edges repeat the border pixels.
#pragma once

#include "image/image.h"

namespace velisk::image {

// The image scaled to width × height (the aspect ratio is not kept). A
// target side below 1, or an empty source, gives an empty image.
Image Resize(const Image& img, int width, int height);

}  // namespace velisk::image
