// Picture file formats, recognised from their first bytes.
//
//   image::Format f = image::FormatOf(bytes);   // kUnknown when none matches
//   std::string_view name = image::FormatName(f);  // "png", "jpeg", ...
#pragma once

#include <string_view>

namespace velisk::image {

enum class Format { kUnknown, kPNG, kJPEG, kGIF, kBMP, kTIFF, kWebP };

// The format whose signature the bytes start with: PNG "\x89PNG\r\n\x1a\n",
// JPEG FF D8 FF, GIF "GIF87a"/"GIF89a", BMP "BM", TIFF "II*\0"/"MM\0*",
// WebP "RIFF" .... "WEBP".
Format FormatOf(std::string_view bytes);

// Lower-case short name: "png", "jpeg", "gif", "bmp", "tiff", "webp", "unknown".
std::string_view FormatName(Format format);

}  // namespace velisk::image
