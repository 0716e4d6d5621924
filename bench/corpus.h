// The evaluation corpus for the detector benchmarks, read from beside the
// repository or beside its worktree folder, and dense text made from it.
//
//   const auto docs = CorpusTexts();         // empty when no corpus is found
//   const std::string text = DenseText(docs, 1 << 20);
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"

namespace velisk::bench {

// The "text" of every line of dev.jsonl.
inline std::vector<std::string> CorpusTexts() {
  const std::filesystem::path root(VELISK_SOURCE_DIR);
  std::vector<std::string> texts;
  for (const std::filesystem::path& p :
       {root / "../shared/eval/dev.jsonl", root / "../../shared/eval/dev.jsonl"}) {
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) {
      auto doc = base::ParseJson(line);
      if (doc && doc->contains("text")) texts.push_back((*doc)["text"].get<std::string>());
    }
    if (!texts.empty()) break;
  }
  return texts;
}

// The documents one after another, each followed by a blank line, repeated
// until the text holds at least bytes bytes.
inline std::string DenseText(const std::vector<std::string>& docs, size_t bytes) {
  std::string out;
  if (docs.empty()) return out;
  out.reserve(bytes + 4096);
  for (size_t i = 0; out.size() < bytes; ++i) {
    out += docs[i % docs.size()];
    out += "\n\n";
  }
  return out;
}

}  // namespace velisk::bench
