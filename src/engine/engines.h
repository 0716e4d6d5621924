// The engine starts: a Service configured for each kind of engine, as the
// application core builds them (the local detector, the local llama-server
// through its supervisor, a remote endpoint through the model clients).
//
//   auto lite = NewLiteDetector(engine, "medium");
//   auto svc = LiteEngine(seams, lite);                              // "lite-v1", no model
//   auto local = LocalLLMEngine(seams, runtime, "model.gguf", lite); // safety net: lite
//   auto remote = RemoteEngine(seams, {.Protocol = "openai-chat", .BaseURL = url,
//                                      .Model = "m"}, lite);
//
// Every start also installs the local detector's person-region lookup in
// the synthetic planner (once per process).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "engine/service.h"
#include "lite/engine.h"
#include "llama/runtime.h"

namespace velisk::engine {

// What every engine start hands over from the application core.
struct EngineSeams {
  storage::Paths Paths{};
  std::shared_ptr<DocumentSink> Store{};
  RewriterFactory Rewriter{};
  std::function<Control()> SynthControl{};
  engine::TokenSink ReasoningSink{};  // not read by the local-detector start
};

// The binding of a detection engine: "low" 0.5, "medium" 0.35, "high" 0.25;
// any other sensitivity is "medium".
std::shared_ptr<const LiteDetector> NewLiteDetector(std::shared_ptr<const lite::Engine> engine,
                                                    std::string_view sensitivity);

// The local detector as the engine: "lite-v1" (or "instant-v1" for the
// variant without the named-entity model), no model, no vision.
std::shared_ptr<const Service> LiteEngine(const EngineSeams& seams,
                                          std::shared_ptr<const LiteDetector> detector,
                                          std::string modelTag = "lite-v1");

// The local llama-server, which must be started: the OpenAI-style client at
// its address with its key, its vision flag, 8192 output tokens, and the
// context and restart hooks on the supervisor (which must outlive the
// Service). liteNet may be null.
std::shared_ptr<const Service> LocalLLMEngine(const EngineSeams& seams,
                                              std::shared_ptr<llama::Runtime> runtime,
                                              std::string modelTag,
                                              std::shared_ptr<const LiteDetector> liteNet);

struct RemoteEndpoint {
  std::string Protocol{};  // "openai-chat", "openai-responses" or "anthropic"
  std::string BaseURL{};   // normalised (provider::NormalizeBaseURL)
  std::string APIKey{};
  std::string Model{};
  std::string APIPath{};
  bool SupportsVision = false;
  std::string ReasoningPreference{};  // the "reasoning_effort:" preference of the model
};

// A remote endpoint: the client of its protocol, 8192 output tokens for
// "anthropic" and no limit otherwise, the reasoning effort of the
// preference. Fails with the client factory's error.
base::Result<std::shared_ptr<const Service>> RemoteEngine(
    const EngineSeams& seams, const RemoteEndpoint& endpoint,
    std::shared_ptr<const LiteDetector> liteNet);

// "low" → "low", "off" → "minimal", "medium" and "high" themselves, else "".
std::string ReasoningEffortFor(std::string_view preference);

}  // namespace velisk::engine
