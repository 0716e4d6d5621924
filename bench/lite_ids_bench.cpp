// Identifier validators over random inputs of their own shape, the
// national, further identifier, plate and bank-code recognizers on 1 MB of
// identifier-dense text, building the pattern families, the text-wide
// pre-checks on prose, and the pattern gate's first and later passes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "base/context.h"
#include "lite/core/pattern.h"
#include "lite/core/pattern_gate.h"
#include "lite/engine.h"
#include "lite/recognizers/recognizers.h"
#include "lite/recognizers/registry.h"
#include "lite/validators/validator_registry.h"
#include "lite/validators/validators_extra.h"
#include "lite/validators/validators_plates.h"
#include "lite/validators/validators_za.h"

namespace {

using velisk::lite::ValidationResult;
using Fn = ValidationResult (*)(std::string_view);

// Random strings following a shape: 'd' a digit, 'A' a capital, 'x' a
// capital or digit, anything else itself.
std::vector<std::string> RandomPool(std::string_view shape) {
  // The seed is fixed, and the standard defines the output of mt19937_64 exactly, so a given shape
  // yields the same strings in each run and timings stay comparable.
  std::mt19937_64 rng(42);
  // 16,384 strings. The size must stay a power of two, because BM_Validator wraps its index with a
  // bit mask of size - 1.
  std::vector<std::string> pool(1 << 14);
  const std::string alnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (std::string& s : pool) {
    for (char c : shape) {
      // Only these three characters are replaced, so spaces, dashes and other letters in a shape
      // reach the validator as they stand. A shape can't ask for a literal d, A or x.
      if (c == 'd')
        s.push_back(static_cast<char>('0' + rng() % 10));
      else if (c == 'A')
        s.push_back(static_cast<char>('A' + rng() % 26));
      else if (c == 'x')
        s.push_back(alnum[rng() % alnum.size()]);
      else
        s.push_back(c);
    }
  }
  return pool;
}

// Times one validator on strings prepared before the loop, so generating them costs nothing in the
// measurement. The shape decides which inputs the validator meets, not whether they are valid.
void BM_Validator(benchmark::State& state, Fn fn, std::string_view shape) {
  const std::vector<std::string> pool = RandomPool(shape);
  size_t i = 0, ok = 0;
  for (auto _ : state) {
    // The mask replaces a modulo: index 16384 & 16383 is 0, so the pool starts over. At 1,000,000
    // iterations each string comes up about 61 times. Results other than Invalid are counted to
    // give the call an effect that is read after the loop.
    ok += fn(pool[i++ & (pool.size() - 1)]) != ValidationResult::Invalid;
  }
  benchmark::DoNotOptimize(ok);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The validator's name serves both as the case name, as in BM_Validator/validateCCC, and as the
// function passed on, which must convert to Fn. The fixed count makes all cases run the same
// number of calls.
#define VALIDATOR_BENCH(fn, shape) \
  BENCHMARK_CAPTURE(BM_Validator, fn, velisk::lite::fn, shape)->Iterations(1000000)

VALIDATOR_BENCH(validateCCC, "dddd dddd dd dddddddddd");
VALIDATOR_BENCH(validateCUPS, "ESddddddddddddddddAA");
VALIDATOR_BENCH(validateCatastro, "dddddddAAddddAddddAA");
VALIDATOR_BENCH(validateLuhnWeak, "ddddddddddddddd");
VALIDATOR_BENCH(validateSIRENSIRET, "ddd ddd ddd ddddd");
VALIDATOR_BENCH(validateSIRENLabelled, "ddd ddd ddd");
VALIDATOR_BENCH(validateRIB, "ddddd ddddd xxxxxxxxxxx dd");
VALIDATOR_BENCH(validateSPI, "dddddddddddd");
VALIDATOR_BENCH(validateRVNR, "ddddddddAddd");
VALIDATOR_BENCH(validateKVNR, "Addddddddd");
// D, E and Z are not shape letters, so each input keeps the DE and ZZZ, and only its digits vary.
VALIDATOR_BENCH(validateSEPACreditorID, "DEddZZZddddddddddd");
VALIDATOR_BENCH(validateNISS, "1dddddddddd");
VALIDATOR_BENCH(validateNIB, "ddddddddddddddddddddd");
VALIDATOR_BENCH(validateNIFWeak, "ddd ddd ddd");
VALIDATOR_BENCH(validateCNPJAlnum, "xx.xxx.xxx/xxxx-dd");
VALIDATOR_BENCH(validateCNS, "ddddddddddddddd");
VALIDATOR_BENCH(validatePIS, "ddddddddddd");
VALIDATOR_BENCH(validateRenavam, "ddddddddddd");
VALIDATOR_BENCH(validateCLABE, "dddddddddddddddddd");
VALIDATOR_BENCH(validateClaveElector, "AAAAAAddddddddHddd");
// The century is pinned to 19, but the digits after it are free, so the places for month and day
// can hold impossible values such as 73.
VALIDATOR_BENCH(validatePersonnummerBare, "19dddddd-dddd");
VALIDATOR_BENCH(validateOrgnr, "dddddd-dddd");
VALIDATOR_BENCH(validateUTR, "dddddddddd");
VALIDATOR_BENCH(validateABA, "ddddddddd");
VALIDATOR_BENCH(validateNPI, "dddddddddd");
VALIDATOR_BENCH(validateZAID, "dddddddddddd");
VALIDATOR_BENCH(validateZATaxRef, "dddddddddd");
VALIDATOR_BENCH(validateZAVAT, "4ddddddddd");
VALIDATOR_BENCH(validateZACompanyReg, "20dd/dddddd/dd");
// The x class draws from all 36 letters and digits, including I, O and Q, which a VIN may not
// contain. Only about (33/36)^17, or 23 percent, of the inputs are free of them.
VALIDATOR_BENCH(validateVIN, "xxxxxxxxxxxxxxxxx");
// Follows the second line of a passport's machine-readable zone, 44 characters with the fillers as
// literals. The sex field takes any capital here, not just M or F.
VALIDATOR_BENCH(validateMRZ, "xxxxxxxxxdAAAdddddddAddddddd<<<<<<<<<<<<<<dd");
VALIDATOR_BENCH(validateESPlate, "dddd AAA");
VALIDATOR_BENCH(validateDEPlate, "AA-AA ddd");
VALIDATOR_BENCH(validateSEPlate, "AAA ddd");
// A DNI's letter follows from its eight digits, so a random capital is the right one about once in
// 26 inputs.
VALIDATOR_BENCH(validateSpanishNIF, "ddddddddA");

void BM_IdentifierRecognizers(benchmark::State& state) {
  static const char* lines[] = {
      "DNI 12.345.678-Z, NIE X-1234567-L, cuenta 2100 0418 45 0200051332.\n",
      "CUPS ES0021000000000001RK, catastro 9872023VH5797S0001WX, matricula 1234 BCD.\n",
      "CPF 111.444.777-35, CNPJ 11.222.333/0001-81, placa ABC1D23, renavam 01234567897.\n",
      "SIRET 732 829 320 00017, RCS Paris B 732 829 320, plaque AB-123-CD, RIB 30004 00123 "
      "00012345678 43.\n",
      "Rentenversicherung 65 170839 J 003, HRB 12345, Kennzeichen M-AB 1234.\n",
      "SSN 123-45-6780, NPI 1234567893, routing 011000015, EIN 12-3456789.\n",
      "ID 800101 5009 087, SARS 0123456782, reg 2001/123456/07, VIN 1M8GDM9AXKP042788.\n",
      "personnummer 19811218-9876, orgnr 556036-0793, bankgiro 5050-1055, bilen ABC 123.\n",
      "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<\n"
      "L898902C36UTO7408122F1204159ZE184226B<<<<<10\n",
  };
  std::string text;
  // The modulus must equal the number of entries in lines, which is 9: the SIRET and passport
  // entries are each two adjacent literals joined into one. The size is tested before appending,
  // so the text ends on a whole line, slightly past 1 MB.
  for (size_t i = 0; text.size() < (1 << 20); ++i) text += lines[i % 9];
  std::vector<velisk::lite::RecognizerPtr> recs;
  // The four factories must share one function type for this braced list to compile. Their
  // recognizers are moved into one vector before timing starts, so building them is not measured
  // here.
  for (auto family : {velisk::lite::idRecognizers, velisk::lite::extraIDRecognizers,
                      velisk::lite::plateRecognizers, velisk::lite::bankRecognizers}) {
    for (auto& r : family()) recs.push_back(std::move(r));
  }
  const std::vector<std::string> locales = {"es", "en", "en_US", "en_ZA", "pt_BR", "fr",
                                            "de", "sv", "it",    "pt_PT", "es_MX"};
  for (auto _ : state) {
    // A new Scan for each pass keeps its construction inside the timing and lets nothing held by
    // one Scan speed up the next.
    velisk::lite::Scan scan(text, locales);
    size_t n = velisk::lite::runRecognizers(velisk::base::Background(), recs, scan).size();
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_IdentifierRecognizers)->Unit(benchmark::kMillisecond);

// Building the five pattern families, as every engine does once at start-up:
// mostly RE2 compiling their expressions.
void BM_BuildPatternFamilies(benchmark::State& state) {
  for (auto _ : state) {
    size_t n = 0;
    for (auto family : {velisk::lite::genericRecognizers, velisk::lite::idRecognizers,
                        velisk::lite::extraIDRecognizers, velisk::lite::plateRecognizers,
                        velisk::lite::bankRecognizers}) {
      // The returned family is a temporary that dies at the end of this statement, so the time
      // covers destroying the recognizers as well as building them.
      n += family().size();
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_BuildPatternFamilies)->Unit(benchmark::kMillisecond);

// The text-wide pre-checks (digit and capital runs, IBAN and VAT starts) on
// about 1 KB of prose with a few numbers, as most documents are: each reads
// the whole text.
void BM_PreChecksProse(benchmark::State& state) {
  // The paragraph is 217 bytes long, so five copies are needed to pass 1024, giving 1085 bytes.
  std::string text;
  while (text.size() < 1024) {
    text +=
        "Dear Ms. Lopez, thank you for your letter of 12 March about the order. We "
        "have sent the parts to the address you gave us, and the invoice will follow "
        "by post within two weeks. Kind regards, the Customer Service team.\n";
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(velisk::lite::textRuns(text));
    benchmark::DoNotOptimize(velisk::lite::hasIBANStart(std::string_view(text)));
    benchmark::DoNotOptimize(velisk::lite::hasVATStart(std::string_view(text)));
  }
  // The text is counted once per iteration although three checks run over it, so the rate is that
  // of the three together.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_PreChecksProse);

// The registry's pattern gate over 64 KB of prose and identifiers: on its
// first pass (arg 1), as a one-shot command meets it, its automaton builds
// its states as the text needs them; on later passes (arg 0) it reads the
// states it has.
void BM_PatternGate(benchmark::State& state) {
  const bool first = state.range(0) == 1;
  std::string text;
  for (int i = 0; text.size() < (64 << 10); ++i) {
    // The numbers change with i, so the gate doesn't meet one repeated block. The first round
    // gives file 48213 and date 1/03/2024; the day stays within 1 to 28.
    text += "Estimada Sra. Gómez: le escribo por el expediente " + std::to_string(48213 + i * 7) +
            " del " + std::to_string(1 + i % 28) + "/03/2024, NIE X" +
            std::to_string(1234567 + i * 31) + "L, IBAN ES91 2100 0418 45" +
            std::to_string(10000000 + i * 97) + ".\n";
    text += "Contact: ana" + std::to_string(i) + "@example.org, www.example.com/p/" +
            std::to_string(i) + ", Dr. Müller, plate " + static_cast<char>('A' + i % 26) + "B-" +
            std::to_string(100 + i % 900) + "-CD, VAT DE" + std::to_string(123456789 + i) + ".\n";
  }
  // Built once and handed to each gate, so replacing a gate does not compile the recognizers
  // again.
  const auto recognizers = velisk::lite::defaultRecognizers();
  auto gate = std::make_unique<velisk::lite::PatternGate>(recognizers);
  // This untimed pass lets the automaton build its states for this very text; the loop then reuses
  // the same gate.
  if (!first) benchmark::DoNotOptimize(gate->Run(text));
  for (auto _ : state) {
    // Each first pass needs a gate that has read nothing. The assignment builds the new gate and
    // destroys the old one, both while the clock is stopped, so only Run is timed.
    if (first) {
      state.PauseTiming();
      gate = std::make_unique<velisk::lite::PatternGate>(recognizers);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(gate->Run(text));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_PatternGate)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
