// Painting inside rectangles of a picture: covering with a flat colour and
// blurring, for image decisions and text covers.
//
//   image::Fill(img, rect, image::kCoverColor);  // opaque light grey
//   image::Blur(img, rect);                      // radius from the rect's size
//
// Rectangles are clipped to the picture; pixels outside them are never read
// or written. Every channel (alpha included) is treated as stored.
#pragma once

#include "image/image.h"

namespace velisk::image {

// Opaque light grey (230, 230, 230), the colour of covers.
inline constexpr Color kCoverColor{230, 230, 230, 255};

// Replaces the pixels of rect with colour (its luma on grey pictures, its
// alpha on RGBA).
void Fill(Image& img, Rect rect, Color color);

// The blur radius for a rectangle: min(width, height) / 5 held to 12..80.
int BlurRadius(Rect rect);

// One box-blur round over rect: a horizontal then a vertical pass, each the
// mean (rounded down) of the 2 × radius + 1 pixels centred on each pixel,
// where positions beyond the rectangle take its nearest edge pixel. The cost
// per pixel does not depend on the radius. Radii above 128 act as 128.
void BoxBlur(Image& img, Rect rect, int radius);

// Three rounds of BoxBlur with BlurRadius(rect): close to a Gaussian blur.
// An empty rectangle changes nothing.
void Blur(Image& img, Rect rect);

}  // namespace velisk::image
