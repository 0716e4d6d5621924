// "velisk restore": turns anonymised files back into their originals and
// records each restored copy in the history (velisk.db in the application
// folder).
//
//   velisk restore velisk-out/letter__001.txt            exact: the stored pairs of
//                                                        the document that made it
//   velisk restore --dictionary Default --engine http://127.0.0.1:8080 --model m x.pdf
//   velisk restore --json --out restored/ a.csv b.docx
//
// The exact road finds the producing document by the file's SHA-256 among
// the stored outputs. The dictionary road takes the entries of the named
// dictionary (or of every dictionary for "all") and needs a model endpoint
// (--engine URL, key from VELISK_ENGINE_KEY). Output folder: --out, else
// "velisk-restored/" beside each input. One line per file on standard
// output ("<output>  restored N"), errors on standard error; with --json
// exactly one object {"files":[{"input","output","restored","error"}],
// "ok","failed"}. Exit status 0 when every file was restored, 1 when any
// failed, 2 for a usage error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace velisk::app {

struct RestoreOptions {
  bool exact = false;
  std::string dictionary;  // a dictionary's name or id, or "all"
  std::string out_dir;
  bool json = false;
  std::string engine;  // the model endpoint's base URL (dictionary road)
  std::string protocol = "openai-chat";
  std::string model;
  std::vector<std::string> files;
  std::vector<std::string> extras;  // unknown arguments: a usage error
};

void AddRestoreCommand(CLI::App& app);

int RunRestore(const RestoreOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velisk::app
