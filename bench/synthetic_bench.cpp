// How costly generators are to make and to use: these figures decide how
// often callers may make interpreters.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lite/text/runes.h"
#include "synthetic/generator.h"
#include "synthetic/script.h"

namespace {

using velisk::synthetic::Generator;

// Reads the second field of Linux's /proc/self/statm, the resident page count, and multiplies it
// by the page size: 25,600 pages of 4,096 bytes give 100 MiB. If the file can't be opened or
// parsed, the result is 0.
size_t ResidentBytes() {
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// An interpreter that compiles the script from its source, as the first
// generator of a process does.
void BM_NewGeneratorCold(benchmark::State& state) {
  for (auto _ : state) {
    // Constructed inside the loop so that no iteration can reuse a script object that an earlier
    // one has already run.
    velisk::js::CompiledScript fresh("cold.js", velisk::synthetic::GeneratorScript());
    auto vm = velisk::js::Interpreter::New();
    if (!vm) state.SkipWithError(vm.error().message().c_str());
    auto st = (*vm)->Do([&](velisk::js::Scope& s) -> velisk::base::Status {
      if (auto r = s.Run(fresh); !r) return velisk::base::Fail(r.error());
      // Seeding makes the measurement cover a first call into the loaded script as well as its
      // loading.
      auto call = s.Eval("veliskFaker.setSeed(42)");
      if (!call) return velisk::base::Fail(call.error());
      return velisk::base::Ok();
    });
    if (!st) state.SkipWithError(st.error().message().c_str());
  }
}
BENCHMARK(BM_NewGeneratorCold)->Unit(benchmark::kMillisecond);

// NewGenerator with the compiled bundle cached; the counter is the resident
// memory each live generator holds.
void BM_NewGeneratorCached(benchmark::State& state) {
  (void)Generator::New(1);  // compiles the bundle once
  std::vector<std::unique_ptr<Generator>> live;
  // Taken after the first generator has compiled the bundle, so that this shared cost is not
  // charged to the generators counted below.
  size_t before = ResidentBytes();
  for (auto _ : state) {
    auto g = Generator::New(42);
    if (!g) state.SkipWithError(g.error().message().c_str());
    // Up to eight generators are kept alive so that their memory still shows in the second
    // reading. Later ones are destroyed at the end of their iteration, within the timed part.
    if (live.size() < 8) live.push_back(std::move(*g));
  }
  size_t after = ResidentBytes();
  // Divides the growth by the generators really kept, which may be fewer than eight in a short
  // run, and then by 2^20. Growth of 80 MiB over eight generators gives 10.
  state.counters["rss_per_generator_MB"] =
      live.empty()
          ? 0
          : static_cast<double>(after - before) / static_cast<double>(live.size()) / (1 << 20);
}
BENCHMARK(BM_NewGeneratorCached)->Unit(benchmark::kMillisecond);

void BM_ResolveCachedEntity(benchmark::State& state) {
  auto g = Generator::New(42);
  if (!g) {
    state.SkipWithError(g.error().message().c_str());
    return;
  }
  // The loop repeats exactly the template, type and original of the untimed call below, so the
  // first resolution of this entity stays out of the figures.
  const char* tmpl = "{{person.NAME_1a2b.fullName.es}}";
  (void)(*g)->ResolveTemplate(tmpl, "NAME", "Ana Ruiz");
  for (auto _ : state) {
    auto v = (*g)->ResolveTemplate(tmpl, "NAME", "Ana Ruiz");
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveCachedEntity);

// A first request per entity: every call draws a new person.
void BM_ResolveNewEntity(benchmark::State& state) {
  auto g = Generator::New(42);
  if (!g) {
    state.SkipWithError(g.error().message().c_str());
    return;
  }
  long n = 0;
  for (auto _ : state) {
    // The counter puts a new entity ID in each template: NAME_0, NAME_1 and so on. Building that
    // string is part of the measured time.
    auto v = (*g)->ResolveTemplate("{{person.NAME_" + std::to_string(n++) + ".fullName.es}}",
                                   "NAME", "");
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveNewEntity);

// The names voter over 300 names and 4 locales in a new interpreter: the
// first call builds each locale's name sets.
const char* kVoteCall =
    "(() => { const g = "
    "['Ana','Carmen','Hans','Jean','Marco','Lucía','Pierre','Giulia','Klaus','Sophie'];"
    " const s = "
    "['García','Müller','Martin','Rossi','Fernández','Schmidt','Dubois','Bianchi','López','Weber'];"
    " const v = []; for (let i = 0; i < 300; i++) v.push(g[i % 10] + ' ' + s[(i * 7) % 10]);"
    " return veliskFaker.namesVote(JSON.stringify(v), '[\"es\",\"fr\",\"de\",\"it\"]'); })()";

void BM_NamesVoteFirstUse(benchmark::State& state) {
  for (auto _ : state) {
    // Creating the interpreter and loading the bridge are setup and stay untimed. The interpreter
    // is destroyed at the end of the iteration, after timing has resumed, so its teardown is
    // counted.
    state.PauseTiming();
    auto vm = velisk::js::Interpreter::New();
    if (!vm) state.SkipWithError(vm.error().message().c_str());
    auto loaded =
        (*vm)->Do([](velisk::js::Scope& s) { return velisk::synthetic::LoadFakerBridge(s); });
    if (!loaded) state.SkipWithError(loaded.error().message().c_str());
    state.ResumeTiming();
    auto st = (*vm)->Do([](velisk::js::Scope& s) -> velisk::base::Status {
      // Both indexes in the script depend only on i modulo 10, so its 300 names are ten full names
      // repeated 30 times: i = 1 and i = 11 both give "Carmen Bianchi".
      auto v = s.Eval(kVoteCall);
      if (!v) return velisk::base::Fail(v.error());
      return velisk::base::Ok();
    });
    if (!st) state.SkipWithError(st.error().message().c_str());
  }
}
BENCHMARK(BM_NamesVoteFirstUse)->Unit(benchmark::kMillisecond);

// The same call once the sets are built.
void BM_NamesVoteWarm(benchmark::State& state) {
  auto vm = velisk::js::Interpreter::New();
  if (!vm) {
    state.SkipWithError(vm.error().message().c_str());
    return;
  }
  // Shared by the warm-up and the timed loop, so that both evaluate the same call on the same
  // interpreter.
  auto run = [&] {
    return (*vm)->Do([](velisk::js::Scope& s) -> velisk::base::Status {
      if (auto v = s.Eval(kVoteCall); !v) return velisk::base::Fail(v.error());
      return velisk::base::Ok();
    });
  };
  // The bridge must load before the first vote; if loading fails, the short-circuit skips the
  // vote. That untimed vote builds the name sets which the loop then finds ready.
  if (auto st =
          (*vm)->Do([](velisk::js::Scope& s) { return velisk::synthetic::LoadFakerBridge(s); });
      !st || !run()) {
    state.SkipWithError("load or first vote failed");
    return;
  }
  for (auto _ : state) {
    if (!run()) state.SkipWithError("vote failed");
  }
}
BENCHMARK(BM_NamesVoteWarm)->Unit(benchmark::kMillisecond);

// ResolvePlan over 200 entities of one type in "tight" mode (up to 32 draws
// per mention for addresses, companies and URLs), each with two mentions;
// the generator is reseeded before each run so that nothing is cached. The
// script runs on the interpreter's thread, so wall time is what counts.
using velisk::synthetic::Entity;
using velisk::synthetic::Part;

Part Mention(std::string original, std::string transform) {
  Part p;
  p.Original = std::move(original);
  p.Transform = std::move(transform);
  return p;
}

// Builds the plan from the index alone, so each run gets the same input. The different divisors
// vary the word combinations: for NAME, i = 123 gives NAME_124 with "Pablo Martín López" and "Sr.
// Martín". An unlisted type falls to the last branch.
std::vector<Entity> PlanOf(const std::string& type, int n) {
  const char* given[] = {"Ana",   "Luis",  "Marta", "Pablo", "Lucía",
                         "Jorge", "Elena", "Raúl",  "Sara",  "Iván"};
  const char* family[] = {"García",  "López",  "Martín", "Sánchez", "Romero",
                          "Navarro", "Torres", "Gil",    "Ruiz",    "Vidal"};
  const char* street[] = {"Calle Mayor", "Avenida de la Paz", "Calle del Prado", "Paseo de Gracia",
                          "Calle Real"};
  const char* city[] = {"28013 Madrid", "08001 Barcelona", "41001 Sevilla", "46001 Valencia",
                        "50001 Zaragoza"};
  std::vector<Entity> plan;
  for (int i = 0; i < n; ++i) {
    std::string id = type + "_" + std::to_string(i + 1);
    std::string g = given[i % 10], f = family[(i / 10) % 10], f2 = family[(i / 3) % 10];
    Entity e;
    e.ID = id;
    e.Type = type;
    e.Locale = "es";
    if (type == "NAME") {
      e.Parts = {Mention(g + " " + f + " " + f2, "fullName"),
                 Mention("Sr. " + f, "prefixLastName")};
    } else if (type == "ORG") {
      // The index at the end keeps company names distinct even where the words repeat. The second
      // mention is the same name in capitals without "S.L.", so the two differ in both case and
      // suffix.
      std::string name = f + " " + given[(i / 7) % 10] + " Consultores " + std::to_string(i);
      e.Parts = {Mention(name + " S.L.", "name"),
                 Mention(velisk::lite::runes::Upper(name), "name")};
    } else if (type == "ADDRESS") {
      // The second mention holds only the postcode and city of the first. For i = 7 they are
      // "Calle del Prado 8, 08001 Barcelona" and "08001 Barcelona".
      e.Parts = {Mention(std::string(street[i % 5]) + " " + std::to_string(i + 1) + ", " +
                             city[(i / 5) % 5],
                         "fullAddress"),
                 Mention(city[(i / 5) % 5], "fullAddress")};
    } else if (type == "URL") {
      e.Parts = {
          Mention(
              "https://www." + velisk::lite::runes::Lower(f) + std::to_string(i) + ".es/contacto",
              "url"),
          Mention("www." + velisk::lite::runes::Lower(f) + std::to_string(i) + ".es", "url")};
    } else if (type == "EMAIL") {
      // Both addresses of an entity share a domain, and the modulus spreads the entities over 17
      // domains: i = 20 gives user20 and info20 at empresa3.es.
      e.Parts = {Mention("user" + std::to_string(i) + "@empresa" + std::to_string(i % 17) + ".es",
                         "email"),
                 Mention("info" + std::to_string(i) + "@empresa" + std::to_string(i % 17) + ".es",
                         "email")};
    } else if (type == "PHONE") {
      // The number stays nine digits long for the 200 entities used here, which the substr calls
      // below rely on. For i = 1 the mentions are "+34 600 007 919" and "600007919".
      std::string digits = std::to_string(600000000 + i * 7919);
      e.Parts = {
          Mention("+34 " + digits.substr(0, 3) + " " + digits.substr(3, 3) + " " + digits.substr(6),
                  "phoneNumber"),
          Mention(digits, "phoneNumber")};
    } else {  // ID: national identifiers and other codes
      // The letter is the DNI check letter, picked by the number modulo 23, so the table must keep
      // its 23 letters in this order. For i = 0, 10000000 leaves 14, which selects Z.
      char letter = "TRWAGMYFPDXBNJZSQVHLCKE"[(10000000 + i) % 23];
      e.Parts = {Mention("DNI " + std::to_string(10000000 + i) + letter, "samePattern"),
                 Mention("EXP-" + std::to_string(2024000 + i), "samePattern")};
    }
    plan.push_back(std::move(e));
  }
  return plan;
}

void BM_ResolvePlan200Tight(benchmark::State& state, std::string type) {
  auto g = Generator::New(42);
  if (!g) {
    state.SkipWithError(g.error().message().c_str());
    return;
  }
  velisk::synthetic::Control control;
  // Set once before the loop, so the benchmark relies on this setting outlasting each Reseed.
  control.Length = "tight";
  (*g)->SetControl(control);
  std::vector<Entity> plan = PlanOf(type, 200);
  size_t pairs = 0;
  int64_t seed = 1;
  for (auto _ : state) {
    state.PauseTiming();
    // Seeds count up from 1, so iterations draw differently while a repeated run goes through the
    // same sequence. Reseeding is kept out of the timing.
    if (auto st = (*g)->Reseed(seed++); !st) state.SkipWithError(st.error().message().c_str());
    state.ResumeTiming();
    auto r = (*g)->ResolvePlan(plan, nullptr);
    // Overwritten on each pass, so the counter shows the mappings of the last run and not a total.
    pairs = r.Mappings.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["pairs"] = static_cast<double>(pairs);
  state.SetItemsProcessed(state.iterations() * 200);  // items: entities
}
// The second argument becomes the suffix of the benchmark's name and the third is passed as the
// type. Without UseRealTime the library would pace the run and compute rates from this thread's
// CPU time, which misses the interpreter's work.
BENCHMARK_CAPTURE(BM_ResolvePlan200Tight, NAME, std::string("NAME"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ResolvePlan200Tight, ORG, std::string("ORG"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ResolvePlan200Tight, ADDRESS, std::string("ADDRESS"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ResolvePlan200Tight, URL, std::string("URL"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ResolvePlan200Tight, EMAIL, std::string("EMAIL"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ResolvePlan200Tight, PHONE, std::string("PHONE"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ResolvePlan200Tight, ID, std::string("ID"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
