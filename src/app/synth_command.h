// "velisk synth": resolves value templates through a seeded generator and
// prints one value per template, for tests, benchmarks and trying things out.
//
//   velisk synth '{{person.NAME_1.fullName.es}}' 'Hi {{person.NAME_1.firstName.es}}' --seed 7
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace velisk::app {

struct SynthOptions {
  std::vector<std::string> templates;
  int64_t seed = 0;  // 0: the current time
  std::string type;
  std::string original;
  bool snippet = false;  // print the reproducing JavaScript after each value
};

// Registers the subcommand; it runs when parsed.
void AddSynthCommand(CLI::App& app);

// Resolves every template: 0 on success, 1 with a message on err otherwise.
int RunSynth(const SynthOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velisk::app
