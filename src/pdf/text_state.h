// The graphics and text state that positions glyphs: matrices, text
// parameters, the font, the fill colour and the q/Q save stack, with the
// operators that change it. The page text walk and the image placement walk
// both run content streams on it.
//
//   textState st;                       // reset() state
//   st.applyOp("cm", operands, fonts);  // operands: tokens since the last operator
//   auto [x, y] = st.textPos();
//
// Operators with the wrong number of operands are ignored, and an operand of
// the wrong kind reads as 0.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/font.h"
#include "pdf/tokenizer.h"

namespace velisk::pdf {

// [a b 0; c d 0; e f 1] in the row-vector convention: (x, y) maps to
// (a x + c y + e, b x + d y + f). mul(m, n) applies m first.
struct mat3 {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static mat3 translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  std::pair<double, double> apply(double x, double y) const {
    return {a * x + c * y + e, b * x + d * y + f};
  }
  bool operator==(const mat3&) const = default;
};
mat3 mul(const mat3& m, const mat3& n);

// The first six operands read with parseFloat as a, b, c, d, e, f.
mat3 matrixFromArgs(const std::vector<const token*>& operands);

// Saved states kept by q; deeper saves are counted, not stored.
inline constexpr size_t kMaxSaveDepth = 4096;

struct textState {
  mat3 ctm, tm, tlm;
  double tfs = 1;  // text font size
  double tc = 0;   // character spacing
  double tw = 0;   // word spacing
  double th = 1;   // horizontal scaling as a factor
  double tl = 0;   // leading
  double trise = 0;
  const fontInfo* font = nullptr;  // absent when none was set or the name was unknown
  std::string fontName;            // the Tf name when the font can carry overlay text
  std::string fontRes;             // the Tf name, always
  bool bold = false, italic = false;
  double fill[3] = {0, 0, 0};    // non-stroking colour as RGB, 0 to 1
  std::vector<textState> stack;  // saved by q (each entry without its own stack)
  // q operators beyond kMaxSaveDepth saved nothing; as many Q restore nothing.
  int unsaved = 0;

  // Identity matrices, tfs 1, th 1, everything else 0, black, no font.
  void reset();
  // Applies one operator (BT Tf Td TD T* Tm cm Tc Tw Ts TL Tz g rg k sc scn q Q);
  // any other operator changes nothing. fonts resolves Tf names.
  void applyOp(std::string_view op, const std::vector<const token*>& operands,
               const fontMap& fonts);
  // [tfs*th 0; 0 tfs; 0 trise] x tm x ctm.
  mat3 textRenderingMatrix() const;
  // Length of the rendering matrix's (c, d), or tfs when that is not positive.
  double effectiveFontSize() const;
  // tm = T(tx, 0) x tm; returns the page-space displacement of the origin.
  std::pair<double, double> advance(double tx);
  // The rendering matrix's (e, f).
  std::pair<double, double> textPos() const;
};

}  // namespace velisk::pdf
