/*
 * Builds a Service for each kind of engine. FromSeams sets what they share, and each start then
 * fills in its own fields on a local Service before moving it into a shared pointer to const, so
 * all configuration has to happen inside these functions.
 */
#include "engine/engines.h"

#include <mutex>

#include "lite/lexicon/tiny.h"
#include "llama/client.h"
#include "provider/factory.h"
#include "synthetic/control.h"

namespace velisk::engine {
namespace {

// The planner refines each person's locale by the local detector's name
// statistics; set once per process, by the first engine made.
void installPersonRegionHook() {
  // call_once makes concurrent first starts wait until the hook is set, so none of them goes on to
  // build its Service without it.
  static std::once_flag once;
  std::call_once(once, [] { synthetic::SetPersonRegionHook(lite::PersonRegion); });
}

Service FromSeams(const EngineSeams& seams, std::shared_ptr<chat::ChatClient> client,
                  std::string modelTag, bool vision) {
  installPersonRegionHook();
  Service s = NewWithModelTag(std::move(client), seams.Paths, seams.Store, seams.Rewriter,
                              std::move(modelTag), vision);
  s.SynthControl = seams.SynthControl;
  return s;
}

}  // namespace

std::shared_ptr<const LiteDetector> NewLiteDetector(std::shared_ptr<const lite::Engine> engine,
                                                    std::string_view sensitivity) {
  auto d = std::make_shared<LiteDetector>();
  d->Engine = std::move(engine);
  // The comparison is exact, so "High" is stored as "medium" and gets 0.35. The threshold below is
  // chosen from the stored word, which keeps the two fields in agreement.
  d->Sensitivity =
      sensitivity == "low" || sensitivity == "high" ? std::string(sensitivity) : "medium";
  d->Threshold = d->Sensitivity == "low" ? 0.5 : d->Sensitivity == "high" ? 0.25 : 0.35;
  return d;
}

std::shared_ptr<const Service> LiteEngine(const EngineSeams& seams,
                                          std::shared_ptr<const LiteDetector> detector,
                                          std::string modelTag) {
  // There is no chat client on this path, so the client pointer is null and the detector in Lite
  // does the work.
  Service s = FromSeams(seams, nullptr, std::move(modelTag), false);
  s.MaxTokens = 0;
  s.Lite = std::move(detector);
  return std::make_shared<const Service>(std::move(s));
}

std::shared_ptr<const Service> LocalLLMEngine(const EngineSeams& seams,
                                              std::shared_ptr<llama::Runtime> runtime,
                                              std::string modelTag,
                                              std::shared_ptr<const LiteDetector> liteNet) {
  // Address, key and vision flag are read from the runtime here, which is why the server has to be
  // started before this call.
  std::shared_ptr<llama::Client> client = llama::NewClient(runtime->BaseURL());
  client->api_key = runtime->APIKey();
  Service s = FromSeams(seams, client, std::move(modelTag), runtime->VisionEnabled());
  s.ProviderName = "local";
  s.ServerURL = runtime->BaseURL();
  s.ReasoningSink = seams.ReasoningSink;
  // LiteNet sits beside the chat client, whereas Lite, set by LiteEngine, takes the place of a
  // model.
  s.LiteNet = std::move(liteNet);
  // Both hooks capture the shared pointer by value, so the Service and its copies keep the runtime
  // alive.
  s.EnsureContext = [runtime](const base::Context& ctx, int64_t prompt,
                              int64_t output) -> base::Status {
    // The context must hold prompt and output together, plus 1024: a prompt of 6000 with 8192 of
    // output asks for 15216. Only success or the error is passed on; the returned value is
    // dropped.
    auto grown = runtime->EnsureContext(ctx, prompt + output + 1024);
    if (!grown) return base::Fail(grown.error());
    return base::Ok();
  };
  s.RestartIfDead = [runtime](const base::Context& ctx) { return runtime->Restart(ctx); };
  return std::make_shared<const Service>(std::move(s));
}

base::Result<std::shared_ptr<const Service>> RemoteEngine(
    const EngineSeams& seams, const RemoteEndpoint& endpoint,
    std::shared_ptr<const LiteDetector> liteNet) {
  auto client = provider::NewChatClient(endpoint.Protocol, endpoint.BaseURL, endpoint.APIKey,
                                        endpoint.Model, endpoint.APIPath);
  // A failed client ends the start before a Service is made or the region hook is installed.
  if (!client) return base::Fail(client.error());
  Service s = FromSeams(seams, *client, endpoint.Model, endpoint.SupportsVision);
  // Anthropic's Messages API requires an output limit in each request, so this protocol gets a
  // definite one.
  s.MaxTokens = endpoint.Protocol == provider::kAnthropic ? kDefaultOutputBudget : 0;
  s.ProviderName = endpoint.Protocol;
  s.ServerURL = endpoint.BaseURL;
  s.ReasoningSink = seams.ReasoningSink;
  s.ReasoningEffort = ReasoningEffortFor(endpoint.ReasoningPreference);
  s.LiteNet = std::move(liteNet);
  return std::make_shared<const Service>(std::move(s));
}

// Matching is case-sensitive, and an unknown or empty preference gives "", the same as having no
// preference.
std::string ReasoningEffortFor(std::string_view preference) {
  if (preference == "off") return "minimal";
  if (preference == "low" || preference == "medium" || preference == "high") {
    return std::string(preference);
  }
  return "";
}

}  // namespace velisk::engine
