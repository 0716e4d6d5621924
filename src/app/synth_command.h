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
//
// "velisk synth plan PLAN.json [--seed N]" resolves a plan of entities and
// prints one line per pair, type, original, replacement and provenance
// separated by tabs (texts double-quoted), longer originals first, then one
// "unresolved" line per mention left without a pair. PLAN.json is a list of
// entities (synthetic/entity.h) or an object with "entities", optionally
// "dictionary" (original to replacement) and "control" ("locale",
// "any_gender", "length", "loose_places").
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
  bool snippet = false;                // print the reproducing JavaScript after each value
};

struct SynthPlanOptions {
  std::string path;
  int64_t seed = 0;  // 0: the current time
};

// Registers the subcommand; it runs when parsed.
void AddSynthCommand(CLI::App& app);

// Resolves every template: 0 on success, 1 with a message on err otherwise.
int RunSynth(const SynthOptions& options, std::FILE* out, std::FILE* err);

// Resolves the plan file: 0 on success, 1 with a message on err when the
// file cannot be read or is no plan.
int RunSynthPlan(const SynthPlanOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velisk::app
