/*
 * Scales a picture to a given size in one call to stb_image_resize, whose implementation is
 * compiled into this file with internal linkage.
 */
#include "image/resize.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace velisk::image {

Image Resize(const Image& img, int width, int height) {
  // The empty result keeps the source's kind.
  if (img.empty() || width < 1 || height < 1) return Image::New(0, 0, img.kind);
  if (width == img.width && height == img.height) return img;
  Image out = Image::New(width, height, img.kind);
  const int c = img.channels();
  // Channel 3 is named as alpha for RGBA alone. The linear colour space setting means that stored
  // values are averaged without a gamma step.
  stbir_resize_uint8_generic(
      img.pix.data(), img.width, img.height, img.stride, out.pix.data(), width, height, out.stride,
      c, img.kind == Kind::kRGBA ? 3 : STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
      STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
  return out;
}

}  // namespace velisk::image
