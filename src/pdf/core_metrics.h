// Widths of the fourteen standard PDF fonts, generated at build time from the
// URW base-35 AFM metrics (tools/pdfmetrics/core_metrics.py).
//
//   if (core::IsStandardFace("Helvetica"))
//     double w = core::CodeWidth("Helvetica", 0x41);   // 667
//   int e = coreGlyphWidth("Helvetica", 0, U'\u0142');  // 222
//
// Widths are in thousandths of text space. Nothing here fails: an unknown
// face or character gives 0 from coreGlyphWidth.
#pragma once

#include <cstdint>
#include <string_view>

namespace velisk::pdf {
namespace core {

inline constexpr int kFaceCount = 14;
inline constexpr int kExtraCount = 99;

struct Face {
  std::string_view name;
  // Width of the glyph that WinAnsiEncoding gives each one-byte code (the
  // face's built-in encoding for Symbol and ZapfDingbats), 1000 where the face
  // has no such glyph.
  uint16_t code_widths[256];
  bool has_extra;  // the Helvetica and Times faces
  // Width of each character of kExtraChars, by its place in that list.
  uint16_t extra_widths[kExtraCount];
};

// The faces, in the order Courier, Helvetica, Times (each regular, bold,
// oblique or italic, bold oblique or bold italic), Symbol, ZapfDingbats.
extern const Face kFaces[kFaceCount];
// The characters of the standard Latin faces beyond WinAnsiEncoding, ascending.
extern const char32_t kExtraChars[kExtraCount];

// The face with exactly this standard name, or nullptr.
const Face* FindFace(std::string_view name);
inline bool IsStandardFace(std::string_view name) { return FindFace(name) != nullptr; }

// The width of a one-byte code in the face (see Face::code_widths); 0 for an
// unknown face or a code above 255.
int CodeWidth(std::string_view face, uint32_t code);

}  // namespace core

// The width of a character in a standard face, 0 when unknown:
//   Symbol and ZapfDingbats: the width of code;
//   a character of WinAnsiEncoding's 0x80-0x9F row: the width of its byte;
//   another character below U+0100: the width of its value as a code;
//   a character of core::kExtraChars: 600 in the Courier faces, else the
//   face's extra width; anything else 0.
int coreGlyphWidth(std::string_view face, uint32_t code, char32_t character);

}  // namespace velisk::pdf
