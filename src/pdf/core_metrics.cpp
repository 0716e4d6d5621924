/*
 * Looks up glyph widths in the generated face tables, by one-byte code or by character. Both
 * lookups go through FindFace, a linear search by exact name, and give 0 when the face is unknown.
 */
#include "pdf/core_metrics.h"

#include <algorithm>

#include "pdf/encodings.h"

namespace velisk::pdf {
namespace core {

const Face* FindFace(std::string_view name) {
  for (const Face& f : kFaces) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

int CodeWidth(std::string_view face, uint32_t code) {
  const Face* f = FindFace(face);
  return f != nullptr && code < 256 ? f->code_widths[code] : 0;
}

}  // namespace core

int coreGlyphWidth(std::string_view face, uint32_t code, char32_t character) {
  const core::Face* f = core::FindFace(face);
  if (f == nullptr) return 0;
  if (face == "Symbol" || face == "ZapfDingbats") return code < 256 ? f->code_widths[code] : 0;
  if (uint8_t b = winAnsiByte(character); b != 0) return f->code_widths[b];
  if (character < 0x100) return f->code_widths[character];
  // The search needs kExtraChars ascending, and the position it finds is also the index into
  // extra_widths, so both lists must keep the same order.
  const char32_t* end = core::kExtraChars + core::kExtraCount;
  const char32_t* it = std::lower_bound(core::kExtraChars, end, character);
  if (it == end || *it != character) return 0;
  if (face.starts_with("Courier")) return 600;
  return f->has_extra ? f->extra_widths[it - core::kExtraChars] : 0;
}

}  // namespace velisk::pdf
