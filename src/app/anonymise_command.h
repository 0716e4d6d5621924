// "velisk anonymise": the whole-document job over files, on the local
// detector or a model endpoint, with the history in velisk.db.
//
//   velisk anonymise letter.pdf members.xlsx          # velisk-out/ beside each input
//   velisk anonymise --mode synthetic --out /tmp/o --json --jobs 4 a.docx b.csv
//
// One line per file (output path, counts per type, seconds), or with --json
// exactly one object {"files":[{"input","output","document_id","counts",
// "applied","leaks","seconds","error"}],"ok","failed"} on standard output.
// Files run on --jobs threads (default: the cores); lines keep the order of
// the arguments. A progress line follows the job's stages on a terminal.
// Exit: 0 all done without leaks; 1 a file failed or an output still holds
// originals; 2 a usage error. A model endpoint's key is read from
// VELISK_ENGINE_KEY.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace velisk::app {

struct AnonymiseOptions {
  std::string mode = "replace";
  std::string engine = "lite";  // "lite", "llama:MODEL" or a base URL
  std::string locales;
  std::string out;  // empty: velisk-out/ beside each input
  // A stored profile's name or a profile file; its method wins over mode.
  std::string profile;
  bool json = false;
  int jobs = 0;  // 0: the number of cores
  std::string model = "instant-v1";  // the detector model; "instant-v1": rules only
  std::vector<std::string> files;
};

void AddAnonymiseCommand(CLI::App& app);

int RunAnonymise(const AnonymiseOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velisk::app
