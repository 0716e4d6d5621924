/*
 * Decides which hits on a page need an opaque rectangle, finds its colour and writes the PDF
 * operators that paint it. collectBackgroundFills replays the page's content streams with a small
 * graphics state and lists the filled rectangles, from which bgColorFor picks a colour.
 * writeCovers combines that with the cull statuses and the replacement texts. The list has to stay
 * in paint order, because a later fill hides an earlier one. The page box helpers supply the
 * corners that overlayContext::pageEnd measures against.
 */
#include "rewrite/pdf/fills.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "base/utf8.h"
#include "pdf/page_text.h"
#include "pdf/stream.h"
#include "pdf/tokenizer.h"

namespace velisk::rewrite {
namespace {

struct blockChar {
  char32_t c;
  double level;
};
constexpr blockChar kBlockChars[] = {
    {0x2588, 0}, {0x25A0, 0}, {0x25AA, 0},    {0x25AC, 0},   {0x25CF, 0},
    {0x25FC, 0}, {0x25FE, 0}, {0x2593, 0.25}, {0x2592, 0.5}, {0x2591, 0.75},
};

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The fill scan's state: the transformation and the fill colour.
struct gstate {
  pdf::mat3 ctm;
  // Black is PDF's initial fill colour, so it holds for rectangles filled before any colour
  // operator.
  std::array<double, 3> fill{0, 0, 0};
};

// Saved states beyond this are counted, not kept (as in the text walk).
constexpr size_t kMaxSaves = pdf::kMaxSaveDepth;

}  // namespace

cullStatus overlayContext::cullStatusFor(size_t hit) const {
  if (culled == nullptr) return cullStatus::none;
  auto it = culled->find(hit);
  return it != culled->end() ? it->second : cullStatus::none;
}

std::optional<double> overlayContext::pageEnd(double dx, double dy) const {
  if (crop == std::array<double, 4>{}) return std::nullopt;
  if (dx == 1 && dy == 0) {
    if (crop[2] > 0) return crop[2];
    return std::nullopt;
  }
  // For other directions the far edge is the largest projection of the four corners onto (dx, dy):
  // a box from (0, 0) to (600, 800) gives 800 for text running straight up.
  double best = -std::numeric_limits<double>::infinity();
  for (double x : {crop[0], crop[2]}) {
    for (double y : {crop[1], crop[3]}) best = std::max(best, x * dx + y * dy);
  }
  return best;
}

// All four corners are needed because a rotation or a flip can make any of them the extreme one. A
// 10 by 20 rectangle at the origin, turned a quarter anticlockwise, gets the box (-20, 0) to (0,
// 10).
std::array<double, 4> transformRect(double x, double y, double w, double h, const pdf::mat3& m) {
  double minX = std::numeric_limits<double>::infinity(), minY = minX;
  double maxX = -minX, maxY = -minX;
  for (auto [px, py] :
       {std::pair{x, y}, std::pair{x + w, y}, std::pair{x, y + h}, std::pair{x + w, y + h}}) {
    auto [tx, ty] = m.apply(px, py);
    minX = std::min(minX, tx);
    minY = std::min(minY, ty);
    maxX = std::max(maxX, tx);
    maxY = std::max(maxY, ty);
  }
  return {minX, minY, maxX, maxY};
}

std::vector<bgFill> collectBackgroundFills(QPDFObjectHandle page) {
  std::vector<bgFill> out;
  // The state and its stack live outside the stream loop because a page's content streams act as
  // one sequence: a matrix or colour set in one still holds in the next.
  gstate st;
  std::vector<gstate> stack;
  size_t unsaved = 0;
  for (const pdf::contentStream& cs : pdf::pageContentStreams(page)) {
    std::vector<std::array<double, 4>> pending;
    std::vector<const pdf::token*> operands;
    const std::vector<pdf::token> tokens = pdf::tokenize(cs.data);
    for (const pdf::token& t : tokens) {
      if (t.kind != pdf::tokenKind::op) {
        operands.push_back(&t);
        continue;
      }
      const std::string& op = t.val;
      const std::vector<double> v = pdf::numericArgs(operands);
      // Arguments are indexed from the end, so surplus leading numbers do no harm, and an operator
      // with too few is ignored.
      const size_t n = v.size();
      operands.clear();
      if (op == "q") {
        if (stack.size() < kMaxSaves) {
          stack.push_back(st);
        } else {
          ++unsaved;
        }
      } else if (op == "Q") {
        // Saves past the limit are undone first. After two uncounted-for-room q operators, the
        // next two Q only lower the count and the third restores a kept state.
        if (unsaved > 0) {
          --unsaved;
        } else if (!stack.empty()) {
          st = stack.back();
          stack.pop_back();
        }
      } else if (op == "cm") {
        if (n >= 6) {
          pdf::mat3 m{v[n - 6], v[n - 5], v[n - 4], v[n - 3], v[n - 2], v[n - 1]};
          // The new matrix applies before the one in force, which is the order cm defines.
          st.ctm = pdf::mul(m, st.ctm);
        }
      } else if (op == "re") {
        if (n >= 4)
          pending.push_back(transformRect(v[n - 4], v[n - 3], v[n - 2], v[n - 1], st.ctm));
      } else if (op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" ||
                 op == "b*") {
        // The corners were fixed by the matrix at "re", but the colour is the one in force now,
        // when the path is painted.
        for (const auto& r : pending) out.push_back({r[0], r[1], r[2], r[3], st.fill});
        pending.clear();
      } else if (op == "n" || op == "S" || op == "s") {
        // These operators end the path without filling it, so its rectangles must not be picked up
        // by a later fill.
        pending.clear();
      } else if (op == "g") {
        if (n >= 1) st.fill.fill(clamp01(v[n - 1]));
      } else if (op == "rg") {
        if (n >= 3) st.fill = {clamp01(v[n - 3]), clamp01(v[n - 2]), clamp01(v[n - 1])};
      } else if (op == "k") {
        if (n >= 4) {
          const double c = v[n - 4], m = v[n - 3], y = v[n - 2], k = v[n - 1];
          // Black is added to each ink before inverting: 0 0 0 0.2 k gives 0.8 for all three
          // components, a light grey.
          st.fill = {1 - clamp01(c + k), 1 - clamp01(m + k), 1 - clamp01(y + k)};
        }
      } else if (op == "sc" || op == "scn") {
        if (n >= 3) {
          st.fill = {clamp01(v[n - 3]), clamp01(v[n - 2]), clamp01(v[n - 1])};
        } else if (n == 1) {
          st.fill.fill(clamp01(v[0]));
        }
      }
    }
  }
  return out;
}

std::optional<pageBox> pageCropBox(QPDF& doc, int page) {
  try {
    auto dict = pdf::pageDictionary(doc, page);
    if (!dict || !dict->isDictionary()) return std::nullopt;
    QPDFPageObjectHelper helper(*dict);
    for (const char* key : {"/CropBox", "/MediaBox"}) {
      QPDFObjectHandle box = helper.getAttribute(key, false);
      // A crop box that is missing or not a rectangle falls through to the media box.
      if (!box.isRectangle()) continue;
      QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
      // A PDF rectangle may name any two opposite corners, so they are sorted to keep width and
      // height from turning negative.
      const double x0 = std::min(r.llx, r.urx), y0 = std::min(r.lly, r.ury);
      return pageBox{x0, y0, std::max(r.llx, r.urx) - x0, std::max(r.lly, r.ury) - y0};
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::array<double, 4> cropBoxOf(QPDF& doc, int page) {
  std::optional<pageBox> b = pageCropBox(doc, page);
  if (!b) return {};
  return {b->x, b->y, b->x + b->w, b->y + b->h};
}

std::array<double, 3> bgColorFor(const std::vector<bgFill>& fills, const piiHit& hit) {
  std::array<double, 4> box{hit.x0, hit.y0, hit.x1, hit.y1};
  // A hit that is not upright has its box measured along its own text direction, while the fills
  // are in page space, so the box is turned back before comparing.
  if (!hit.upright()) {
    auto [dx, dy] = hit.dir();
    box = transformRect(hit.x0, hit.y0, hit.x1 - hit.x0, hit.y1 - hit.y0, {dx, dy, -dy, dx, 0, 0});
  }
  std::array<double, 3> color{1, 1, 1};
  // Runs to the end without stopping at a match, since the last fill painted is the one that
  // shows.
  for (const bgFill& f : fills) {
    if (f.x0 <= box[0] + 1 && f.x1 >= box[2] - 1 && f.y0 <= box[1] + 1 && f.y1 >= box[3] - 1)
      color = f.color;
  }
  return color;
}

std::optional<double> blockFillGray(std::string_view replacement) {
  // Without this check an empty replacement would pass the loop untouched and come out as level 1,
  // a white bar.
  if (replacement.empty()) return std::nullopt;
  double level = 1;
  for (size_t i = 0; i < replacement.size();) {
    base::utf8::Rune r = base::utf8::Decode(replacement, i);
    i += r.len;
    const blockChar* found = nullptr;
    for (const blockChar& b : kBlockChars) {
      if (b.c == r.cp) found = &b;
    }
    if (found == nullptr) return std::nullopt;
    level = std::min(level, found->level);
  }
  return level;
}

std::string colorLine(const std::array<double, 3>& rgb) {
  return fmt::format("{:.3f} {:.3f} {:.3f} rg\n", rgb[0], rgb[1], rgb[2]);
}

void writeCoverRect(std::string& out, const piiHit& hit) {
  // Missing metrics are estimated from the font size. At size 10 with y0 = 697, the baseline
  // becomes 700, and the rectangle starts at 697 with a height of 3 + 8.5 = 11.5.
  const double ascent = hit.ascent > 0 ? hit.ascent : 0.85 * hit.fontSize;
  const double descent = hit.descent > 0 ? hit.descent : 0.3 * hit.fontSize;
  const double baseline = hit.baseline != 0 ? hit.baseline : hit.y0 + 0.3 * hit.fontSize;
  const double x = hit.x0 - 0.5, y = baseline - descent;
  const double w = hit.x1 - hit.x0 + 1, h = descent + ascent;
  if (hit.upright()) {
    out += fmt::format("{:.2f} {:.2f} {:.2f} {:.2f} re f\n", x, y, w, h);
    return;
  }
  auto [dx, dy] = hit.dir();
  // The rotation is wrapped in q and Q so that it does not carry over to later covers; the fill
  // colour set beforehand stays in force inside and after.
  out += fmt::format("q {:.4f} {:.4f} {:.4f} {:.4f} 0 0 cm {:.2f} {:.2f} {:.2f} {:.2f} re f Q\n",
                     dx, dy, -dy, dx, x, y, w, h);
}

void writeCovers(std::string& out, const std::vector<piiHit>& hits, const overlayContext& ctx) {
  // The last colour line written, so that neighbouring covers of one colour share it. It starts
  // empty, which makes the first cover write its colour.
  std::string last;
  auto color = [&](const std::array<double, 3>& rgb) {
    std::string line = colorLine(rgb);
    if (line != last) out += line;
    last = std::move(line);
  };
  // The index is also the key into the cull statuses, so hits must be in the same order as when
  // cullPagePII produced them.
  for (size_t i = 0; i < hits.size(); ++i) {
    const piiHit& h = hits[i];
    if (std::optional<double> gray = blockFillGray(h.replace)) {
      color({*gray, *gray, *gray});
    } else if (ctx.cullStatusFor(i) != cullStatus::full) {
      color(bgColorFor(ctx.fills, h));
    } else {
      continue;
    }
    writeCoverRect(out, h);
  }
}

}  // namespace velisk::rewrite
