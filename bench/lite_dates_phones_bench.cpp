/*
 * Times the date and phone recognizers on about 1 MiB of generated text in which real-looking
 * phones and dates stand among amounts, references and ids. DigitText builds that text before the
 * loop, and each iteration then recognizes it through a new Scan. The date benchmark runs with and
 * without line breaks, while the phone benchmark also reports how often the phone library was
 * consulted, from counters read before and after its loop.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "lite/recognizers/dates.h"
#include "lite/recognizers/phone.h"

namespace {

using velisk::lite::DateRecognizer;
using velisk::lite::PhoneRecognizer;

// About 1 MB of digit-heavy prose: phones, dates, amounts, references, ids.
std::string DigitText(bool oneLine) {
  std::mt19937 rng(7);
  auto num = [&](int digits) {
    std::string s;
    for (int i = 0; i < digits; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
  };
  // Both separators are one byte and the seed is fixed, so the two texts differ only in their line
  // breaks. No other piece holds a newline, so oneLine gives a single line of about 1 MiB.
  const char* sep = oneLine ? " " : "\n";
  std::string out;
  while (out.size() < (1u << 20)) {
    switch (rng() % 8) {
      case 0:
        out += "Tel. 6" + num(2) + " " + num(3) + " " + num(3) + ", ";
        break;
      case 1:
        // Days 1 to 28 and months 01 to 09 make each of these a real calendar date, such as
        // 28/02/1957.
        out += "born " + std::to_string(1 + rng() % 28) + "/0" + std::to_string(1 + rng() % 9) +
               "/19" + num(2) + sep;
        break;
      case 2:
        out += "total " + num(1) + "." + num(3) + "." + num(3) + ",89 EUR; ";
        break;
      case 3:
        out += "Reglamento (UE) 2016/" + num(3) + " art. " + num(2) + sep;
        break;
      case 4:
        out += "order " + num(10) + " ref " + num(6) + "/2019 ";
        break;
      case 5:
        // These day and month digits are unrestricted, so the text also holds impossible dates
        // such as 47.83.2012.
        out += "+44 20 " + num(4) + " " + num(4) + " | " + num(2) + "." + num(2) + ".20" + num(2) +
               " | ";
        break;
      case 6:
        out += "12 de marzo de 19" + num(2) + ", 2010-2015, March 2010 – June 2015" + sep;
        break;
      default:
        out += "id " + num(8) + "Z ip 10." + num(2) + "." + num(2) + ".1 ";
        break;
    }
  }
  return out;
}

void BM_DateRecognizer(benchmark::State& state) {
  const std::string text = DigitText(state.range(0) != 0);
  const DateRecognizer r;
  size_t found = 0;
  for (auto _ : state) found = r.Recognize(velisk::lite::Scan(text)).size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["findings"] = static_cast<double>(found);
}
BENCHMARK(BM_DateRecognizer)->Arg(0)->Arg(1)->ArgNames({"one_line"})->Unit(benchmark::kMillisecond);

void BM_PhoneRecognizer(benchmark::State& state) {
  const std::string text = DigitText(false);
  const PhoneRecognizer r;
  size_t found = 0;
  // The difference between two readings leaves out questions counted before this loop, such as
  // those of an earlier run of this function.
  const auto before = velisk::lite::phoneLibraryQuestions();
  const std::vector<std::string> locales = {"es", "en"};
  for (auto _ : state) found = r.Recognize(velisk::lite::Scan(text, locales)).size();
  const auto after = velisk::lite::phoneLibraryQuestions();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  const double runs = static_cast<double>(state.iterations());
  state.counters["findings"] = static_cast<double>(found);
  // Candidates are the base for the ratio below: 3000 parses for 2000 candidates would give a
  // parse_per_asked of 1.5, whatever the number of iterations.
  const double asked = static_cast<double>(after.candidates - before.candidates);
  state.counters["asked_per_run"] = asked / runs;
  state.counters["parse_per_asked"] = static_cast<double>(after.parse - before.parse) / asked;
  // Parses are library calls; validity and possibility questions are often
  // answered without the library's own check, so they are counted as asked.
  state.counters["parse_calls"] = static_cast<double>(after.parse - before.parse) / runs;
  state.counters["valid_asked"] = static_cast<double>(after.valid - before.valid) / runs;
  state.counters["possible_asked"] = static_cast<double>(after.possible - before.possible) / runs;
}
BENCHMARK(BM_PhoneRecognizer)->Unit(benchmark::kMillisecond);

}  // namespace
