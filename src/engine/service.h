// Service: the anonymisation engine, one value per started engine. The
// application core builds and configures it when an engine starts (engines.h
// has the configurations of each kind) and then shares it, read-only, with
// every job that runs on that engine: file jobs, the chat proxy's text API,
// de-anonymisation.
//
//   auto svc = LiteEngine(detector);                        // the local detector, no model
//   auto res = svc->AnonymizeText(ctx, text, "replacement", nullptr);
//   // res->Text == "… [NAME_1] …", res->Mappings, res->Applied
//
//   Service s = NewWithModelTag(client, paths, sink, rewriter, "model.gguf", false);
//   s.EnsureContext = ...; s.RestartIfDead = ...;           // the local server's hooks
//   auto reply = s.runModel(ctx, {.Mode = "synthetic", .BaseName = "a.txt", .Text = text});
//
// Model calls go through one place. doChat makes one blocking call, or a
// streamed one when a token sink is given (with reasoning on its own sink
// when the client offers SplitStreamer). chatWithProvisioning first grows
// the local server's context for the prompt, restarts a dead local server
// after a connection failure and calls once more, and after a
// ContextExceededError grows the context to the server's own count and
// calls a last time: at most three calls, each with the identical request.
//
// Every field is set before the Service is published and never changed
// afterwards, so any number of jobs may use one Service at once. The hooks
// must be safe for concurrent calls. A model call on an engine without a
// Client fails with ErrNoModelClient.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "chat/chat.h"
#include "engine/generator_pool.h"
#include "engine/lite_detector.h"
#include "engine/plan.h"
#include "engine/run_records.h"
#include "engine/seams.h"
#include "engine/text_api.h"
#include "storage/paths.h"

namespace velisk::engine {

// "this engine has no model client": a model call on the local-detector or
// the fallback engine.
extern const base::Error ErrNoModelClient;

// Output tokens assumed when the engine sends no limit.
inline constexpr int64_t kDefaultOutputBudget = 8192;
inline constexpr int kDefaultVisionMaxEdge = 896;
inline constexpr int64_t kDefaultImagePayloadBytes = 200000;

struct Service {
  std::shared_ptr<chat::ChatClient> Client{};  // none for the local detector and the fallback
  storage::Paths Paths{};
  std::shared_ptr<DocumentSink> Store{};  // may also be a DocumentReportSink
  int64_t UserID = 1;
  int64_t OrgID = 1;
  std::string ModelTag{};  // written into documents and reports
  RewriterFactory Rewriter{};
  std::string DocumentHeader{};  // request header naming the document; empty: none
  std::string DocumentSalt{};    // key of the document id (bytes); empty: a random id per call
  std::string ProviderName{};
  std::string ServerURL{};
  std::shared_ptr<const LiteDetector> Lite{};     // set: the engine is the local detector
  std::shared_ptr<const LiteDetector> LiteNet{};  // the safety net after a model
  std::function<Control()> SynthControl{};
  engine::TokenSink ReasoningSink{};
  int64_t MaxTokens = 0;  // put into requests; 0: no limit is sent
  bool SupportsVision = false;
  int VisionMaxEdge = 0;          // 0: 896
  int64_t ImagePayloadBytes = 0;  // 0: 200,000
  bool ImageDetail = false;
  std::shared_ptr<engine::ImageEditor> ImageEditor{};
  std::string ReasoningEffort{};
  // Grows the local server's context for (prompt tokens, output tokens).
  std::function<base::Status(const base::Context&, int64_t, int64_t)> EnsureContext{};
  // Restarts the local server when its process has died.
  std::function<base::Status(const base::Context&)> RestartIfDead{};
  // Generators of the synthetic resolutions, kept for reuse; copies of a
  // Service share it.
  std::shared_ptr<GeneratorPool> Generators = std::make_shared<GeneratorPool>();

  // MaxTokens when above 0, else 8192.
  int64_t outputBudget() const;
  int visionMaxEdge() const;
  int64_t imagePayloadBytes() const;
  // SynthControl's answer, or the empty Control.
  Control synthControl() const;

