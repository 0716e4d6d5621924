// The records every writer of the anonymised copy reports in: what a rewrite
// changed, the check of a written PDF, and the manual regions the editor
// paints over a PDF page or an image file. rewrite/rewriter.h includes this
// header, so the format writers and the PDF writer share one definition.
//
//   base::Result<Result> r = RewritePDF("in.pdf", "out/in.pdf", replacer, {});
//   if (r && r->Verification.Leaks > 0) ...;   // originals still legible
#pragma once

#include <cstdint>
#include <string>

namespace velisk::rewrite {

// The check of a written PDF; zero for every other format.
struct Verification {
  int64_t Pages = 0;         // pages whose text was read back
  int64_t Leaks = 0;         // originals still found in the written text
  bool Healed = false;       // no leak remains (false when the output could not be read)
  bool FallbackRan = false;  // the heal pass ran
  int64_t MissingRepl = 0;   // replacements found nowhere in the written text
  int64_t Collisions = 0;    // overlapping neighbour glyphs on one baseline
  int64_t AnnotAPs = 0;      // annotations with an appearance stream
  bool operator==(const Verification&) const = default;
};

// What one rewrite changed; each writer's header says what it counts.
struct Result {
  std::string OutputPath{};
  int64_t Applied = 0;       // replacements in the content
  int64_t MetadataHits = 0;  // changes in document properties
  int64_t ImageHits = 0;     // pictures changed
  // Pictures that could not be decoded or read, covered whole.
  int64_t UnreadPictures = 0;
  rewrite::Verification Verification{};
  bool operator==(const Result&) const = default;
};

// One manual region the editor paints over a PDF page or an image file.
struct RegionRedaction {
  int64_t Page = 0;  // 1-based PDF page; unused for an image file
  // Left, top, width and height as fractions of the page box or image,
  // origin top left; painters clamp each edge to 0..1.
  double X = 0, Y = 0, W = 0, H = 0;
  // "gray" or "grey", "white" or "label", compared exactly; anything else
  // paints black.
  std::string Style{};
  std::string Label{};  // the text of a "label" region; "" means "REDACTED"
};

}  // namespace velisk::rewrite
