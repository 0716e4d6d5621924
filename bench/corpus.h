// The evaluation corpus for the detector benchmarks, read from beside the
// repository or beside its worktree folder, dense text made from it, and
// documents made from it that the detector has never met.
//
//   const auto docs = CorpusTexts();         // empty when no corpus is found
//   const std::string text = DenseText(docs, 1 << 20);
//   const auto unseen = UnseenTexts(CorpusDocs(), 3000, 1);
//   const std::string prose = ProseText(1 << 20);  // empty without the licence texts
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"

namespace velisk::bench {

// One labelled value of a corpus document: bytes [start, end) and its kind
// ("es_dni", "person_full", ...).
struct CorpusSpan {
  size_t start = 0;
  size_t end = 0;
  std::string kind;
};

struct CorpusDoc {
  std::string text;
  std::vector<CorpusSpan> spans;  // in the order of the file
};

// Every line of dev.jsonl with its labelled values.
inline std::vector<CorpusDoc> CorpusDocs() {
  const std::filesystem::path root(VELISK_SOURCE_DIR);
  std::vector<CorpusDoc> docs;
  for (const std::filesystem::path& p :
       {root / "../shared/eval/dev.jsonl", root / "../../shared/eval/dev.jsonl"}) {
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) {
      auto doc = base::ParseJson(line);
      if (!doc || !doc->contains("text")) continue;
      CorpusDoc d{(*doc)["text"].get<std::string>(), {}};
      if (doc->contains("spans")) {
        for (const auto& s : (*doc)["spans"]) {
          d.spans.push_back({s["start"].get<size_t>(), s["end"].get<size_t>(),
                             s["kind"].get<std::string>()});
        }
      }
      docs.push_back(std::move(d));
    }
    if (!docs.empty()) break;
  }
  return docs;
}

// The "text" of every line of dev.jsonl.
inline std::vector<std::string> CorpusTexts() {
  std::vector<std::string> texts;
  for (CorpusDoc& d : CorpusDocs()) texts.push_back(std::move(d.text));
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

// n documents unlike the corpus and unlike each other, as users' documents
// are: document i is corpus document i % size with each labelled value
// replaced by a value of the same kind from a document drawn by seed, whose
// digits are drawn anew. The rest of each text (its template) is kept, so
// the documents read like the corpus, while the lines that hold personal
// data are new to the detector's per-thread memories.
inline std::vector<std::string> UnseenTexts(const std::vector<CorpusDoc>& docs, size_t n,
                                            uint64_t seed) {
  std::map<std::string, std::vector<std::string>> byKind;
  for (const CorpusDoc& d : docs) {
    for (const CorpusSpan& s : d.spans) {
      if (s.start < s.end && s.end <= d.text.size())
        byKind[s.kind].push_back(d.text.substr(s.start, s.end - s.start));
    }
  }
  uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  auto next = [&state](uint64_t bound) {  // splitmix64, the same on every platform
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return (z ^ (z >> 31)) % bound;
  };
  std::vector<std::string> out;
  if (docs.empty()) return out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const CorpusDoc& d = docs[i % docs.size()];
    std::vector<CorpusSpan> spans = d.spans;
    std::sort(spans.begin(), spans.end(),
              [](const CorpusSpan& a, const CorpusSpan& b) { return a.start < b.start; });
    std::string text;
    size_t at = 0;
    for (const CorpusSpan& s : spans) {
      if (s.start < at || s.end > d.text.size()) continue;  // overlapping or past the end
      text.append(d.text, at, s.start - at);
      const std::vector<std::string>& pool = byKind[s.kind];
      std::string value = pool[next(pool.size())];
      for (char& c : value) {
        if (c >= '0' && c <= '9') c = static_cast<char>('0' + next(10));
      }
      text += value;
      at = s.end;
    }
    text.append(d.text, at);
    out.push_back(std::move(text));
  }
  return out;
}

// Ordinary prose with little personal data: the licence texts every Debian
// system carries (base-files), in name order, each followed by a blank line,
// repeated until the text holds at least bytes bytes.
inline std::string ProseText(size_t bytes) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses", ec)) {
    if (e.is_regular_file() && !e.is_symlink()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> texts;
  for (const std::filesystem::path& p : files) {
    std::ifstream in(p, std::ios::binary);
    texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return DenseText(texts, bytes);
}

}  // namespace velisk::bench
