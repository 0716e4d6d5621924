// Shared pieces of the engine's end-to-end tests: the local detector built
// once per test process, the llama stand-in started through the supervisor
// with a gold file, a recorder of stages, and the 50 KB Spanish test letter.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "engine/engines.h"
#include "lite/engine.h"
#include "llama/runtime.h"

namespace velisk::engine {

// The engine is built on the first call and kept in a function-local static, which C++ initialises
// once even when threads race for it. Later calls return the same object.
inline std::shared_ptr<const lite::Engine> TestLiteEngine() {
  static std::shared_ptr<const lite::Engine> engine = [] {
    auto e = lite::Engine::New("");
    return std::shared_ptr<const lite::Engine>(std::move(*e));
  }();
  return engine;
}

inline std::shared_ptr<const LiteDetector> TestLiteDetector() {
  return NewLiteDetector(TestLiteEngine(), "medium");
}

// Sets an environment variable for the lifetime of the object. The destructor removes the
// variable, so a value it held before does not come back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

// The stand-in answering from gold (see velisk-llama-standin), with the
// failure modes given, started through the supervisor.
class Standin {
 public:
  explicit Standin(const base::Json& gold, const std::string& modes = "") {
    // Process ID and test name keep apart test processes that run side by side. Build a Standin
    // only inside a running test, since current_test_info() is null elsewhere, and only one at a
    // time: a second in the same test would get the same directory and wipe it.
    dir_ = std::filesystem::temp_directory_path() /
           fmt::format("velisk-engine-{}-{}", ::getpid(),
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "gold.json") << base::DumpJson(gold);
    std::ofstream(dir_ / "model.gguf") << "GGUF";
    requests_ = (dir_ / "requests.jsonl").string();
    // Held by pointer because a growing vector relocates its elements. ScopedEnv would be copied,
    // and destroying the old copy would unset the variable while it is still needed.
    envs_.push_back(
        std::make_unique<ScopedEnv>("VELISK_LLAMA_STANDIN_ORACLE", (dir_ / "gold.json").string()));
    envs_.push_back(std::make_unique<ScopedEnv>("VELISK_LLAMA_STANDIN_REQUESTS", requests_));
    envs_.push_back(std::make_unique<ScopedEnv>("VELISK_LLAMA_STANDIN_MODE", modes));
    envs_.push_back(std::make_unique<ScopedEnv>("VELISK_LLAMA_STANDIN_LOAD_MS", "50"));
    runtime = std::shared_ptr<llama::Runtime>(
        llama::Runtime::NewWithMmproj(VELISK_LLAMA_STANDIN, (dir_ / "model.gguf").string(), ""));
    auto st = runtime->Start(base::Background(), (dir_ / "logs").string());
    // EXPECT rather than ASSERT, because ASSERT returns from the function, which a constructor
    // does not allow. The test therefore goes on after a failed start.
    EXPECT_TRUE(st.has_value()) << st.error().message();
  }
  // Stops the runtime before deleting the directory that holds its logs and the request file. The
  // variables are unset afterwards, when the members are destroyed.
  ~Standin() {
    (void)runtime->Stop();
    std::filesystem::remove_all(dir_);
  }

