#include "app/detect_command.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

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
  if (std::cin.bad()) return base::Fail("read standard input: " + std::string(std::strerror(errno)));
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

}  // namespace

int RunDetect(const DetectOptions& options, std::FILE* out, std::FILE* err) {
  auto fail = [&](const std::string& msg, int code = 1) {
    std::fprintf(err, "velisk detect: %s\n", msg.c_str());
    return code;
  };
  auto engine = lite::Engine::New("", lite::EngineOptions{.gazetteers = options.gazetteers});
  if (!engine) return fail(engine.error().message());
  if (auto bad = CheckOptions(options, **engine)) return fail(*bad, 2);
  auto input = ReadInput(options.input);
  if (!input) return fail(input.error().message());

  lite::Config config;
  config.Locales = options.locales;
  config.Sensitivity = options.sensitivity;
  config.Threshold = options.threshold;
  const base::Context ctx = base::Background();

  auto detect = [&](std::string_view text) -> base::Result<base::OrderedJson> {
    auto found = (*engine)->Detect(ctx, text, config);
    if (!found) return base::Fail(found.error());
    base::OrderedJson list = base::OrderedJson::array();
    for (const lite::Finding& f : *found) list.push_back(FindingJson(f));
    return list;
  };

  if (!options.jsonl) {
    auto list = detect(*input);
    if (!list) return fail(list.error().message());
    for (const auto& f : *list) WriteLine(out, base::DumpJson(f));
    return 0;
  }

  std::istringstream lines(*input);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto doc = base::ParseJson(line);
    if (!doc || !doc->is_object() || !doc->contains("text") || !(*doc)["text"].is_string()) {
      return fail("line " + std::to_string(number) + ": want a JSON object with a \"text\" string");
    }
    auto list = detect((*doc)["text"].get<std::string>());
    if (!list) return fail(list.error().message());
    base::OrderedJson result;
    result["id"] = doc->contains("id") ? (*doc)["id"] : base::Json();
    result["findings"] = std::move(*list);
    WriteLine(out, base::DumpJson(result));
  }
  return 0;
}

void AddDetectCommand(CLI::App& app) {
  auto options = std::make_shared<DetectOptions>();
  CLI::App* cmd = app.add_subcommand("detect", "Print the local detector's findings as JSON lines");
  cmd->add_option("--locales", options->locales, "Locales of the text, e.g. es,pt_BR")
      ->delimiter(',')
      ->allow_extra_args(false);  // one value per use, so a following file stays positional
  cmd->add_option("--sensitivity", options->sensitivity, "low, medium or high");
  cmd->add_option("--threshold", options->threshold, "Lowest score kept (default 0.35)");
  cmd->add_flag("--jsonl", options->jsonl, "Read {\"id\",\"text\"} lines, write {\"id\",\"findings\"}");
  cmd->add_flag("!--no-gazetteers", options->gazetteers,
                "Run without the gazetteer pack, for comparison");
  cmd->add_option("file", options->input, "Input file, or - for standard input");
  cmd->callback([options] {
    int rc = RunDetect(*options, stdout, stderr);
    std::fflush(stdout);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace velisk::app
