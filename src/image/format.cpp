/*
 * Identifies a picture's format by comparing its first bytes with a table of fixed prefixes, then
 * with WebP's split signature, and maps formats to their short names.
 */
#include "image/format.h"

namespace velisk::image {
namespace {

struct Signature {
  Format format;
  std::string_view prefix;
};

// Explicit lengths keep the zero bytes inside the TIFF prefixes; a plain literal would end at the
// first one.
constexpr Signature kSignatures[] = {
    {Format::kPNG, std::string_view("\x89PNG\r\n\x1a\n", 8)},
    {Format::kJPEG, std::string_view("\xff\xd8\xff", 3)},
    {Format::kGIF, "GIF87a"},
    {Format::kGIF, "GIF89a"},
    {Format::kBMP, "BM"},
    {Format::kTIFF, std::string_view("II*\0", 4)},
    {Format::kTIFF, std::string_view("MM\0*", 4)},
};

}  // namespace

Format FormatOf(std::string_view bytes) {
  for (const Signature& s : kSignatures) {
    if (bytes.starts_with(s.prefix)) return s.format;
  }
  // The size test comes first because substr throws when it starts past the end; bytes 4 to 7 hold
  // the RIFF size and vary.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
    return Format::kWebP;
  }
  return Format::kUnknown;
}

std::string_view FormatName(Format format) {
  switch (format) {
    case Format::kPNG:
      return "png";
    case Format::kJPEG:
      return "jpeg";
    case Format::kGIF:
      return "gif";
    case Format::kBMP:
      return "bmp";
    case Format::kTIFF:
      return "tiff";
    case Format::kWebP:
      return "webp";
    case Format::kUnknown:
      break;
  }
  return "unknown";
}

}  // namespace velisk::image
