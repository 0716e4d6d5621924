// The address and organisation recognizers on 1 MB of mixed prose and on
// 1 MB of title-case text (every word capitalised, the worst case for the
// capitalised-run pass and the street walks).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lite/core/recognizer.h"
#include "lite/recognizers/recognizers.h"

namespace {

// The lambda runs on the first call only, and later calls return the same string. Callers pass it
// as an argument to Run, so the building falls before the timed loop.
const std::string& MixedProse() {
  static const std::string text = [] {
    static const char* lines[] = {
        "Please send the signed contract to Calle Mayor 5, 3º Izq, 28013 Madrid before Friday.\n",
        "Our accountant at Construcciones Pérez y Hijos S.L. confirmed the invoice of 10:30.\n",
        "Flat 3, Rose Court, 12 High Street\nLondon SW1A 1AA\n\n",
        "Die Rechnung ging an Am Markt 5, Berlin, und an die Kanzlei Weber & Partner GmbH.\n",
        "The meeting with Dr Jane Smith of Acme Holdings Ltd moved to the third floor.\n",
        "PO Box 1234, Sandton, Gauteng, 2196 is the postal address of Smith Brothers CC.\n",
        "Nothing in this sentence is an address or an organisation, it is only filler text.\n",
        "Skicka brevet till Kungsgatan 12, 114 55 Stockholm eller ring Vårdcentralen Söder.\n",
    };
    std::string out;
    // The size is tested before a whole line is added, so the text never ends inside a line or a
    // UTF-8 sequence and passes 1 MiB by less than one line.
    for (size_t i = 0; out.size() < (1 << 20); ++i) out += lines[i % 8];
    return out;
  }();
  return text;
}

const std::string& TitleCase() {
  static const std::string text = [] {
    static const char* words[] = {"The",  "Royal", "Bank",   "Of",     "Calle", "Mayor", "Street",
                                  "12",   "Acme",  "Group",  "Dental", "Court", "Am",    "Markt",
                                  "Ltd",  "Hauptstraße", "And", "Clínica", "Rose", "Partners"};
    std::string out;
    uint32_t x = 12345;
    while (out.size() < (1 << 20)) {
      // Unsigned arithmetic wraps at 32 bits, so the fixed start gives the same text in every run.
      // Words are picked by the high bits, as the low bits of such a generator repeat quickly: the
      // first x is 3554416254, x >> 16 is 54236, and 54236 % 20 picks word 16, "And". The 20 must
      // match the length of words.
      x = x * 1103515245u + 12345u;
      out += words[(x >> 16) % 20];
      out += (x % 97 == 0) ? "\n" : " ";
    }
    return out;
  }();
  return text;
}

void Run(benchmark::State& state, const velisk::lite::Recognizer& r, const std::string& text) {
  std::vector<std::string> locales;
  for (auto _ : state) {
    // A new Scan in each iteration keeps its state from carrying over to the next one, so making
    // it is part of the measured time.
    velisk::lite::Scan scan(text, locales);
    benchmark::DoNotOptimize(r.Recognize(scan).size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_AddressMixedProse(benchmark::State& state) {
  Run(state, *velisk::lite::newAddressRecognizer(), MixedProse());
}
void BM_AddressTitleCase(benchmark::State& state) {
  Run(state, *velisk::lite::newAddressRecognizer(), TitleCase());
}
void BM_OrgMixedProse(benchmark::State& state) {
  Run(state, *velisk::lite::newOrgRecognizer(), MixedProse());
}
void BM_OrgTitleCase(benchmark::State& state) {
  Run(state, *velisk::lite::newOrgRecognizer(), TitleCase());
}
BENCHMARK(BM_AddressMixedProse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddressTitleCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrgMixedProse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrgTitleCase)->Unit(benchmark::kMillisecond);

}  // namespace
