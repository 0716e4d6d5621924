// "velisk rewrite": writes the anonymised copy of one file with the writer
// of its format, as a job does, and prints what the writer reports.
//
//   velisk rewrite --pairs pairs.json in.docx out.docx
//   velisk rewrite --pairs pairs.json --plan plan.json book.xlsx out.xlsx
//   velisk rewrite --pairs pairs.json --decisions decisions.json scan.jpg out.jpg
//   velisk rewrite --regions regions.json scan.png out.png
//
// PAIRS.json is an array of {"type","original","replacement"}. PLAN.json is
// a column plan {"seed","tables":[{"sheet","header_row","first_data_row",
// "last_data_row","col_start","columns"}],"columns":[{"sheet","index",
// "name","is_pii","enabled","out_type",...}]}; the cells of its active rules
// are given the pairs' replacement of the whole cell (a stand-in for the
// snippet executor, which this command does not run). DECISIONS.json is an
// array of image decisions {"image_id","action","regions":[{"x","y","w",
// "h"}],"keep":[...],"reason"}. REGIONS.json is an array of manual regions
// {"page","x","y","w","h","style","label"} painted on an image file.
// Covers over text read in pictures use the on-device OCR models
// (VELISK_ORT_LIB, VELISK_OCR_MODELS).
//
// Prints {"output","applied","metadata_hits","image_hits","leaks_remaining",
// "leaks_healed","fallback_ran","collisions","annotation_aps"} (or
// {"output","painted"} for --regions).
#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

namespace velisk::app {

struct RewriteOptions {
  std::string pairs{};
  std::string plan{};
  std::string decisions{};
  std::string regions{};
  std::string input{};
  std::string output{};
};

void AddRewriteCommand(CLI::App& app);

// 0 on success; 1 with a message on err otherwise.
int RunRewrite(const RewriteOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velisk::app
