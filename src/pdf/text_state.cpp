/*
 * Keeps the graphics and text state that content stream operators change, and derives glyph
 * positions and sizes from it. Operators update the matrices, font, spacing and fill colour, while
 * the rendering matrix is computed afresh from them on each request. Showing a glyph moves only
 * the text matrix; the line matrix keeps the start of the line for the next line move. Operators
 * with the wrong number of operands are mostly ignored, and q and Q save and restore the whole
 * state.
 */
#include "pdf/text_state.h"

#include <algorithm>
#include <cmath>

namespace velisk::pdf {
namespace {

double clampFloat(double v) { return std::clamp(v, 0.0, 1.0); }

// Does not check i: callers test the operand count first.
double num(const std::vector<const token*>& operands, size_t i) {
  return parseFloat(operands[i]->val);
}

// Starts from the line matrix, not the text matrix, so glyphs already shown on the line do not
// shift the next one.
void nextLine(textState& s) {
  s.tlm = mul(mat3::translate(0, -s.tl), s.tlm);
  s.tm = s.tlm;
}

void moveText(textState& s, double tx, double ty) {
  s.tlm = mul(mat3::translate(tx, ty), s.tlm);
  s.tm = s.tlm;
}

}  // namespace

// Points are row vectors, so the product applies m first and then n. This is why new translations
// and cm matrices go on the left.
mat3 mul(const mat3& m, const mat3& n) {
  return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
          m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

// Missing operands count as 0 and those past the sixth are ignored.
mat3 matrixFromArgs(const std::vector<const token*>& operands) {
  double v[6] = {0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < 6 && i < operands.size(); ++i) v[i] = num(operands, i);
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

void textState::reset() { *this = textState(); }

mat3 textState::textRenderingMatrix() const {
  // Scales by the font size, horizontally also by th, and lifts by the rise before the text and
  // page matrices apply.
  mat3 params{tfs * th, 0, 0, tfs, 0, trise};
  return mul(mul(params, tm), ctm);
}

double textState::effectiveFontSize() const {
  mat3 trm = textRenderingMatrix();
  double len = std::hypot(trm.c, trm.d);
  return len > 0 ? len : tfs;
}

// tx is in text space, with font size and scaling already included; the result is the same move in
// page space.
std::pair<double, double> textState::advance(double tx) {
  auto [x0, y0] = textPos();
  tm = mul(mat3::translate(tx, 0), tm);
  auto [x1, y1] = textPos();
  return {x1 - x0, y1 - y0};
}

std::pair<double, double> textState::textPos() const {
  mat3 trm = textRenderingMatrix();
  return {trm.e, trm.f};
}

void textState::applyOp(std::string_view op, const std::vector<const token*>& operands,
                        const fontMap& fonts) {
  const size_t n = operands.size();
  if (op == "BT") {
    tm = tlm = mat3{};
  } else if (op == "Tf") {
    if (n != 2 || operands[0]->kind != tokenKind::name) return;
    auto it = fonts.find(operands[0]->val);
    // An unknown font clears the pointer, but its name is still kept in fontRes.
    font = it == fonts.end() ? nullptr : it->second.get();
    fontRes = operands[0]->val;
    tfs = num(operands, 1);
    if (tfs == 0) tfs = 1;
    bold = font != nullptr && font->bold;
    italic = font != nullptr && font->italic;
    fontName = usableForOverlay(font) ? fontRes : "";
  } else if (op == "Td") {
    if (n == 2) moveText(*this, num(operands, 0), num(operands, 1));
  } else if (op == "TD") {
    if (n != 2) return;
    // TD also sets the leading: "0 -14 TD" makes tl 14, so a later T* moves down another 14.
    tl = -num(operands, 1);
    moveText(*this, num(operands, 0), num(operands, 1));
  } else if (op == "T*") {
    nextLine(*this);
  } else if (op == "Tm") {
    if (n == 6) tm = tlm = matrixFromArgs(operands);
  } else if (op == "cm") {
    if (n == 6) ctm = mul(matrixFromArgs(operands), ctm);
  } else if (op == "Tc" || op == "Tw" || op == "Ts" || op == "TL") {
    if (n != 1) return;
    double v = num(operands, 0);
    (op == "Tc" ? tc : op == "Tw" ? tw : op == "Ts" ? trise : tl) = v;
  } else if (op == "Tz") {
    if (n != 1) return;
    // The operand is a percentage: 50 gives 0.5.
    th = num(operands, 0) / 100;
    if (th == 0) th = 1;
  } else if (op == "g") {
    if (n != 1) return;
    double v = clampFloat(num(operands, 0));
    fill[0] = fill[1] = fill[2] = v;
  } else if (op == "rg") {
    if (n != 3) return;
    for (int i = 0; i < 3; ++i) fill[i] = clampFloat(num(operands, i));
  } else if (op == "k") {
    if (n != 4) return;
    double c = clampFloat(num(operands, 0)), m = clampFloat(num(operands, 1));
    double y = clampFloat(num(operands, 2)), k = clampFloat(num(operands, 3));
    // Black is added to each ink before inverting: c 0.2 with k 0.3 gives red 0.5, and sums above
    // 1 give 0.
    fill[0] = 1 - clampFloat(c + k);
    fill[1] = 1 - clampFloat(m + k);
    fill[2] = 1 - clampFloat(y + k);
  } else if (op == "sc" || op == "scn") {
    std::vector<double> v = numericArgs(operands);
    // Longer lists use their last three numbers; none or two leave the fill as it was.
    if (v.size() >= 3) {
      for (int i = 0; i < 3; ++i) fill[i] = clampFloat(v[v.size() - 3 + i]);
    } else if (v.size() == 1) {
      fill[0] = fill[1] = fill[2] = clampFloat(v[0]);
    }
  } else if (op == "q") {
    if (stack.size() >= kMaxSaveDepth) {
      // Counting the saves past the limit lets the same number of Q operators be skipped, so the
      // outer pairs still match.
      ++unsaved;
      return;
    }
    // The saved copy leaves out the stack itself, which Q puts back.
    std::vector<textState> saved = std::move(stack);
    textState copy = *this;
    stack = std::move(saved);
    stack.push_back(std::move(copy));
  } else if (op == "Q") {
    if (unsaved > 0) {
      --unsaved;
      return;
    }
    if (stack.empty()) return;
    textState top = std::move(stack.back());
    stack.pop_back();
    // The remaining stack moves into the restored state first, because the assignment to *this
    // replaces the stack too.
    top.stack = std::move(stack);
    *this = std::move(top);
  }
}

}  // namespace velisk::pdf
