// Helpers of the writer tests: a replacer from pairs, files in a scratch
// folder, and a column executor that answers from a table.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../db/temp_dir.h"
#include "anonymize/replacer.h"
#include "base/file.h"
#include "tabular/cell_executor.h"

namespace velisk::rewrite {

inline anonymize::Replacer Pairs(std::vector<std::pair<std::string, std::string>> pairs) {
  std::vector<anonymize::Mapping> m;
  for (auto& [o, r] : pairs) m.push_back({.Type = "NAME", .Original = o, .Replacement = r});
  return anonymize::NewReplacer(std::move(m));
}

inline std::string Slurp(const std::string& path) {
  return base::ReadFile(path).value_or("<unreadable>");
}

inline void Put(const std::string& path, std::string_view data) {
  ASSERT_TRUE(base::WriteFileAtomic(path, data));
}

// The names in a folder, sorted: what a failed write may leave behind.
inline std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Answers every cell of a column from a table of original to fake (the cell
// itself when not listed), records each call, and fails on a chosen value.
class TableExecutor : public tabular::CellExecutor {
 public:
  struct Call {
    std::string column;
    int64_t row;
    std::string value;
    tabular::RowValues values, fakes;
  };
  std::map<std::string, std::string> fakes;
  std::string fail_on = "\x01never";
  std::vector<Call> calls;

  base::Result<std::string> Cell(const tabular::ColumnRule& rule, int64_t row,
                                 const tabular::RowValues& values, const tabular::RowValues& done,
                                 std::string_view value) override {
    calls.push_back({rule.Name, row, std::string(value), values, done});
    if (value == fail_on) return base::Failf("column {:?} snippet failed: boom", rule.Name);
    auto it = fakes.find(std::string(value));
    return it == fakes.end() ? std::string(value) : it->second;
  }
};

inline tabular::ColumnRule Rule(std::string sheet, int64_t index, std::string name,
                                std::string out_type = "") {
  return {.Sheet = std::move(sheet),
          .Index = index,
          .Name = std::move(name),
          .IsPII = true,
          .Enabled = true,
          .OutType = std::move(out_type)};
}

}  // namespace velisk::rewrite