  // Every chat request received so far.
  std::vector<base::Json> Requests() const {
    std::vector<base::Json> out;
    std::ifstream in(requests_);
    for (std::string line; std::getline(in, line);) {
      // A line that does not parse is left out, so the list can be shorter than the file. A
      // missing file gives an empty list.
      if (auto j = base::ParseJson(line)) out.push_back(*j);
    }
    return out;
  }
  std::string ServerLog() const {
    std::ifstream in(dir_ / "logs" / "llama-server.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::shared_ptr<llama::Runtime> runtime;

 private:
  std::filesystem::path dir_;
  std::string requests_;
  std::vector<std::unique_ptr<ScopedEnv>> envs_;
};

struct StageLog {
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> stages;
  StageSink Sink() {
    // The sink points back to this object, which must outlive it. The lock lets stages arrive from
    // several threads, and the views are copied into strings because their text may be gone after
    // the call.
    return [this](std::string_view stage, std::string_view detail) {
      std::lock_guard lock(mu);
      stages.emplace_back(stage, detail);
    };
  }
  std::vector<std::string> Details(const std::string& stage) {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const auto& [s, d] : stages) {
      if (s == stage) out.push_back(d);
    }
    return out;
  }
};

// One paragraph of the test letter: a person, the person's e-mail address
// and phone, and filler, about 500 bytes.
struct LetterPerson {
  std::string given, family, email, phone;
};

// Nothing is random, so text and gold agree on every run. Full names repeat only after 120 people.
// For i = 13 the given name is entry 3 and the family names are entries 13 / 10 = 1 and 94 % 12 =
// 10: Andrés Navarro Cabrera.
inline std::vector<LetterPerson> LetterPeople(int n) {
  static const char* given[] = {"Lucía", "Javier", "Carmen", "Andrés", "Marta",
                                "Pablo", "Elena",  "Diego",  "Sofía",  "Raúl"};
  static const char* family[] = {"Fernández", "Navarro", "Ortega",  "Delgado",
                                 "Castillo",  "Romero",  "Herrera", "Morales",
                                 "Iglesias",  "Serrano", "Cabrera", "Vidal"};
  std::vector<LetterPerson> out;
  for (int i = 0; i < n; ++i) {
    LetterPerson p;
    p.given = given[i % 10];
    p.family = std::string(family[(i / 10) % 12]) + " " + family[(i * 7 + 3) % 12];
    p.email = fmt::format("contacto{}@correo-ejemplo.es", i);
    // The digits after the 6 run from 10 to 98, which keeps the number at nine digits; i = 13
    // gives 623 481 313.
    p.phone = fmt::format("6{:02d} {:03d} {:03d}", 10 + i % 89, (i * 37) % 1000, (i * 101) % 1000);
    out.push_back(p);
  }
  return out;
}

inline std::string LetterParagraph(int i, const LetterPerson& p) {
  return fmt::format(
      "Expediente número {}. La señora {} {} presentó su solicitud en la oficina y pidió que se le "
      "respondiera por escrito. Puede escribirle a {} o llamarla al {} en horario de mañana. "
      "El servicio revisó la documentación aportada y comprobó que estaba completa, por lo que la "
      "tramitación seguirá su curso ordinario sin más requisitos. Se le comunicará la resolución "
      "en "
      "cuanto se adopte.\n\n",
      i, p.given, p.family, p.email, p.phone);
}

// The letter of n paragraphs, and its gold: per person a NAME entity, an
// EMAIL entity (missed by the model for every fifth) and a PHONE entity.
inline std::pair<std::string, base::Json> Letter(int n) {
  std::string text;
  base::Json entities = base::Json::array();
  const auto people = LetterPeople(n);
  for (int i = 0; i < n; ++i) {
    const LetterPerson& p = people[static_cast<size_t>(i)];
    text += LetterParagraph(i, p);
    // Appends an entity with a single part, whose role and transform are the same string. The miss
    // key is written only when set.
    auto entity = [&](std::string id, std::string type, std::string gen, std::string original,
                      std::string transform, bool miss) {
      base::Json e = {
          {"id", id},
          {"type", type},
          {"locale", "es"},
          {"generator", gen},
          {"keep", false},
          {"parts",
           base::Json::array(
               {{{"role", transform}, {"original", original}, {"transform", transform}}})}};
      if (miss) e["miss"] = true;
      entities.push_back(e);
    };
    entity(fmt::format("n{}", i), "NAME", "person.name", p.given + " " + p.family, "fullName",
           false);
    // Counting starts at 0, so ten people give misses at e0 and e5. The address still stands in
    // the text, where another detector can find it.
    entity(fmt::format("e{}", i), "EMAIL", "internet.email", p.email, "email", i % 5 == 0);
    entity(fmt::format("p{}", i), "PHONE", "phone.number", p.phone, "phoneNumber", false);
  }
  base::Json mappings = base::Json::array();
  for (int i = 0; i < n; ++i) {
    const LetterPerson& p = people[static_cast<size_t>(i)];
    mappings.push_back({{"type", "NAME"},
                        {"original", p.given + " " + p.family},
                        {"replacement", fmt::format("Persona {}", i)}});
  }
  return {text, {{"entities", entities}, {"mappings", mappings}}};
}

}  // namespace velisk::engine
