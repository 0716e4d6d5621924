/*
 * Turns one text input into a single JSON object by running detection and then resolution on the
 * same engine service. The subcommand's callback hands its parsed options to the run function,
 * which checks the mode, reads the input, builds the service and passes what detection found on to
 * resolution. Stage lines and failure messages go to err while this happens, and out is written
 * only after both steps have succeeded, so a failed run leaves it empty.
 */
#include "app/anonymise_text_command.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>

#include "app/ner_setup.h"
#include "base/context.h"
#include "base/file.h"
#include "base/json.h"
#include "engine/engines.h"
#include "engine/mode.h"
#include "lite/engine.h"
#include "provider/factory.h"
#include "synthetic/snippet.h"

namespace velisk::app {
namespace {

base::Result<std::string> ReadInput(const std::string& name) {
  if (name != "-") return base::ReadFile(name);
  std::string data((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (std::cin.bad())
    return base::Fail("read standard input: " + std::string(std::strerror(errno)));
  return data;
}

// Flushes after each line, so a program reading the stream through a pipe gets a stage when it
// happens and not when the buffer fills.
void WriteLine(std::FILE* f, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

// The service; ner holds the named-entity sidecar while the service runs.
base::Result<std::shared_ptr<const engine::Service>> Build(
    const AnonymiseTextOptions& o, std::unique_ptr<lite::SidecarRuntime>& ner, std::FILE* err) {
  auto lite = lite::Engine::New("");
  if (!lite) return base::Fail(lite.error());
  // --model names the detector model for the local engine; for an endpoint
  // it is the endpoint's model, unless it is one of the detector's ids.
  const bool detectorModel = o.engine == "lite" || lite::IsLiteModelID(o.model);
  // An empty --model, or an endpoint's own model name, gives the detector the default model: with
  // a base URL and --model m the detector runs instant-v1. With engine "lite" an unknown name goes
  // through unchanged, and StartNER rejects it.
  auto started = StartNER(**lite, detectorModel && !o.model.empty() ? o.model : kDefaultDetectorModel,
                          o.sensitivity, err, "velisk anonymise-text");
  if (!started) return base::FailWrap("--model", started.error());
  ner = std::move(*started);
  // StartNER has to come before this move, since it takes the engine as mutable and from here on
  // the engine is shared as const.
  auto detector =
      engine::NewLiteDetector(std::shared_ptr<const lite::Engine>(std::move(*lite)), o.sensitivity);
  if (o.engine == "lite") return engine::LiteEngine({}, detector);
  auto base_url = provider::NormalizeBaseURL(o.engine);
  if (!base_url) return base::FailWrap("--engine", base_url.error());
  const char* key = std::getenv("VELISK_ENGINE_KEY");
  // An unset key is sent on as an empty string, because a std::string must not be built from a
  // null pointer.
  return engine::RemoteEngine(
      {},
      {.Protocol = o.protocol, .BaseURL = *base_url, .APIKey = key ? key : "", .Model = o.model},
      detector);
}

}  // namespace

int RunAnonymiseText(const AnonymiseTextOptions& o, std::FILE* out, std::FILE* err) {
  auto fail = [&](const std::string& msg) {
    std::fprintf(err, "velisk anonymise-text: %s\n", msg.c_str());
    return 1;
  };
  // Checked before the input is read, so a mistyped mode fails at once and does not wait for
  // standard input to end.
  if (!engine::KnownMode(o.mode)) return fail("invalid mode " + synthetic::Quote(o.mode));
  auto text = ReadInput(o.input);
  if (!text) return fail(text.error().message());
  // Declared before svc so that it is destroyed after it: the sidecar outlives the service on
  // every return path.
  std::unique_ptr<lite::SidecarRuntime> ner;
  auto svc = Build(o, ner, err);
  if (!svc) return fail(svc.error().message());

  engine::modelRunParams params;
  params.Mode = o.mode;
  // Keeps what follows the last slash: "a/b.txt" gives "b.txt". Without a slash, rfind returns
  // npos, and npos + 1 wraps to 0, which keeps the whole name.
  params.BaseName = o.input == "-" ? "stdin.txt" : o.input.substr(o.input.rfind('/') + 1);
  params.Text = *text;
  params.EmitStage = [err](std::string_view stage, std::string_view detail) {
    base::OrderedJson j = {{"stage", stage}, {"detail", detail}};
    WriteLine(err, base::DumpJson(j));
  };
  auto reply = (*svc)->runModel(base::Background(), params);
  if (!reply) return fail(reply.error().message());
  // Both counts are copied out here because the next statement moves from the reply.
  const int chunks = reply->ChunkCount;
  const int added = reply->LiteUnionAdded;
  engine::Detection detection(std::move(*reply));
  auto result = (*svc)->ResolveDetectionSeeded(*text, detection, o.mode, nullptr, o.seed);
  if (!result) return fail(result.error().message());

  base::OrderedJson j = engine::TextResultJson(*result);
  j["entities"] = engine::EntitiesJson(detection.Entities());
  j["lite_union_added"] = added;
  j["chunks"] = chunks;
  WriteLine(out, base::DumpJson(j));
  return 0;
}

void AddAnonymiseTextCommand(CLI::App& app) {
  // The callback runs during parsing, after this function has returned. Its copy of the shared
  // pointer keeps alive the fields that the options below are bound to.
  auto options = std::make_shared<AnonymiseTextOptions>();
  CLI::App* cmd =
      app.add_subcommand("anonymise-text", "Detect and replace personal data in a text file");
  cmd->add_option("--mode", options->mode, "redaction, synthetic, replacement, js or llm_gen");
  cmd->add_option("--engine", options->engine, "lite, or the base URL of a model endpoint");
  cmd->add_option("--protocol", options->protocol, "openai-chat, openai-responses or anthropic");
  cmd->add_option("--model", options->model,
                  "The endpoint's model id; with --engine lite the detector model: lite-v1 "
                  "(rules and named-entity model, the default) or instant-v1 (rules)");
  cmd->add_option("--sensitivity", options->sensitivity,
                  "The local detector's: low, medium or high");
  cmd->add_option("--seed", options->seed, "Seed of synthetic values (0: from the clock)");
  cmd->add_option("file", options->input, "Input file, or - for standard input");
  cmd->callback([options] {
    int rc = RunAnonymiseText(*options, stdout, stderr);
    std::fflush(stdout);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace velisk::app