  // ctx with the document header for these bytes: "doc_" and the first 32
  // hex digits of HMAC-SHA256(DocumentSalt, bytes), or of a random UUID
  // when the bytes or the salt are empty. ctx itself without a header name.
  base::Context documentContext(const base::Context& ctx, std::string_view bytes) const;
  // As documentContext over the SHA-256 digest of the file; a file that
  // cannot be read gives a random id.
  base::Context documentFileContext(const base::Context& ctx, const std::string& path) const;

  // One model call (see the header comment); the client's result unchanged.
  chat::ChatResult doChat(const base::Context& ctx, const engine::TokenSink& sink,
                          chat::ChatRequest req) const;
  // doChat with context provisioning and retries; promptTokens is the
  // caller's estimate of the prompt.
  chat::ChatResult chatWithProvisioning(const base::Context& ctx, int64_t promptTokens,
                                        const engine::TokenSink& sink, chat::ChatRequest req) const;

  // ---- Detection over a whole text (run.cpp)
  // The chunked run: chunks of 8,000 bytes for a model (1 MiB for the local
  // detector), a truncated chunk halved and asked again, the replies merged,
  // public bodies kept, and for a model in an entity mode the safety net and
  // (but in "synthetic") the entities flattened into placeholders. Fails
  // with the first chunk's error; nothing of a failed run is returned.
  base::Result<modelResponse> runModel(const base::Context& ctx,
                                       const modelRunParams& params) const;
  // The run's system prompt before the profile's extra text.
  std::string systemPromptForRun(const modelRunParams& params) const;
  // One chunk (part counts from 1 of total); sink, when set, receives the
  // streamed reply (the run's own sink is not read).
  base::Result<modelResponse> runModelChunk(const base::Context& ctx,
                                            const std::string& systemPrompt,
                                            const std::string& chunk, int part, int total,
                                            const modelRunParams& params,
                                            const std::vector<ImageInput>& images,
                                            const engine::TokenSink& sink) const;
  // The safety net: adds to reply what the local detector finds and the
  // model missed. Fails only when ctx ends.
  base::Status applyLiteUnion(const base::Context& ctx, const StageSink& stage,
                              const modelRunParams& params, modelResponse& reply) const;

  // ---- The text API (text_api.cpp), see text_api.h
  base::Result<Detection> DetectText(const base::Context& ctx, std::string_view text,
                                     std::string_view mode) const;
  base::Result<Detection> DetectDocumentText(const base::Context& ctx, std::string_view baseName,
                                             std::string_view text, std::string_view mode) const;
  base::Result<TextResult> ResolveDetection(std::string_view text, const Detection& detection,
                                            std::string_view mode, const DictLookup* dict) const;
  base::Result<TextResult> ResolveDetectionSeeded(std::string_view text, const Detection& detection,
                                                  std::string_view mode, const DictLookup* dict,
                                                  int64_t seed) const;
  // The synthetic pairs of a detection: the entities resolved through a
  // pooled generator (seed 0: the clock) with the dictionary's earlier
  // values, unresolved mentions and redaction marks numbered as
  // placeholders, then the detection's own mappings as legacy templates
  // where the entities do not cover them. "synthetic generator: …".
  base::Result<std::vector<anonymize::Mapping>> resolveSyntheticMappings(
      const modelResponse& parsed, const DictLookup* dict, int64_t seed) const;
  base::Result<TextResult> AnonymizeText(const base::Context& ctx, std::string_view text,
                                         std::string_view mode, const DictLookup* dict) const;
};

// NewWithModelTag with the tag "velisk-local-llm-medium.gguf" and vision on.
Service New(std::shared_ptr<chat::ChatClient> client, storage::Paths paths,
            std::shared_ptr<DocumentSink> store, RewriterFactory rewriter);
// A Service with these fields, UserID and OrgID 1, MaxTokens 8192 and
// everything else empty.
Service NewWithModelTag(std::shared_ptr<chat::ChatClient> client, storage::Paths paths,
                        std::shared_ptr<DocumentSink> store, RewriterFactory rewriter,
                        std::string modelTag, bool supportsVision);

// A failed call that a restart of the local server may mend: a transport
// failure other than a time-out (net::TransportError), or a text holding
// "EOF", "connection reset", "connection refused" or "broken pipe".
bool isConnectionError(const base::Error& err);

}  // namespace velisk::engine
