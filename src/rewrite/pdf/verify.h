// The check of a written PDF: its text is read back from the file and
// searched for every original (a leak) and every replacement (missing when
// found nowhere, also in its WinAnsi form); glyphs that overlap on a line
// and annotations with their own appearance are counted. When a leak is
// found, one heal pass culls or covers what is left, in the file itself,
// and the check runs again.
//
//   Verification v = verifyAndHeal("out.pdf", replacer);
//   if (!v.Healed) ...   // originals remain, or the output could not be read
//
// An output that cannot be read back is a failed check (Healed false, every
// count 0, no heal pass), never a healed one. The heal pass writes through a
// temporary file: when it fails, the output is as it was before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "anonymize/replacer.h"
#include "base/error.h"
#include "pdf/text.h"
#include "rewrite/pdf/fills.h"
#include "rewrite/pdf/hits.h"
#include "rewrite/pdf/records.h"

namespace velisk::rewrite {

// The check, the heal pass when originals remain, and the check again. The
// result's AnnotAPs is 0 (the writer counts them on its own document).
Verification verifyAndHeal(const std::string& path, const anonymize::Replacer& replacer);

// One check. readable is false when the file could not be read back.
struct outputCheck {
  Verification v;
  bool readable = false;
};
outputCheck verifyPDFOutput(const std::string& path, const anonymize::Replacer& replacer);

// Neighbouring glyphs on one baseline (rounded to whole units) that overlap
// by more than one unit.
int64_t countCollisions(const std::vector<pdf::Text>& glyphs);

// Culls the originals found in the file and covers what could not be culled,
// then writes the file back in place.
base::Status healLeaks(const std::string& path, const anonymize::Replacer& replacer);

// "q\n", a cover in the colour beneath each hit, "Q\n".
std::string buildCoverOnly(const std::vector<piiHit>& hits, const std::vector<bgFill>& fills);

// Annotations (of every page) that carry an "AP" entry.
int64_t countAnnotationAPs(QPDF& doc);

}  // namespace velisk::rewrite
