// "velisk tabular": development commands on tabular files.
//
//   velisk tabular dump users.sql     # sheets, tables, loose cells, spans and kinds as JSON
#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "base/json.h"
#include "tabular/document.h"

namespace velisk::app {

// Registers "tabular" with its subcommands.
void AddTabularCommand(CLI::App& app);

// The JSON form of a parsed document.
base::OrderedJson DumpJson(const tabular::Doc& doc);

// Parses the file and prints DumpJson: 0, or 1 with the error on err.
int RunTabularDump(const std::string& path, std::FILE* out, std::FILE* err);

}  // namespace velisk::app
