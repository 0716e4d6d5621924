/*
 * Runs the "anonymise" subcommand: it checks the options, prepares folders, database, profile and
 * engine once, and then spreads the input files over worker threads. Each worker takes the next
 * index from an atomic counter, runs one file through runOne and stores the outcome under a mutex.
 * Text lines appear in input order as soon as the files before them are done, while JSON is
 * written once at the end. A failing file does not stop the others; it shows in its own outcome
 * and in the exit code, which is 0 for success, 1 for a failure and 2 for wrong usage.
 */
#include "app/anonymise_command.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "app/ner_setup.h"
#include "app/ocr_runtime.h"
#include "base/context.h"
#include "base/json.h"
#include "db/db.h"
#include "engine/engines.h"
#include "engine/mode.h"
#include "jobs/job.h"
#include "jobs/job_facts.h"
#include "jobs/profile_run.h"
#include "jobs/profile_source.h"
#include "jobs/store_sink.h"
#include "lite/engine.h"
#include "llama/runtime.h"
#include "provider/factory.h"
#include "storage/paths.h"
#include "store/store.h"
#include "synthetic/snippet.h"

namespace velisk::app {
namespace {

// The command line's method names: the job's own, and "redact"/"replace".
std::string jobMode(const std::string& name) {
  if (name == "redact") return "redaction";
  if (name == "replace") return "replacement";
  // The empty string marks an unknown name, which RunAnonymise reports as wrong usage.
  return engine::KnownMode(name) ? name : "";
}

// Holds the runtimes beside the service so that they stay referenced for as long as files are
// processed. runtime is null unless the engine is llama:MODEL.
struct Engine {
  std::shared_ptr<const engine::Service> service;
  std::shared_ptr<llama::Runtime> runtime;  // the local server, for llama:MODEL
  std::shared_ptr<lite::SidecarRuntime> ner;  // the named-entity sidecar, for lite-v1
};

base::Result<Engine> startEngine(const AnonymiseOptions& o, const engine::EngineSeams& seams,
                                 const storage::Paths& paths, std::FILE* err) {
  auto lite = lite::Engine::New("");
  if (!lite) return base::Fail(lite.error());
  // Has to run before the detector is built, because that step moves the engine out of lite. The
  // detector goes to each of the three engine kinds, so --model matters for remote and local
  // models too.
  auto started = StartNER(**lite, o.model, "medium", err, "velisk anonymise");
  if (!started) return base::FailWrap("--model", started.error());
  std::shared_ptr<lite::SidecarRuntime> ner = std::move(*started);
  auto detector =
      engine::NewLiteDetector(std::shared_ptr<const lite::Engine>(std::move(*lite)), "medium");
  if (o.engine == "lite") return Engine{engine::LiteEngine(seams, detector), nullptr, ner};
  if (o.engine.starts_with("llama:")) {
    std::string model = o.engine.substr(6);
    // A file that exists under the given name wins; otherwise the name is looked up among the
    // stored models.
    if (!std::filesystem::exists(model)) model = paths.PathForModel(model);
    const char* bin = std::getenv("VELISK_LLAMA_SERVER");
    std::shared_ptr<llama::Runtime> rt =
        llama::Runtime::NewWithMmproj(bin ? bin : "llama-server", model, "");
    if (auto st = rt->Start(base::Background(), paths.AppDir); !st) {
      return base::FailWrap("start llama-server", st.error());
    }
    // The service gets the model name as typed after "llama:", not the resolved path.
    return Engine{engine::LocalLLMEngine(seams, rt, o.engine.substr(6), detector), rt, ner};
  }
  // Whatever is neither "lite" nor "llama:" is taken as a URL, so a mistyped engine name also ends
  // up here.
  auto base_url = provider::NormalizeBaseURL(o.engine);
  if (!base_url) return base::FailWrap("--engine", base_url.error());
  // The key is read from the environment only; when it is unset, an empty one is passed on.
  const char* key = std::getenv("VELISK_ENGINE_KEY");
  auto svc = engine::RemoteEngine(
      seams, {.Protocol = "openai-chat", .BaseURL = *base_url, .APIKey = key ? key : ""}, detector);
  if (!svc) return base::Fail(svc.error());
  return Engine{*svc, nullptr, ner};
}

struct FileOutcome {
  std::string input, output, documentID, error;
  std::map<std::string, int64_t> counts;
  int64_t applied = 0, leaks = 0, imageHits = 0, unreadPictures = 0;
  double seconds = 0;
  // A file that was written but still holds originals counts as failed, even though error is
  // empty.
  bool ok() const { return error.empty() && leaks == 0; }
};

std::string outputDirFor(const AnonymiseOptions& o, const std::string& input) {
  if (!o.out.empty()) return o.out;
  std::filesystem::path parent = std::filesystem::path(input).parent_path();
  // "docs/a.txt" goes to "docs/velisk-out"; a bare "a.txt" has no parent path and goes to
  // "velisk-out" in the working directory.
  return (parent.empty() ? std::filesystem::path("velisk-out") : parent / "velisk-out").string();
}

FileOutcome runOne(const engine::Service& svc, store::Store& st, const AnonymiseOptions& o,
                   const std::string& mode, const std::string& input,
                   const engine::StageSink& stage, const engine::ProfileConfig* profile) {
  FileOutcome f;
  f.input = input;
  const auto start = std::chrono::steady_clock::now();
  base::Context ctx = base::Background();
  if (!o.locales.empty()) ctx = jobs::WithLocaleHint(ctx, o.locales);
  // With a profile the mode is not passed on at all; it counts only in the second call.
  auto res = profile ? jobs::AnonymizeWithOptions(svc, ctx,
                                                  {.FilePath = input,
                                                   .Profile = *profile,
                                                   .OutputDir = outputDirFor(o, input),
                                                   .StageSink = stage,
                                                   .NamingStyle = "hash"})
                     : jobs::AnonymizeInternal(svc, ctx, input, "", mode, nullptr, stage, nullptr,
                                               outputDirFor(o, input), false, false);
  if (res) {
    f.output = res->Entry.OutputPath;
    f.documentID = res->Entry.ID;
    f.applied = res->Applied;
    f.leaks = res->LeaksRemaining;
    f.imageHits = res->ImageHits;
    f.unreadPictures = res->UnreadPictures;
    // A table counts every value replaced; other documents each distinct one.
    if (!res->Replaced.empty()) {
      f.counts.insert(res->Replaced.begin(), res->Replaced.end());
    } else {
      for (const anonymize::Mapping& m : res->Mappings) {
        // Adds one per mapping, so two different names of one type give 2 however often they
        // occur. Kept mappings are left out.
        if (!m.Kept) ++f.counts[m.Type];
      }
    }
    // The output exists by now, but a failure to store its pairs still sets error, so the file is
    // reported as failed.
    if (auto stored = jobs::RecordPairs(ctx, st, res->Entry.ID, res->Mappings); !stored) {
      f.error = stored.error().message();
    }
  } else {
    f.error = res.error().message();
  }
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return f;
}

std::string textLine(const FileOutcome& f) {
  // An error replaces the whole line, including the output path that may already be set.
  if (!f.error.empty()) return fmt::format("{}: error: {}", f.input, f.error);
  std::string counts;
  // Each count brings its own leading blank, so the line reads like "out/a.txt PERSON=2  1.25s".
  for (const auto& [type, n] : f.counts) counts += fmt::format(" {}={}", type, n);
  if (counts.empty()) counts = " no personal data found";
  std::string line = fmt::format("{}{}", f.output, counts);
  if (f.imageHits > 0) line += fmt::format("  pictures changed: {}", f.imageHits);
  if (f.unreadPictures > 0) {
    line += fmt::format("  WARNING: {} picture(s) could not be read and were covered whole",
                        f.unreadPictures);
  }
  line += fmt::format("  {:.2f}s", f.seconds);
  if (f.leaks > 0) line += fmt::format("  LEAKS: {} original(s) still in the output", f.leaks);
  return line;
}

// Every key is written for failed files too, with empty or zero values, so that readers find the
// same shape for each file.
base::OrderedJson fileJson(const FileOutcome& f) {
  base::OrderedJson counts = base::OrderedJson::object();
  for (const auto& [type, n] : f.counts) counts[type] = n;
  base::OrderedJson j = base::OrderedJson::object();
  j["input"] = f.input;
  j["output"] = f.output;
  j["document_id"] = f.documentID;
  j["counts"] = std::move(counts);
  j["applied"] = f.applied;
  j["leaks"] = f.leaks;
  j["image_hits"] = f.imageHits;
  j["unread_pictures"] = f.unreadPictures;
  // Rounds to milliseconds: 1.23456 becomes 1235 / 1000 = 1.235.
  j["seconds"] = std::round(f.seconds * 1000) / 1000;
  j["error"] = f.error;
  return j;
}

// One progress line on a terminal: files done and the latest stage.
class Progress {
 public:
  // Off unless err is a terminal, so that a redirected log gets no escape sequences.
  Progress(std::FILE* err, size_t total, bool on)
      : err_(err), total_(total), on_(on && isatty(fileno(err))) {}
  void Stage(const std::string& input, std::string_view stage, std::string_view detail) {
    if (!on_) return;
    std::lock_guard lock(mu_);
    std::string name = std::filesystem::path(input).filename().string();
    std::string bar(20, ' ');
    // Multiplying first matters in whole numbers: 3 of 8 files give 60 / 8 = 7 marks, while 3 / 8
    // would be 0.
    const size_t filled = total_ == 0 ? 0 : done_ * 20 / total_;
    for (size_t i = 0; i < filled; ++i) bar[i] = '#';
    // Returning to the line start and erasing it keeps the tail of a longer earlier line from
    // showing. The views need not end in a null byte, hence the explicit lengths.
    std::fprintf(err_, "\r\033[K[%s] %zu/%zu %s: %.*s %.*s", bar.c_str(), done_, total_,
                 name.c_str(), static_cast<int>(stage.size()), stage.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::fflush(err_);
  }
  void Done() {
    std::lock_guard lock(mu_);
    ++done_;
  }
  void Clear() {
    if (!on_) return;
    std::lock_guard lock(mu_);
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
  }

 private:
  std::FILE* err_;
  size_t total_;
  size_t done_ = 0;
  bool on_;
  // Guards done_ and keeps the terminal writes of different workers from mixing.
  std::mutex mu_;
};

}  // namespace

int RunAnonymise(const AnonymiseOptions& o, std::FILE* out, std::FILE* err) {
  auto usage = [&](const std::string& msg) {
    std::fprintf(err, "velisk anonymise: %s\n", msg.c_str());
    return 2;
  };
  auto fail = [&](const std::string& msg) {
    std::fprintf(err, "velisk anonymise: %s\n", msg.c_str());
    return 1;
  };
  const std::string mode = jobMode(o.mode);
  if (mode.empty()) return usage("invalid mode " + synthetic::Quote(o.mode));
  if (o.files.empty()) return usage("no input files");
  if (o.jobs < 0) return usage("--jobs must be 0 or more");

  auto paths = storage::Resolve();
  if (!paths) return fail(paths.error().message());
  if (auto st = paths->EnsureDirs(); !st) return fail(st.error().message());
  auto db = db::DB::Open(base::Background(), paths->AppDir + "/velisk.db");
  if (!db) return fail("open db: " + db.error().message());
  store::Store st(**db);
  // Without --profile this is a default config that nothing uses; the workers pass nullptr in that
  // case, so it is not mistaken for a chosen profile.
  auto profile = o.profile.empty() ? base::Result<engine::ProfileConfig>{}
                                   : jobs::ResolveProfile(base::Background(), st, 1, 1, o.profile);
  if (!profile) return usage("--profile: " + profile.error().message());
  ConfigureOcr();

  engine::EngineSeams seams{.Paths = *paths,
                            .Store = std::make_shared<jobs::StoreSink>(st),
                            .Rewriter = jobs::DocumentRewriters()};
  auto eng = startEngine(o, seams, *paths, err);
  if (!eng) return fail(eng.error().message());

  const size_t n = o.files.size();
  size_t workers = o.jobs > 0 ? static_cast<size_t>(o.jobs) : std::thread::hardware_concurrency();
  // hardware_concurrency may return 0, which becomes 1, and more threads than files would idle: 16
  // cores and 3 files give 3. n is at least 1 here, so the bounds are in order.
  workers = std::clamp<size_t>(workers, 1, n);
  std::vector<FileOutcome> results(n);
  // Neighbouring elements share a byte in vector<bool>, so even writes to different indexes need
  // the mutex.
  std::vector<bool> finished(n, false);
  std::atomic<size_t> next{0};
  size_t printed = 0;
  std::mutex mu;
  Progress progress(err, n, !o.json);

  auto work = [&] {
    // The atomic increment gives an index to one worker only; a worker stops when it draws one
    // past the end.
    for (size_t i = next++; i < n; i = next++) {
      const std::string& input = o.files[i];
      // Captures by reference are fine here, since progress and o.files outlive the workers, which
      // are joined below.
      engine::StageSink stage = [&progress, &input](std::string_view s, std::string_view d) {
        progress.Stage(input, s, d);
      };
      FileOutcome f =
          runOne(*eng->service, st, o, mode, input, stage, o.profile.empty() ? nullptr : &*profile);
      progress.Done();
      // Taken only after runOne, so files run in parallel. It guards results, finished, printed
      // and the output. Clear takes the lock of Progress inside it; Progress never takes this one,
      // so the two cannot deadlock.
      std::lock_guard lock(mu);
      results[i] = std::move(f);
      finished[i] = true;
      if (o.json) continue;
      for (; printed < n && finished[printed]; ++printed) {
        progress.Clear();
        std::fprintf(out, "%s\n", textLine(results[printed]).c_str());
        std::fflush(out);
      }
    }
  };
  std::vector<std::thread> threads;
  // Counts from 1 because the calling thread works as well: 4 workers mean 3 new threads.
  for (size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  // After the joins nothing else touches results, so it is read below without the mutex.
  for (std::thread& t : threads) t.join();
  progress.Clear();

  int ok = 0, failed = 0;
  for (const FileOutcome& f : results) (f.ok() ? ok : failed)++;
  if (o.json) {
    base::OrderedJson files = base::OrderedJson::array();
    for (const FileOutcome& f : results) files.push_back(fileJson(f));
    base::OrderedJson j = base::OrderedJson::object();
    j["files"] = std::move(files);
    j["ok"] = ok;
    j["failed"] = failed;
    std::fprintf(out, "%s\n", base::DumpJson(j).c_str());
  }
  std::fflush(out);
  return failed == 0 ? 0 : 1;
}

void AddAnonymiseCommand(CLI::App& app) {
  // Parsing writes into these fields and runs the callback after this function has returned, so
  // the callback's copy of the pointer has to keep them alive.
  auto options = std::make_shared<AnonymiseOptions>();
  CLI::App* cmd =
      app.add_subcommand("anonymise", "Anonymise documents into copies of the same format");
  cmd->add_option("--mode", options->mode,
                  "redact, replace, synthetic (or redaction, replacement, js, llm_gen)");
  cmd->add_option("--engine", options->engine, "lite, llama:MODEL, or a model endpoint's URL");
  cmd->add_option("--model", options->model,
                  "Detector model: lite-v1 (rules and named-entity model) or instant-v1 (rules)");
  cmd->add_option("--locales", options->locales, "Locales of text whose language is unknown");
  cmd->add_option("--out", options->out, "Output folder (default: velisk-out/ beside each input)");
  cmd->add_option("--profile", options->profile, "A stored profile's name, or a profile file");
  cmd->add_flag("--json", options->json, "One JSON summary on standard output");
  cmd->add_option("--jobs", options->jobs, "Files at once (default: the number of cores)");
  cmd->add_option("files", options->files, "Input files")->required();
  cmd->callback([options] {
    int rc = RunAnonymise(*options, stdout, stderr);
    std::fflush(stdout);
    // The callback returns nothing, so the exit code travels to the CLI11 caller in the exception.
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace velisk::app
