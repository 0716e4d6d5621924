// "velisk anonymise-text": runs the engine's text road over a file: the
// chunked detection with its stages, then the resolution for the method,
// on the local detector or on a model endpoint (with the local detector as
// its safety net).
//
//   velisk anonymise-text --mode replacement letter.txt
//   VELISK_ENGINE_KEY=… velisk anonymise-text --engine http://127.0.0.1:8080
//       --protocol openai-chat --model m --mode synthetic letter.txt   (one line)
//
// Standard output: one JSON object {"text","mappings","applied","entities",
// "lite_union_added","chunks"}. Standard error: one JSON line
// {"stage","detail"} per stage as it happens. The endpoint's key is read from
// the environment variable VELISK_ENGINE_KEY, never from the command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

namespace velisk::app {

struct AnonymiseTextOptions {
  std::string mode = "replacement";
  std::string engine = "lite";  // "lite" or the endpoint's base URL
  std::string protocol = "openai-chat";
  std::string model;
  std::string sensitivity = "medium";
  int64_t seed = 0;  // synthetic values; 0: from the clock
  std::string input = "-";
};

void AddAnonymiseTextCommand(CLI::App& app);

// 0 on success, 1 with a message on err otherwise.
int RunAnonymiseText(const AnonymiseTextOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velisk::app
