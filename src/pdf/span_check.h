// A check of glyph records against the streams they point into: every
// record's TokSpan must be a string token of its stream as tokenize() reads
// it, and the GlyphSpans of one token must lie inside its content, in order,
// without overlap. Where they leave a gap (the bytes of glyphs that have no
// text, which give no record) the gap is counted, not failed.
//
//   auto pages = ExtractPositionedTextFromContext(doc);
//   spanReport r = checkGlyphSpans(doc, *pages);
//   if (!r.problems.empty()) ... r.problems[0] == "page 1 glyph 3: ..."
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "pdf/extract.h"

namespace velisk::pdf {

struct spanReport {
  size_t glyphs = 0;
  size_t tokens = 0;                  // distinct string tokens drawn
  size_t tiled = 0;                   // tokens whose spans cover their content exactly
  size_t gaps = 0;                    // byte runs inside a token's content that no glyph covers
  std::vector<std::string> problems;  // one line per fault
};

spanReport checkGlyphSpans(QPDF& doc, const PageTexts& pages);

}  // namespace velisk::pdf
