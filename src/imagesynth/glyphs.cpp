/*
 * Renders UTF-8 text with FreeType and blends each glyph's coverage over the picture. Drawing and
 * measuring share Render, where a null picture means measure only, so both move the pen alike.
 * Render changes the state of the face, hence the lock around the whole run. LabelFont keeps one
 * font for the process, and DrawFixed sets single characters with it in a fixed grid.
 */
#include "imagesynth/glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "base/log.h"
#include "base/utf8.h"

namespace velisk::imagesynth {

struct Font::Face {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ~Face() {
    // FT_Done_FreeType also destroys the faces still open in its library, so the face has to go
    // first. Either pointer can be null when Open stopped halfway.
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

std::string FontPath(std::string_view file) {
  return std::string(VELISK_FONT_DIR) + "/" + std::string(file);
}

base::Result<std::shared_ptr<Font>> Font::Open(const std::string& path) {
  auto f = std::make_unique<Face>();
  if (FT_Error e = FT_Init_FreeType(&f->lib)) {
    return base::Failf("font {}: FreeType error {}", path, e);
  }
  if (FT_Error e = FT_New_Face(f->lib, path.c_str(), 0, &f->face)) {
    const char* why = FT_Error_String(e);
    return base::Failf("font {}: {}", path, why ? why : "cannot open");
  }
  return std::shared_ptr<Font>(new Font(std::move(f)));
}

Font::Font(std::unique_ptr<Face> face) : face_(std::move(face)) {}
Font::~Font() = default;

int Font::Draw(image::Image& img, std::string_view text, int x, int y, int px, image::Color color,
               image::Rect clip) const {
  return Render(&img, text, x, y, px, color,
                clip.Empty() ? img.bounds() : clip.Intersect(img.bounds()));
}

int Font::Width(std::string_view text, int px) const {
  return Render(nullptr, text, 0, 0, px, {}, {});
}

int Font::Render(image::Image* img, std::string_view text, int x, int y, int px, image::Color color,
                 image::Rect clip) const {
  // The pixel size and the glyph slot live in the face and are overwritten along the way, so the
  // lock is held until the last glyph is blended.
  std::lock_guard lock(mu_);
  FT_Face face = face_->face;
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(px, 1)))) return 0;
  const bool kerning = FT_HAS_KERNING(face);
  FT_UInt previous = 0;
  // The pen counts in 26.6 fixed point, 64 units to a pixel: x = 40 starts at 2560.
  int64_t pen = int64_t(x) << 6;
  for (size_t i = 0; i < text.size();) {
    const base::utf8::Rune r = base::utf8::Decode(text, i);
    i += r.len;
    const FT_UInt index = FT_Get_Char_Index(face, r.cp);
    if (kerning && previous && index) {
      FT_Vector k;
      if (!FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &k)) pen += k.x;
    }
    previous = index;
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER)) continue;
    const FT_GlyphSlot g = face->glyph;
    if (img) {
      const int gx = static_cast<int>(pen >> 6) + g->bitmap_left;
      const int gy = y - g->bitmap_top;
      const int ch = img->channels();
      for (unsigned row = 0; row < g->bitmap.rows; ++row) {
        const int py = gy + static_cast<int>(row);
        if (py < clip.y0 || py >= clip.y1) continue;
        const unsigned char* src = g->bitmap.buffer + row * g->bitmap.pitch;
        for (unsigned col = 0; col < g->bitmap.width; ++col) {
          const int px_ = gx + static_cast<int>(col);
          if (px_ < clip.x0 || px_ >= clip.x1 || src[col] == 0) continue;
          const int a = src[col];
          uint8_t* p = img->Pixel(px_, py);
          if (ch == 1) {
            const int v = image::Luma(color.r, color.g, color.b);
            // Coverage a weighs old against new: 200 under black at a = 128 becomes 200 * 127 /
            // 255 = 99.
            p[0] = static_cast<uint8_t>((p[0] * (255 - a) + v * a) / 255);
            continue;
          }
          const uint8_t c[3] = {color.r, color.g, color.b};
          for (int k = 0; k < 3; ++k)
            p[k] = static_cast<uint8_t>((p[k] * (255 - a) + c[k] * a) / 255);
        }
      }
    }
    pen += g->advance.x;
  }
  return static_cast<int>((pen >> 6) - x);
}

const Font* LabelFont() {
  // The static runs the lambda once, so a failed open is kept as null and not tried again.
  static const std::shared_ptr<Font> font = [] {
    auto f = Font::Open(FontPath("DejaVuSansMono-Bold.ttf"));
    if (!f) {
      base::log::Warn("glyphs.label_font_missing", {{"err", f.error().message()}});
      return std::shared_ptr<Font>();
    }
    return *f;
  }();
  return font.get();
}

void DrawFixed(image::Image& img, std::string_view text, int x, int y, image::Color color) {
  const Font* font = LabelFont();
  if (!font) return;
  for (size_t i = 0; i < text.size(); ++i) {
    // With x = 2 and y = 12 the second character gets columns 9 to 14 and rows 1 to 13. Text is
    // cut byte by byte, which suits single-byte characters such as digits.
    const image::Rect cell{x + 7 * static_cast<int>(i), y - 11, x + 7 * static_cast<int>(i) + 6,
                           y + 2};
    // The glyph is centred in its cell; a bold 11-pixel em fills it.
    const int w = font->Width(text.substr(i, 1), 11);
    font->Draw(img, text.substr(i, 1), cell.x0 + (6 - w) / 2, y, 11, color, cell);
  }
}

}  // namespace velisk::imagesynth
