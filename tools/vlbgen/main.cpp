// vlbgen: turns a tab-separated list of keys and value bytes into a lexicon
// table.
//
//   vlbgen --vw 2 --meta meta.json --in names.tsv --out names.vlb
//
// Each input line is a key followed by vw decimal bytes (0..255), separated
// by tabs. The meta file holds one JSON object, written with its members in
// the given order.
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>

#include "base/file.h"
#include "vlbgen/vlb_writer.h"

namespace {

using velisk::base::Result;

// Works through the text with views and copies only keys and value bytes into the entries. An
// empty key passes here and is refused later by writeVLB, as is a width outside 1..255.
Result<std::vector<velisk::tools::VlbEntry>> parseInput(std::string_view text, int vw) {
  std::vector<velisk::tools::VlbEntry> out;
  size_t line = 0;
  while (!text.empty()) {
    // Counted before empty lines are skipped, so messages give the true line in the input.
    ++line;
    size_t nl = text.find('\n');
    std::string_view row = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (row.empty()) continue;
    velisk::tools::VlbEntry e;
    size_t tab = row.find('\t');
    e.key = std::string(row.substr(0, tab));
    // Without a tab the whole row is the key and nothing is left, so the loop reports value byte
    // 1.
    row = tab == std::string_view::npos ? std::string_view() : row.substr(tab + 1);
    for (int i = 0; i < vw; ++i) {
      size_t t = row.find('\t');
      std::string_view field = row.substr(0, t);
      unsigned v = 0;
      auto [p, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
      // The number must fill its field: 7x stops early, and so does 7 followed by a carriage
      // return. 256 parses but is over the limit.
      if (ec != std::errc() || p != field.data() + field.size() || v > 255 || field.empty())
        return velisk::base::Failf("line {}: value byte {} is not a number 0..255", line, i + 1);
      e.value.push_back(static_cast<char>(v));
      row = t == std::string_view::npos ? std::string_view() : row.substr(t + 1);
    }
    // With a width of 1, a key followed by 1 and 2 leaves "2" here. A single trailing tab leaves
    // nothing and is accepted.
    if (!row.empty()) return velisk::base::Failf("line {}: more than {} value bytes", line, vw);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

// Builds the complete table in memory before touching the output path, so bad input or meta leaves
// an existing table as it was.
int main(int argc, char** argv) {
  CLI::App app{"Writes a lexicon table from a tab-separated list."};
  int vw = 1;
  std::string metaPath, inPath, outPath;
  app.add_option("--vw", vw, "value width in bytes")->required();
  app.add_option("--meta", metaPath, "JSON object for the meta");
  app.add_option("--in", inPath, "input list")->required();
  app.add_option("--out", outPath, "table to write")->required();
  CLI11_PARSE(app, argc, argv);

  // Returns the exit status, so that a caller can report and leave in one statement.
  auto fail = [](const std::string& msg) {
    std::fprintf(stderr, "vlbgen: %s\n", msg.c_str());
    return 1;
  };
  velisk::tools::VlbOptions opt;
  opt.vw = vw;
  // Without this option the meta stays an empty object and the table gets none.
  if (!metaPath.empty()) {
    auto text = velisk::base::ReadFile(metaPath);
    if (!text) return fail(text.error().message());
    auto meta = velisk::base::ParseOrderedJson(*text);
    if (!meta || !meta->is_object()) return fail("meta " + metaPath + ": not a JSON object");
    opt.meta = std::move(*meta);
  }
  auto input = velisk::base::ReadFile(inPath);
  if (!input) return fail(input.error().message());
  auto entries = parseInput(*input, vw);
  if (!entries) return fail(inPath + ": " + entries.error().message());
  auto image = velisk::tools::writeVLB(std::move(*entries), opt);
  if (!image) return fail(inPath + ": " + image.error().message());
  if (auto st = velisk::base::WriteFileAtomic(outPath, *image); !st) return fail(st.error().message());
  return 0;
}
