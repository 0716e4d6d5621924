// "velisk detect": runs the local detector over a file, standard input, or
// JSON lines of {"id","text"}, and prints the findings as JSON lines.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "lite/engine.h"

namespace velisk::app {

struct DetectOptions {
  std::vector<std::string> locales;
  std::string sensitivity;
  double threshold = 0;
  bool jsonl = false;
  bool gazetteers = true;   // false: run without any gazetteer pack
  std::string input = "-";  // a file name, or "-" for standard input
  // Threads detecting separate documents of --jsonl input; 0 means one per
  // core. Results come out in input order whatever the count.
  int jobs = 0;
  // "lite-v1": the rules with the named-entity sidecar (rules alone when its
  // model is missing, said on err); "instant-v1": the rules alone.
  std::string model = "instant-v1";
};

// Registers the subcommand; it runs when parsed.
void AddDetectCommand(CLI::App& app);

// Runs one detect call: 0 on success; 2 with a message on err for an unknown
// sensitivity, locale or model; 1 with a message for any other failure.
int RunDetect(const DetectOptions& options, std::FILE* out, std::FILE* err);

// The --jsonl half of RunDetect on input already read: one {"id","findings"}
// line per non-blank line, in input order, detected on up to jobs threads
// (0: one per core). 1 with a message on err at the first line that is no
// JSON object with a "text" string, or that the engine fails on.
int DetectLines(lite::Engine& engine, const lite::Config& config, std::string_view input, int jobs,
                std::FILE* out, std::FILE* err);

}  // namespace velisk::app
