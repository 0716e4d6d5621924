// "velisk tabular": development commands on tabular files.
//
//   velisk tabular dump users.sql     # sheets, tables, loose cells, spans and kinds as JSON
//   velisk tabular anonymise members.csv --seed 7 [--mode replace]
//                                     # the column plan, the anonymised tables and the pairs;
//                                     # writes no file
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "base/error.h"
#include "base/json.h"
#include "tabular/document.h"

namespace velisk::app {

// Registers "tabular" with its subcommands.
void AddTabularCommand(CLI::App& app);

// The JSON form of a parsed document.
base::OrderedJson DumpJson(const tabular::Doc& doc);

// Parses the file and prints DumpJson: 0, or 1 with the error on err.
int RunTabularDump(const std::string& path, std::FILE* out, std::FILE* err);

// Labels the columns of every table (no profile locale), infers the
// locales, runs every active rule over every data row with seed, and gives
// {"plan", "sheets": [{"name", "rows"}], "pairs"}. Mode "synthetic" runs the
// labels' snippets, "replace" gives numbered tokens instead.
base::Result<base::OrderedJson> AnonymiseJson(const tabular::Doc& doc, int64_t seed,
                                              std::string_view mode);

// Parses the file and prints AnonymiseJson; no seed draws a random one.
int RunTabularAnonymise(const std::string& path, std::optional<int64_t> seed,
                        const std::string& mode, std::FILE* out, std::FILE* err);

}  // namespace velisk::app
