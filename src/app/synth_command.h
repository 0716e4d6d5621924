// "velisk synth": resolves value templates through a seeded generator and
// prints one value per template, for tests, benchmarks and trying things out.
//
//   velisk synth '{{person.NAME_1.fullName.es}}' 'Hi {{person.NAME_1.firstName.es}}' --seed 7
//
// One --original serves every template; several pair up with the templates
// in order, so one generator can show how the spellings of one entity fare:
//
//   velisk synth '{{company.ORG_1.name}}' '{{company.ORG_1.name}}' --seed 7
//     --original 'Acme Widgets S.A.' --original 'ACME WIDGETS'     (one line)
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
  std::vector<std::string> originals;  // none, one for all, or one per template
  bool snippet = false;  // print the reproducing JavaScript after each value
};

// Registers the subcommand; it runs when parsed.
void AddSynthCommand(CLI::App& app);

// Resolves every template: 0 on success, 1 with a message on err otherwise.
int RunSynth(const SynthOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velisk::app
