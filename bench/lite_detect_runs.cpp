// Fixed detector workloads for instruction counting and for comparing
// findings across builds, with no timing of its own:
//
//   bench_lite_detect_runs first|second|lines|dense1|dense2|unseen|all
//     first:  every corpus document once, each new to the process
//     second: the same documents again
//     lines:  the first line of each document, seen before: the fixed
//             cost of a call
//     dense1: 1 MB of dense text (the corpus concatenated), first call
//     dense2: the same text, second call
//     unseen: 2,000 documents never met (UnseenTexts), after 1,000 others:
//             the steady cost of a new document in a long run
//   Under callgrind, only the named runs are counted:
//     valgrind --tool=callgrind --collect-atstart=no
//       --toggle-collect='*measured*' bench_lite_detect_runs first
//   (one command line)
//
//   bench_lite_detect_runs dump FILE
//     writes every finding of each corpus document, its upper- and
//     lower-cased forms, glued pairs and the whole corpus as one text, to
//     FILE: offsets, type, source, score to 17 digits, roles, cluster, text.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/context.h"
#include "lite/engine.h"

#include "corpus.h"

namespace {

namespace lite = velisk::lite;

size_t Detect(const lite::Engine& engine, const std::string& text) {
  auto found = engine.Detect(velisk::base::Background(), text, lite::Config{});
  return found ? found->size() : 0;
}

// The counted region: callgrind's --toggle-collect names this function.
__attribute__((noinline)) size_t measured(const lite::Engine& engine,
                                          const std::vector<std::string>& texts) {
  size_t n = 0;
  for (const std::string& t : texts) n += Detect(engine, t);
  return n;
}

void Write(std::FILE* out, const std::string& text, const std::vector<lite::Finding>& found) {
  for (const lite::Finding& f : found) {
    std::fprintf(out, "%lld %lld %s %s %.17g %d", static_cast<long long>(f.Start),
                 static_cast<long long>(f.End), std::string(f.Type).c_str(),
                 std::string(f.Source).c_str(), f.Score, f.Cluster);
    for (const auto& [k, v] : f.Roles)
      std::fprintf(out, " %s=%s", std::string(k).c_str(), std::string(v).c_str());
    std::fprintf(out, " |%s|%s\n", f.Text.c_str(),
                 text.compare(f.Start, f.End - f.Start, f.Text) == 0 ? "" : " TEXT-MISMATCH");
  }
}

// The first line of each document that has text before its first line feed.
std::vector<std::string> FirstLines(const std::vector<std::string>& docs) {
  std::vector<std::string> out;
  for (const std::string& d : docs) {
    if (std::string line = d.substr(0, d.find('\n')); !line.empty()) out.push_back(line);
  }
  return out;
}

std::string Cased(std::string s, bool upper) {
  for (char& c : s) c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                              : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int Dump(const lite::Engine& engine, const std::vector<std::string>& docs, const char* path) {
  std::vector<std::string> texts = docs;
  for (const std::string& d : docs) texts.push_back(Cased(d, true));
  for (const std::string& d : docs) texts.push_back(Cased(d, false));
  for (size_t i = 0; i + 1 < docs.size(); i += 2) texts.push_back(docs[i] + docs[i + 1]);
  std::string all;
  for (const std::string& d : docs) all += d + "\n";
  texts.push_back(all);
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) {
    std::perror(path);
    return 1;
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    auto found = engine.Detect(velisk::base::Background(), texts[i], lite::Config{});
    std::fprintf(out, "# text %zu\n", i);
    if (!found) {
      std::fprintf(out, "error %s\n", found.error().message().c_str());
      continue;
    }
    Write(out, texts[i], *found);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s first|second|lines|dense1|dense2|unseen|all | dump FILE\n",
                 argv[0]);
    return 2;
  }
  const std::vector<velisk::bench::CorpusDoc> corpus = velisk::bench::CorpusDocs();
  std::vector<std::string> docs;
  for (const velisk::bench::CorpusDoc& d : corpus) docs.push_back(d.text);
  if (docs.empty()) {
    std::fprintf(stderr, "no evaluation corpus beside the repository\n");
    return 1;
  }
  auto engine = lite::Engine::New("");
  if (!engine) {
    std::fprintf(stderr, "engine: %s\n", engine.error().message().c_str());
    return 1;
  }
  (*engine)->gazetteers();  // wait for the default pack
  // Warms the lazily built tables on text unlike the corpus.
  Detect(**engine, "Warm-up: Mr Example, 1 Example Road, call +44 20 7946 0000.");
  const std::string mode = argv[1];
  if (mode == "dump") {
    if (argc < 3) return 2;
    return Dump(**engine, docs, argv[2]);
  }
  const std::vector<std::string> dense{velisk::bench::DenseText(docs, 1 << 20)};
  size_t n = 0;
  if (mode == "first" || mode == "all") n += measured(**engine, docs);
  if (mode == "second") {
    for (const std::string& d : docs) Detect(**engine, d);
  }
  if (mode == "second" || mode == "all") n += measured(**engine, docs);
  if (mode == "lines" || mode == "all") {
    const std::vector<std::string> lines = FirstLines(docs);
    for (const std::string& l : lines) Detect(**engine, l);
    n += measured(**engine, lines);
  }
  if (mode == "dense2") Detect(**engine, dense[0]);
  if (mode == "dense1" || mode == "dense2" || mode == "all") n += measured(**engine, dense);
  if (mode == "unseen" || mode == "all") {
    for (const std::string& t : velisk::bench::UnseenTexts(corpus, 1000, 1)) Detect(**engine, t);
    n += measured(**engine, velisk::bench::UnseenTexts(corpus, 2000, 2));
  }
  std::printf("%zu findings\n", n);
  return 0;
}
