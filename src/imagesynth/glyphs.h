// Drawing text into pictures with FreeType and the DejaVu fonts of the
// system: the numbered labels of line boxes, and (for stand-in models and
// test pictures) printed text.
//
//   auto font = imagesynth::Font::Open(imagesynth::FontPath("DejaVuSans.ttf"));
//   if (!font) return base::FailWrap("font", font.error());
//   int w = (*font)->Draw(picture, "Jane Doe", 40, 120, 24, {0, 0, 0});
//
// Glyph coverage is blended over the picture with the colour; pixels outside
// the picture (or the clip rectangle) are never touched. A Font may be used
// from several threads: one lock guards its face.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "image/image.h"

namespace velisk::imagesynth {

// The file name inside the font folder found at build time.
std::string FontPath(std::string_view file);

class Font {
 public:
  // "font <path>: <FreeType error>" when the file cannot be read as a font.
  static base::Result<std::shared_ptr<Font>> Open(const std::string& path);
  ~Font();

  // Draws text (UTF-8) with the pen starting at x on the baseline y, the em
  // px pixels tall, clipped to clip (the whole picture when empty). Returns
  // the pen's advance in pixels.
  int Draw(image::Image& img, std::string_view text, int x, int y, int px, image::Color color,
           image::Rect clip = {}) const;
  // The advance of text at px without drawing it.
  int Width(std::string_view text, int px) const;

  struct Face;

 private:
  explicit Font(std::unique_ptr<Face> face);
  int Render(image::Image* img, std::string_view text, int x, int y, int px, image::Color color,
             image::Rect clip) const;
  std::unique_ptr<Face> face_;
  mutable std::mutex mu_;
};

// DejaVu Sans Mono Bold, opened once; null (and logged once) when missing.
const Font* LabelFont();

// Writes the decimal digits of text in a fixed-width cell font: advance 7,
// each glyph inside a 6 × 13 cell reaching 11 pixels above the baseline y and
// 2 below, the pen starting at x.
void DrawFixed(image::Image& img, std::string_view text, int x, int y, image::Color color);

}  // namespace velisk::imagesynth
