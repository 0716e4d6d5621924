// Text: one glyph read from a PDF page, with its position, font facts and the
// byte spans that let a rewriter cut exactly this glyph out of the decoded
// content stream that drew it.
//
//   for (const pdf::Text& t : pages[1]) {
//     std::string_view token = stream.substr(t.TokSpan[0], t.TokSpan[1] - t.TokSpan[0]);
//     auto [along, across] = pdf::Offset(prev, t);
//   }
//
// Coordinates are in page space: the page's default user space as the content
// stream sets it up from an identity matrix (1/72 inch, y upward); no crop
// box, media box origin or rotation is applied. Spans are byte offsets into
// the stream as the PDF object library decodes it and as tokenize() (see
// tokenizer.h) reads it; a string token is identified by its start offset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace velisk::pdf {

struct Text {
  // The glyph's text (one or more characters); emptied when the record is a
  // spacing accent merged into a neighbour (see AccentOf).
  std::string S;
  double X = 0;  // glyph origin before its advance (includes the text rise)
  double Y = 0;
  // Page-space length of the advance (width with character and word spacing
  // and horizontal scaling); FontSize / 2 when that length is 0.
  double W = 0;
  // Length of the text rendering matrix's second row; the text font size when
  // that is not positive.
  double FontSize = 0;
  double R = 0, G = 0, B = 0;         // non-stroking fill colour, 0 to 1
  bool Bold = false, Italic = false;  // from the base font name
  // The font resource name when that font can carry overlay text (exists, is
  // not Type0, is not a subset font); empty otherwise.
  std::string FontName;
  double Baseline = 0;  // equal to Y
  double Ascent = 0;    // ascent ratio x FontSize
  double Descent = 0;   // descent ratio x FontSize, positive downward
  // Object number of the content stream the spans index (a page content
  // stream or a form XObject's stream); 0 for a stream held directly.
  int StreamObj = 0;
  // [start, end) of the string token that drew the glyph, from its "(" or "<"
  // to just past its ")" or ">"; inside a TJ array the element's span.
  std::array<size_t, 2> TokSpan{};
  // [start, end) of the raw bytes encoding this glyph inside the token's
  // content (an escape sequence counts whole; for hex, the digits). Glyphs of
  // one token have adjacent spans; the last ends at the content's end.
  std::array<size_t, 2> GlyphSpan{};
  uint32_t GlyphCode = 0;  // big-endian value of the glyph's code bytes
  // Advance in thousandths of text space: width plus character spacing (and
  // word spacing for a single space) x 1000 / font size. A TJ number of
  // -Adv1000 moves the pen exactly as far.
  double Adv1000 = 0;
  std::string FontRef;    // resource name of the last Tf, known or not
  bool CanReuse = false;  // new text may be written in this font resource
  bool Hex = false;       // from a hex string
  // 0; +1 / -1 when this record was a spacing accent merged into the next /
  // previous record.
  int AccentOf = 0;
  double DirX = 0, DirY = 0;  // unit baseline direction; both 0 when undefined

  // (DirX, DirY), or (1, 0) when both are exactly 0.
  std::pair<double, double> Dir() const;
};

// (along, across): b's origin relative to a's, along a's baseline direction
// and across it (positive to the left of it).
std::pair<double, double> Offset(const Text& a, const Text& b);

}  // namespace velisk::pdf
