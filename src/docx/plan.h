// The changes a DOCX package needs so that its copy keeps no unredacted
// picture.
//
//   auto reader = zip::Reader::Open("in.docx");
//   auto plan = docx::Plan(**reader, {{"word/media/image1.gif", decisions}});
//   // copy entry by entry: skip plan->Drop, write plan->Replace bytes,
//   // pass "[Content_Types].xml" through plan->ContentTypes, write every
//   // entry under plan->Rename's name when it has one.
//
// A redacted picture is written in its own format when that is JPEG, else
// as PNG; a part whose format changes gets a new name under its stem
// (".png", with _1, _2, ... while the name is taken), its relationships are
// retargeted in the same relative form, and the content types declare the
// new part. An SVG companion gets an SVG wrapper of the redacted picture, an
// effect layer is redacted like the picture. A picture that does not decode
// is covered whole in grey at its header size (64 × 64 when unknown, the
// longer side held to 1024) under any decision that acts. Parts under "word/media/" that no relationship
// targets are dropped, and the package thumbnail becomes a white JPEG of its
// size (256 × 362 when unknown), whether or not anything was redacted.
// Errors: "read NAME: ...", "encode NAME: ...", the encoder's for the
// thumbnail. The archive is only read.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdf/image_redact.h"
#include "zip/archive.h"

namespace velisk::docx {

struct Changes {
  std::map<std::string, std::string> Replace;  // part (as stored) → new bytes
  std::map<std::string, std::string> Rename;   // part → name to write it under
  std::map<std::string, std::string> Types;    // final name → content type to declare
  std::map<std::string, bool> Drop;            // parts left out of the copy
  int Hits = 0;                                // pictures changed by decisions

  // "[Content_Types].xml" for this plan: Overrides of dropped, renamed and
  // retyped parts removed, one Override per Types entry added before the
  // last "</Types>"; every other byte kept. Unchanged without such entries.
  std::string ContentTypes(std::string_view xml) const;
};

using Decisions = std::map<std::string, std::vector<pdf::ImageRedaction>>;

base::Result<Changes> Plan(zip::Reader& archive, const Decisions& decisions);

// Text escaped for XML: the five special characters, tab, line feed and
// carriage return as references, characters XML does not allow as U+FFFD.
std::string xmlEscape(std::string_view s);
// The SVG document that shows a picture: its PNG as a data URI.
base::Result<std::string> svgOf(const image::Image& picture);

}  // namespace velisk::docx
