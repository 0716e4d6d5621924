// "velisk replace": applies a list of pairs to a file with the replacer, the
// way every rewriter does, or (--settle) as a stream that arrives a few
// bytes at a time, printing each step's settled offset and emitted text.
//
//   velisk replace --pairs pairs.json letter.txt > out.txt
//   velisk replace --pairs pairs.json --settle --chunk 8 letter.txt
//
// PAIRS.json is an array of {"type","original","replacement"[,"generator"][,"kept"]}.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

namespace velisk::app {

struct ReplaceOptions {
  std::string pairs;        // the pairs file
  std::string input = "-";  // a file name, or "-" for standard input
  bool settle = false;      // streamed mode
  int64_t chunk = 16;       // bytes that arrive per step in streamed mode
};

void AddReplaceCommand(CLI::App& app);

// Whole mode: the replaced text on out, a summary line on err. Streamed
// mode: one JSON line per step on out, {"received","limit","settled","text"},
// where the texts joined are the whole mode's output. 0 on success, 1 with a
// message on err otherwise.
int RunReplace(const ReplaceOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velisk::app
