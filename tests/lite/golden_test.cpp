// The detector's findings on every document of the evaluation corpus (full
// registry, name model, default gazetteers, no sidecar), as one digest line
// per document compared with golden_findings.txt. A change of any finding's
// offsets, type, score, source, roles or cluster shows as the documents whose
// line differs, with their findings printed.
//
// After a deliberate change of findings, rewrite the file with
//   VELISK_GOLDEN_UPDATE=1 build/tests/lite/lite_test --gtest_filter='Golden.*'
// and say in the commit why the findings changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "lite/engine.h"

namespace velisk::lite {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(VELISK_TESTS_LITE_DIR) / "golden_findings.txt";

// The corpus sits beside the repository or beside its worktree folder.
fs::path CorpusPath() {
  const fs::path root(VELISK_SOURCE_DIR);
  for (const fs::path& p :
       {root / "../shared/eval/dev.jsonl", root / "../../shared/eval/dev.jsonl"}) {
    if (fs::exists(p)) return p;
  }
  return {};
}

// One finding per line: everything a caller sees of it.
std::string Serialise(const std::vector<Finding>& found) {
  std::string out;
  char score[32];
  for (const Finding& f : found) {
    std::snprintf(score, sizeof score, "%.6f", f.Score);
    out += std::to_string(f.Start) + ' ' + std::to_string(f.End) + ' ' + f.Type + ' ' + score +
           ' ' + f.Source + ' ' + std::to_string(f.Cluster);
    for (const auto& [k, v] : f.Roles) out += ' ' + k + '=' + v;
    out += " |" + f.Text + "|\n";
  }
  return out;
}

uint64_t Fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::vector<std::string> ReadLines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Golden, FindingsOfTheDevCorpusAreUnchanged) {
  const fs::path corpus = CorpusPath();
  if (corpus.empty()) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true")
      FAIL() << "no corpus beside " << VELISK_SOURCE_DIR;
    GTEST_SKIP() << "no evaluation corpus beside the repository";
  }
  auto engine = Engine::New("");
  ASSERT_TRUE(engine.has_value());

  std::vector<std::string> got;
  std::vector<std::string> detail;
  for (const std::string& line : ReadLines(corpus)) {
    if (line.empty()) continue;
    auto doc = base::ParseJson(line);
    ASSERT_TRUE(doc.has_value()) << line.substr(0, 80);
    const std::string id = (*doc)["id"].get<std::string>();
    auto found = (*engine)->Detect(base::Background(), (*doc)["text"].get<std::string>(), Config{});
    ASSERT_TRUE(found.has_value()) << id;
    const std::string text = Serialise(*found);
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(Fnv1a(text)));
    got.push_back(id + ' ' + std::to_string(found->size()) + ' ' + digest);
    detail.push_back(text);
  }
  ASSERT_FALSE(got.empty());

  const char* update = std::getenv("VELISK_GOLDEN_UPDATE");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream out(kGolden, std::ios::trunc);
    for (const std::string& g : got) out << g << '\n';
    ASSERT_TRUE(out.good()) << kGolden;
    GTEST_SKIP() << "rewrote " << kGolden;
  }

  const std::vector<std::string> want = ReadLines(kGolden);
  ASSERT_EQ(want.size(), got.size()) << "documents in " << kGolden << " and in " << corpus;
  int shown = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    ADD_FAILURE() << "want " << want[i] << "\n got " << got[i] << "\n"
                  << (shown++ < 5 ? detail[i] : std::string("(findings not shown)\n"));
  }
}

}  // namespace
}  // namespace velisk::lite
