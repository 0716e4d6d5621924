#include "app/detect_command.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "app/ner_setup.h"
#include "app/output.h"
#include "base/context.h"
#include "base/file.h"
#include "base/json.h"
#include "lite/engine.h"

namespace velisk::app {
namespace {

base::OrderedJson FindingJson(const lite::Finding& f) {
  base::OrderedJson j;
  j["start"] = f.Start;
  j["end"] = f.End;
  j["type"] = f.Type;
  j["score"] = f.Score;
  j["source"] = f.Source;
  j["text"] = f.Text;
  return j;
}

base::Result<std::string> ReadInput(const std::string& name) {
  if (name != "-") return base::ReadFile(name);
  std::string data((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (std::cin.bad())
    return base::Fail("read standard input: " + std::string(std::strerror(errno)));
  return data;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : ", ") + w;
  return out;
}

// What is wrong with the options, if anything.
std::optional<std::string> CheckOptions(const DetectOptions& options, const lite::Engine& engine) {
  const std::vector<std::string> sensitivities = {"low", "medium", "high"};
  if (!options.sensitivity.empty() && std::find(sensitivities.begin(), sensitivities.end(),
                                                options.sensitivity) == sensitivities.end()) {
    return "unknown sensitivity \"" + options.sensitivity + "\" (want " + Joined(sensitivities) +
           ")";
  }
  const std::vector<std::string> known = engine.KnownLocales();
  for (const std::string& locale : options.locales) {
    if (std::find(known.begin(), known.end(), locale) == known.end()) {
      return "unknown locale \"" + locale + "\" (known: " + Joined(known) + ")";
    }
  }
  return std::nullopt;
}

// One line of --jsonl input and its 1-based number.
struct InputLine {
  int number;
  std::string_view text;
};

// The non-blank lines of the input, split at line feeds.
std::vector<InputLine> NonBlankLines(std::string_view input) {
  std::vector<InputLine> out;
  int number = 1;
  for (size_t at = 0; at < input.size(); ++number) {
    size_t nl = input.find('\n', at);
    if (nl == std::string_view::npos) nl = input.size();
    const std::string_view line = input.substr(at, nl - at);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) out.push_back({number, line});
    at = nl + 1;
  }
  return out;
}

// Runs work(i) for every i in [0, n) on up to jobs threads and hands the
// results to emit in index order, as soon as each one's turn comes. Once emit
// returns false no further item is started. Workers run at most a few items
// ahead of emit, so results wait in a small window only.
template <typename Work, typename Emit>
void InOrder(size_t n, size_t jobs, Work&& work, Emit&& emit) {
  using R = std::invoke_result_t<Work&, size_t>;
  jobs = std::min(jobs, n);
  if (jobs <= 1) {
    for (size_t i = 0; i < n; ++i) {
      if (!emit(work(i))) return;
    }
    return;
  }
  const size_t window = 4 * jobs;
  std::mutex mu;
  std::condition_variable ready, room;
  std::vector<std::optional<R>> slots(window);  // item i waits in slot i % window
  size_t taken = 0, emitted = 0;
  bool stop = false;
  auto worker = [&] {
    std::unique_lock lock(mu);
    while (true) {
      room.wait(lock, [&] { return stop || taken >= n || taken < emitted + window; });
      if (stop || taken >= n) return;
      const size_t i = taken++;
      lock.unlock();
      R r = work(i);
      lock.lock();
      slots[i % window].emplace(std::move(r));
      if (i == emitted) ready.notify_one();
    }
  };
  std::vector<std::jthread> threads;  // joined before the state above goes
  for (size_t k = 0; k < jobs; ++k) threads.emplace_back(worker);
  for (size_t i = 0; i < n; ++i) {
    std::optional<R> r;
    {
      std::unique_lock lock(mu);
      ready.wait(lock, [&] { return slots[i % window].has_value(); });
      r = std::move(slots[i % window]);
      slots[i % window].reset();
      emitted = i + 1;
    }
    room.notify_all();
    if (!emit(std::move(*r))) {
      std::lock_guard lock(mu);
      stop = true;
      break;
    }
  }
  room.notify_all();
}

int Failed(std::FILE* err, const std::string& msg, int code = 1) {
  std::fprintf(err, "velisk detect: %s\n", msg.c_str());
  return code;
}

base::OrderedJson FindingsJson(const std::vector<lite::Finding>& found) {
  base::OrderedJson list = base::OrderedJson::array();
  for (const lite::Finding& f : found) list.push_back(FindingJson(f));
  return list;
}

}  // namespace

int RunDetect(const DetectOptions& options, std::FILE* out, std::FILE* err) {
  auto engine = lite::Engine::New("", lite::EngineOptions{.gazetteers = options.gazetteers});
  if (!engine) return Failed(err, engine.error().message());
  if (auto bad = CheckOptions(options, **engine)) return Failed(err, *bad, 2);
  auto ner = StartNER(**engine, options.model, options.sensitivity, err, "velisk detect");
  if (!ner) return Failed(err, ner.error().message(), 2);
  auto input = ReadInput(options.input);
  if (!input) return Failed(err, input.error().message());

  lite::Config config;
  config.Locales = options.locales;
  config.Sensitivity = options.sensitivity;
  config.Threshold = options.threshold;
  if (options.jsonl) return DetectLines(**engine, config, *input, options.jobs, out, err);
  auto found = (*engine)->Detect(base::Background(), *input, config);
  if (!found) return Failed(err, found.error().message());
  for (const auto& f : FindingsJson(*found)) WriteLine(out, base::DumpJson(f));
  return 0;
}

int DetectLines(lite::Engine& engine, const lite::Config& config, std::string_view input,
                int jobCount, std::FILE* out, std::FILE* err) {
  const base::Context ctx = base::Background();
  // The lines go to the workers in batches of consecutive lines, detected
  // together (a stage runs over a batch's documents before the next, which
  // makes short documents much cheaper: each stage brings its code and
  // tables in once per batch), small enough to keep every worker busy, and
  // no longer than the engine takes together. They come out in input order,
  // up to the first that fails.
  const std::vector<InputLine> lines = NonBlankLines(input);
  size_t jobs = jobCount > 0 ? static_cast<size_t>(jobCount)
                             : std::max(1u, std::thread::hardware_concurrency());
  constexpr size_t kBatchLines = 256;
  const size_t perBatch = std::clamp<size_t>(lines.size() / (4 * jobs), 1, kBatchLines);
  std::vector<size_t> batchStart;  // the first line of each batch, then lines.size()
  for (size_t i = 0, bytes = 0; i < lines.size(); ++i) {
    const size_t n = lines[i].text.size();
    if (batchStart.empty() || i - batchStart.back() == perBatch ||
        bytes + n > lite::Engine::kBatchBytes) {
      batchStart.push_back(i);
      bytes = 0;
    }
    bytes += n;
  }
  const size_t batches = batchStart.size();
  batchStart.push_back(lines.size());

  using Printed = std::vector<base::Result<std::string>>;  // one per line of a batch
  auto batch = [&](size_t b) -> Printed {
    const size_t from = batchStart[b], to = batchStart[b + 1];
    Printed printed(to - from);
    std::vector<base::Json> docs(to - from);
    std::vector<std::string_view> texts;
    for (size_t i = from; i < to; ++i) {
      auto doc = base::ParseJson(lines[i].text);
      if (!doc || !doc->is_object() || !doc->contains("text") || !(*doc)["text"].is_string()) {
        printed[i - from] = base::Fail("line " + std::to_string(lines[i].number) +
                                       ": want a JSON object with a \"text\" string");
        continue;
      }
      docs[i - from] = std::move(*doc);
      texts.push_back(docs[i - from]["text"].get_ref<const std::string&>());
    }
    auto found = engine.DetectEach(ctx, texts, config);
    for (size_t k = 0, t = 0; k < printed.size(); ++k) {
      if (!printed[k]) continue;  // a line that is not a document
      if (!found) {
        printed[k] = base::Fail(found.error());
        continue;
      }
      const base::Json& doc = docs[k];
      base::OrderedJson result;
      result["id"] = doc.contains("id") ? doc["id"] : base::Json();
      result["findings"] = FindingsJson((*found)[t++]);
      printed[k] = base::DumpJson(result);
    }
    return printed;
  };
  if (jobs > 1) engine.gazetteers();  // the workers find the pack loaded
  int rc = 0;
  InOrder(batches, jobs, batch, [&](Printed printed) {
    for (base::Result<std::string>& line : printed) {
      if (!line) {
        rc = Failed(err, line.error().message());
        return false;
      }
      WriteLine(out, *line);
    }
    return true;
  });
  return rc;
}

void AddDetectCommand(CLI::App& app) {
  auto options = std::make_shared<DetectOptions>();
  CLI::App* cmd = app.add_subcommand("detect", "Print the local detector's findings as JSON lines");
  cmd->add_option("--locales", options->locales, "Locales of the text, e.g. es,pt_BR")
      ->delimiter(',')
      ->allow_extra_args(false);  // one value per use, so a following file stays positional
  cmd->add_option("--sensitivity", options->sensitivity, "low, medium or high");
  cmd->add_option("--threshold", options->threshold, "Lowest score kept (default 0.35)");
  cmd->add_flag("--jsonl", options->jsonl,
                "Read {\"id\",\"text\"} lines, write {\"id\",\"findings\"}");
  cmd->add_option("--jobs", options->jobs,
                  "Threads detecting --jsonl documents (default: one per core)")
      ->check(CLI::NonNegativeNumber);
  cmd->add_flag("!--no-gazetteers", options->gazetteers,
                "Run without the gazetteer pack, for comparison");
  cmd->add_option("--model", options->model,
                  "Detector model: lite-v1 (rules and named-entity model) or instant-v1 (rules)");
  cmd->add_option("file", options->input, "Input file, or - for standard input");
  cmd->callback([options] {
    int rc = RunDetect(*options, stdout, stderr);
    std::fflush(stdout);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace velisk::app
