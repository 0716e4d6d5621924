// "velisk detect --jsonl" on the bytes: lines split, each parsed as JSON and
// its text run through the local detector, with one engine for every run
// (without gazetteer packs, which would only slow each one down).
#include <cstdio>
#include <cstdlib>

#include "app/detect_command.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  static velisk::lite::Engine* engine = [] {
    auto e = velisk::lite::Engine::New("", velisk::lite::EngineOptions{.gazetteers = false});
    if (!e) {
      std::fprintf(stderr, "fuzz: engine: %s\n", e.error().message().c_str());
      std::abort();
    }
    return e->release();
  }();
  velisk::app::DetectLines(*engine, velisk::lite::Config{}, velisk::fuzz::Bytes(data, size), 1,
                           sink, sink);
  return 0;
}
