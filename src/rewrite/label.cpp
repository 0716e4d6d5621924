/*
 * Draws one line of text onto a picture with FreeType. fitWith tries sizes from large to small,
 * measuring each with Face::Walk; drawLabel then walks the text again on the same Face, which
 * still holds the size that fitted, and blends in each glyph. Positions stay in 1/64 pixel until a
 * glyph is placed, so rounding does not add up along the line. If the face cannot be loaded,
 * nothing is drawn and no error is raised.
 */
#include "rewrite/label.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/utf8.h"

namespace velisk::rewrite {

// The face's bytes, compiled in (label_font_embed.cpp).
std::string_view labelFontData();

namespace {

// One FreeType library and face, for one label.
class Face {
 public:
  Face() {
    if (FT_Init_FreeType(&lib_) != 0) return;
    // FreeType does not copy a memory face's bytes, so they must stay valid until FT_Done_Face.
    std::string_view data = labelFontData();
    if (FT_New_Memory_Face(lib_, reinterpret_cast<const FT_Byte*>(data.data()),
                           static_cast<FT_Long>(data.size()), 0, &face_) != 0) {
      face_ = nullptr;
    }
  }
  // The face goes before the library that owns it.
  ~Face() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (lib_ != nullptr) FT_Done_FreeType(lib_);
  }
  // A copy would release the same handles twice.
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  bool ok() const { return face_ != nullptr; }
  FT_Face get() const { return face_; }

  // At 72 dpi a point equals a pixel, so size64 is in 1/64 pixel.
  bool SetSize(int64_t size64) { return FT_Set_Char_Size(face_, 0, size64, 72, 72) == 0; }

  // Calls glyph(index, pen64) for each character, with kerning; returns the advance.
  template <class F>
  int64_t Walk(std::string_view text, F&& glyph) {
    int64_t pen = 0;
    FT_UInt prev = 0;
    for (size_t i = 0; i < text.size();) {
      base::utf8::Rune r = base::utf8::Decode(text, i);
      i += r.len;
      FT_UInt index = FT_Get_Char_Index(face_, r.cp);
      // Index 0 means no glyph for the character, and such a neighbour gets no kerning.
      if (prev != 0 && index != 0 && FT_HAS_KERNING(face_)) {
        FT_Vector k;
        if (FT_Get_Kerning(face_, prev, index, FT_KERNING_DEFAULT, &k) == 0) pen += k.x;
      }
      if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0) continue;
      // The callback must use the glyph now, as the next load overwrites the face's single slot.
      glyph(index, pen);
      pen += face_->glyph->advance.x;
      prev = index;
    }
    return pen;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

std::optional<fittedFace> fitWith(Face& face, std::string_view text, double max_width,
                                  double max_height) {
  if (!face.ok() || max_width < 4 || max_height < 4) return std::nullopt;
  // A rectangle of 100 by 30 gives a width limit of 90 and sizes 21, 17.85, 15.17 and so on.
  for (double size = max_height; size >= 4; size *= 0.85) {
    const int64_t size64 = static_cast<int64_t>(size * 64);
    if (!face.SetSize(size64)) return std::nullopt;
    const int64_t advance = face.Walk(text, [](FT_UInt, int64_t) {});
    if ((advance + 32) / 64 <= static_cast<int64_t>(max_width)) {
      // FreeType reports the descender as negative below the baseline, hence the sign change.
      const FT_Size_Metrics& m = face.get()->size->metrics;
      return fittedFace{size64, advance, m.ascender, -m.descender};
    }
  }
  return std::nullopt;
}

// Adding 127 rounds to nearest: 255 over 26 at coverage 128 gives 141. Coverage 0 keeps dst and
// 255 yields src exactly.
uint8_t blend(uint8_t dst, uint8_t src, unsigned coverage) {
  return static_cast<uint8_t>((src * coverage + dst * (255 - coverage) + 127) / 255);
}

}  // namespace

std::optional<fittedFace> fitFace(std::string_view text, double max_width, double max_height) {
  Face face;
  return fitWith(face, text, max_width, max_height);
}

void drawLabel(image::Image& picture, image::Rect rect, std::string_view text, image::Color color) {
  Face face;
  auto fit = fitWith(face, text, 0.9 * rect.Width(), 0.7 * rect.Height());
  if (!fit) return;
  const int64_t left64 = rect.x0 * 64 + (rect.Width() * 64 - fit->advance64) / 2;
  // The baseline that centres the box: with height 30, ascent 18 and descent 4 it lies 22 down,
  // leaving 4 above and 4 below.
  const int64_t base64 = rect.y0 * 64 + (rect.Height() * 64 + fit->ascent64 - fit->descent64) / 2;
  // Keeps glyph pixels inside both the region and the picture, so Pixel is not asked for a point
  // outside.
  const image::Rect clip = rect.Intersect(picture.bounds());
  const int channels = picture.channels();
  const uint8_t grey = image::Luma(color.r, color.g, color.b);
  face.Walk(text, [&](FT_UInt, int64_t pen64) {
    FT_GlyphSlot g = face.get()->glyph;
    if (FT_Render_Glyph(g, FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& bm = g->bitmap;
    const int gx = static_cast<int>((left64 + pen64 + 32) >> 6) + g->bitmap_left;
    // bitmap_top counts upwards from the baseline while picture rows count downwards.
    const int gy = static_cast<int>((base64 + 32) >> 6) - g->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
      const int y = gy + static_cast<int>(row);
      if (y < clip.y0 || y >= clip.y1) continue;
      for (unsigned col = 0; col < bm.width; ++col) {
        const int x = gx + static_cast<int>(col);
        if (x < clip.x0 || x >= clip.x1) continue;
        // Steps by pitch, not width, since bitmap rows can be padded.
        const unsigned coverage = bm.buffer[row * bm.pitch + col];
        if (coverage == 0) continue;
        uint8_t* p = picture.Pixel(x, y);
        if (channels == 1) {
          p[0] = blend(p[0], grey, coverage);
          continue;
        }
        p[0] = blend(p[0], color.r, coverage);
        p[1] = blend(p[1], color.g, coverage);
        p[2] = blend(p[2], color.b, coverage);
        if (channels == 4) p[3] = blend(p[3], color.a, coverage);
      }
    }
  });
}

}  // namespace velisk::rewrite
