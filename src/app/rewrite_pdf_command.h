// "velisk rewrite-pdf": writes the anonymised copy of a PDF with the PDF
// writer (glyphs culled, covers and replacement text drawn, Info rewritten,
// the copy checked and healed once), and/or paints manual regions.
//
//   velisk rewrite-pdf --pairs pairs.json in.pdf out.pdf
//   velisk rewrite-pdf --regions regions.json in.pdf out.pdf
//   velisk rewrite-pdf --pairs pairs.json --regions regions.json in.pdf out.pdf
//
// PAIRS.json is an array of {"type","original","replacement"}; REGIONS.json
// an array of {"page","x","y","w","h"[,"style"][,"label"]} (fractions of the
// page box from its top left). With both, the regions are painted on the
// rewritten copy. Prints one JSON line: {"output","applied","metadata_hits",
// "image_hits","verification":{...}} for a rewrite and "regions" (painted)
// when regions were given. The output is never the input.
#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

namespace velisk::app {

struct RewritePdfOptions {
  std::string pairs, regions;  // either may be empty, not both
  std::string input, output;
};

void AddRewritePdfCommand(CLI::App& app);

// 0 on success; 1 with a message on err otherwise.
int RunRewritePdf(const RewritePdfOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velisk::app
