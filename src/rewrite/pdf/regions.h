// The editor's manual regions painted over PDF pages: solid black, grey or
// white boxes, or a dark box with a white label, each appended to its page
// as an overlay stream. The glyphs underneath stay in the content streams.
//
//   std::vector<RegionRedaction> r = {{.Page = 1, .X = 0.1, .Y = 0.2, .W = 0.3, .H = 0.05,
//                                      .Style = "label", .Label = "CONFIDENTIAL"}};
//   auto painted = ApplyRegionRedactionsToFile("v1.pdf", "v1.pdf", r);   // 1
//
// Regions are fractions of the page's crop box (else its media box), origin
// at its top left; the page's rotation is not applied. Regions on pages that
// do not exist, of no size, or on pages without a box are passed over and
// not counted. The destination is written through a temporary file and
// renamed, so it may be the source; nothing is written when no region was
// painted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "rewrite/pdf/fills.h"
#include "rewrite/pdf/records.h"

namespace velisk::rewrite {

// The number of regions painted. Errors: "open pdf: ...", "read pdf: ...",
// "page boundaries: ...", "append region overlay (page N): ...",
// "ensure font (page N): ...", "write pdf: ...".
base::Result<int64_t> ApplyRegionRedactionsToFile(const std::string& source,
                                                  const std::string& dest,
                                                  const std::vector<RegionRedaction>& regions);

// Appends one region's operators for a page of the given box; false (and
// nothing written) when the region has no size.
bool regionOverlay(std::string& out, const pageBox& box, const RegionRedaction& region);

}  // namespace velisk::rewrite
