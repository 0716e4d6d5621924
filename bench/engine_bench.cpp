// The engine's text road and its two heavy steps:
//   - AnonymizeText on 1 KB chat messages in synthetic mode with the local
//     detector and the real generator (what the chat proxy pays per request);
//     p50 and p95 over all calls are in the counters;
//   - parseModelJSON on a 2 MB entity reply;
//   - unionEntities on 10 MB of text against a reply with 10k covering
//     texts, and the covering check alone, by index and by the literal scan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "anonymize/unicode.h"
#include "base/context.h"
#include "base/log.h"
#include "engine/cover_index.h"
#include "engine/engines.h"
#include "engine/reply.h"
#include "lite/engine.h"

namespace {

using namespace velisk;

const char* kGiven[] = {"Lucía", "Javier", "Carmen", "Andrés", "Marta", "Pablo", "Elena", "Diego"};
const char* kFamily[] = {"Fernández", "Navarro", "Ortega",  "Delgado",
                         "Castillo",  "Romero",  "Herrera", "Morales"};

std::string Person(size_t i) {
  return fmt::format("{} {} {}", kGiven[i % 8], kFamily[(i / 8) % 8], kFamily[(i / 64 + 3) % 8]);
}

// A chat message of about 1 KB with a person, an e-mail, a phone, an
// identifier and an account.
std::string Message(size_t i) {
  std::string m = fmt::format(
      "Hola, necesito ayuda para redactar una reclamación. Me llamo {} y mi correo es "
      "usuario{}@correo-ejemplo.es; podéis llamarme al 6{:02d} {:03d} {:03d}. Mi DNI es 12345678Z "
      "y la "
      "cuenta donde quiero el reembolso es ES91 2100 0418 4502 0005 1332. ",
      Person(i), i, 10 + i % 80, i % 1000, (i * 7) % 1000);
  while (m.size() < 1000) {
    m += "El pedido llegó tarde y en mal estado, y el servicio de atención no respondió a mis "
         "mensajes "
         "durante dos semanas. ";
  }
  return m;
}

std::shared_ptr<const lite::Engine> LiteEngine() {
  static std::shared_ptr<const lite::Engine> e(std::move(*lite::Engine::New("")));
  return e;
}

void BM_AnonymizeTextSynthetic1KB(benchmark::State& state) {
  // One info line per call is the service's own; it is not what is measured.
  base::log::SetSinkForTest([](base::log::Level, std::string_view) {});
  auto svc = engine::LiteEngine({}, engine::NewLiteDetector(LiteEngine(), "medium"));
  (void)svc->Generators->Warm();
  std::vector<std::string> messages;
  for (size_t i = 0; i < 16; ++i) messages.push_back(Message(i));
  std::vector<double> ms;
  size_t i = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto r = svc->AnonymizeText(base::Background(), messages[i++ % messages.size()], "synthetic",
                                nullptr);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
  base::log::SetSinkForTest(nullptr);
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_AnonymizeTextSynthetic1KB)->Unit(benchmark::kMillisecond)->MinTime(3);

// A reply of entities as a model writes it, about 2 MB.
std::string Reply(size_t bytes) {
  std::string out = R"({"entities":[)";
  for (size_t i = 0; out.size() < bytes; ++i) {
    if (i > 0) out += ",";
    out += fmt::format(
        R"({{"id":"n{0}","type":"NAME","locale":"es","generator":"person.name","keep":false,"parts":[)"
        R"({{"role":"fullName","original":"{1}","transform":"fullName"}},)"
        R"({{"role":"titledLastName","original":"Sra. {2}","transform":"prefixLastName"}}]}},)"
        R"({{"id":"e{0}","type":"EMAIL","locale":"es","generator":"internet.email","keep":false,"parts":[)"
        R"({{"role":"email","original":"usuario{0}@correo-ejemplo.es","transform":"email"}}]}})",
        i, Person(i), kFamily[i % 8]);
  }
  return out + R"(],"image_redactions":[]})";
}

void BM_ParseModelJSON2MB(benchmark::State& state) {
  const std::string reply = Reply(2 << 20);
  for (auto _ : state) {
    auto r = engine::parseModelJSON(reply);
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_ParseModelJSON2MB)->Unit(benchmark::kMillisecond);

// 10 MB of letter paragraphs, and the model's reply covering the first
// 10,000 distinct values (every third paragraph's e-mail left out).
struct UnionCase {
  std::string text;
  engine::modelResponse reply;
};

const UnionCase& Union10MB() {
  static const UnionCase c = [] {
    UnionCase u;
    for (size_t i = 0; u.text.size() < (10u << 20); ++i) {
      u.text += fmt::format(
          "Expediente {}. La señora {} presentó su solicitud. Puede escribirle a "
          "usuario{}@correo-ejemplo.es "
          "o llamarla al 6{:02d} {:03d} {:03d}. La tramitación seguirá su curso ordinario.\n\n",
          i, Person(i), i, 10 + i % 80, i % 1000, (i * 7) % 1000);
      if (u.reply.Entities.size() < 10000) {
        u.reply.Entities.push_back({.ID = fmt::format("n{}", i),
                                    .Type = "NAME",
                                    .Generator = "person.name",
                                    .Parts = {{.Original = Person(i), .Transform = "fullName"}}});
        if (i % 3 != 0) {
          u.reply.Entities.push_back(
              {.ID = fmt::format("e{}", i),
               .Type = "EMAIL",
               .Generator = "internet.email",
               .Parts = {{.Original = fmt::format("usuario{}@correo-ejemplo.es", i),
                          .Transform = "email"}}});
        }
      }
    }
    return u;
  }();
  return c;
}

void BM_UnionEntities10MB(benchmark::State& state) {
  const UnionCase& c = Union10MB();
  auto det = engine::NewLiteDetector(LiteEngine(), "medium");
  engine::modelRunParams params{.Mode = "synthetic", .Text = c.text};
  int64_t added = 0, findings = 0;
  for (auto _ : state) {
    auto r = det->unionEntities(base::Background(), c.text, params, c.reply);
    if (!r) state.SkipWithError(r.error().message().c_str());
    added = static_cast<int64_t>(r->Entities.size());
    findings = r->Findings;
  }
  state.counters["added"] = static_cast<double>(added);
  state.counters["findings"] = static_cast<double>(findings);
  state.counters["covering"] = static_cast<double>(c.reply.Entities.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.text.size()));
}
BENCHMARK(BM_UnionEntities10MB)->Unit(benchmark::kMillisecond)->Iterations(2);

// The covering check alone over the findings of 1 MB against 10k covering texts.
void BM_CoveringCheck(benchmark::State& state) {
  const UnionCase& c = Union10MB();
  auto [covering, kept] = engine::llmCover(c.reply);
  auto found =
      LiteEngine()->Detect(base::Background(), std::string_view(c.text).substr(0, 1 << 20), {});
  const bool literal = state.range(0) == 0;
  for (auto _ : state) {
    engine::coverIndex index(covering);
    int64_t covered = 0;
    for (const lite::Finding& f : *found) {
      covered += literal ? engine::liteUnionCovered(f.Text, f.Type, covering)
                         : index.Covered(anonymize::normWS(f.Text), f.Type);
    }
    benchmark::DoNotOptimize(covered);
  }
  state.counters["findings"] = static_cast<double>(found->size());
  state.SetLabel(literal ? "literal scan" : "index (built per call)");
}
BENCHMARK(BM_CoveringCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
