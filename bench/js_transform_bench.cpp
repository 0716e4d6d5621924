// RunJSTransform with the default script on 10,000 fields of mixed types:
// a fresh interpreter, the generator bridge, the call and the answer check,
// all inside the transform's 2 s limit. "within_limit" is 0 when a run
// timed out. "peak_MiB" is the resident peak over the runs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "anonymize/js_transform.h"
#include "peak_memory.h"

namespace {

using velisk::anonymize::Mapping;

std::vector<Mapping> Fields(size_t n) {
  static const char* kTypes[] = {"NAME", "EMAIL", "PHONE", "ADDRESS", "ID", "ORG"};
  std::vector<Mapping> out;
  for (size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    const std::string type = kTypes[i % 6];
    std::string original = type == "NAME"    ? "Person Number" + k
                           : type == "EMAIL" ? "user" + k + "@example.org"
                           : type == "PHONE" ? "+34 600 " + std::string(6 - k.size(), '0') + k
                           : type == "ID"    ? "X" + std::string(7 - k.size(), '0') + k
                                             : "Street " + k;
    out.push_back({.Type = type, .Original = std::move(original), .Replacement = "[" + type + "]"});
  }
  return out;
}

// The script's own cost apart: rows that only copy the replacements.
constexpr std::string_view kCopyScript =
    "function anonymize(fields) { return fields.map((f) => ({original: f.original, "
    "replacement: f.replacement + '!'})); }";

void Run(benchmark::State& state, std::string_view code) {
  const std::vector<Mapping> fields = Fields(static_cast<size_t>(state.range(0)));
  velisk::anonymize::JSTransformSettings s{.Code = std::string(code), .Seed = 42};
  double ok = 1;
  velisk::bench::ResetPeak();
  const double base = velisk::bench::RssMiB();
  for (auto _ : state) {
    auto out = velisk::anonymize::RunJSTransform(velisk::base::Background(), fields, "bench", s);
    if (!out) {
      ok = 0;
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out->data());
  }
  state.counters["within_limit"] = ok;
  state.counters["peak_MiB"] = velisk::bench::PeakMiB() - base;
  state.counters["fields"] = static_cast<double>(fields.size());
}
void BM_RunJSTransform(benchmark::State& state) {
  Run(state, velisk::anonymize::DefaultJSTransformScript());
}
void BM_RunJSTransformCopy(benchmark::State& state) { Run(state, kCopyScript); }
BENCHMARK(BM_RunJSTransform)->Arg(1)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunJSTransformCopy)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
