// Glyph culling: the code bytes of the glyphs that spell personal data are
// removed from the content streams that drew them, so the data is gone from
// the file and not only covered. Every other glyph of the same text operator
// keeps its place: each removed run becomes a TJ kerning number equal to its
// advance (character and word spacing included).
//
//   streamSharing sharing(doc);
//   std::map<size_t, cullStatus> st = cullPagePII(page, hits, sharing);
//   if (st[i] != cullStatus::full) ...   // hit i still needs a cover
//
// A stream that cannot be found, decoded or rebuilt is left as it was and
// its glyphs count as not removed, so their hits get covers; culling never
// fails as a whole. A stream that other pages draw as well is not changed:
// the page gets a culled copy of its own (see sharing.h).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/tokenizer.h"
#include "rewrite/pdf/hits.h"
#include "rewrite/pdf/sharing.h"

namespace velisk::rewrite {

enum class cullStatus : int {
  none = 0,     // none of the hit's glyphs was removed
  partial = 1,  // some, not all, of its glyphs with a stream were removed
  full = 2,     // every glyph with a stream was removed, and there is one
};

// One glyph to remove: its code bytes in the decoded stream and its advance
// in thousandths of the text size.
struct cullGlyph {
  size_t rawStart = 0, rawEnd = 0;
  double adv1000 = 0;
  bool hex = false;
};

// The glyphs to remove from one stream, by the start offset of the string
// token that drew them.
using streamPlan = std::map<size_t, std::vector<cullGlyph>>;

// Removes the hits' glyphs from the streams that drew them; the status of
// each hit by its index in hits.
std::map<size_t, cullStatus> cullPagePII(QPDFObjectHandle page, const std::vector<piiHit>& hits,
                                         streamSharing& sharing);

struct culledStream {
  std::string data;
  std::set<size_t> rebuilt;  // start offsets of the string tokens rewritten
};
// The decoded stream with the planned glyphs cut out of its Tj, TJ, ' and "
// operators (each rewritten as TJ); nullopt when no operator needed it.
std::optional<culledStream> rebuildStreamCulled(std::string_view data, const streamPlan& plan);

// The elements of a TJ array that show tok without the planned glyphs: kept
// pieces as strings of the same kind with their bytes as written, removed
// runs as negative kerns; "()" or "<>" when nothing is left to write.
void writeKernedElements(std::string& out, std::string_view data, const pdf::token& tok,
                         std::vector<cullGlyph> glyphs);
// "[ " + the elements + " ]".
void writeKernedArray(std::string& out, std::string_view data, const pdf::token& tok,
                      const std::vector<cullGlyph>& glyphs);
// Three decimals without trailing zeros: -1000, -333.5, -0.
std::string formatKern(double v);

}  // namespace velisk::rewrite
