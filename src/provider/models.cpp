/*
 * Fetches an endpoint's model list and guesses each model's abilities from its id. ListModels
 * builds the URL with ModelsPath, sets the headers of the protocol, sorts failures by status and
 * then runs each id through the three Infer functions. Those lower-case the id themselves and test
 * it against the word lists below, where an exclusion is checked before a hint.
 */
#include "provider/models.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "chat/chat.h"
#include "provider/factory.h"
#include "provider/url.h"

namespace velisk::provider {

namespace {

// Words here must be lower-case, since ids are lower-cased before the test. They match anywhere in
// an id, so a short word reaches far: "embed" already covers "embedding".
constexpr std::array<std::string_view, 13> kNonChat = {
    "embedding", "embed",      "whisper", "tts",     "dall-e",  "moderation", "audio",
    "realtime",  "transcribe", "babbage", "davinci", "rerank",  "guard"};
constexpr std::array<std::string_view, 10> kNoVision = {
    "embedding", "whisper", "tts", "dall-e", "moderation", "audio", "realtime", "text-", "babbage",
    "davinci"};
constexpr std::array<std::string_view, 17> kVisionHints = {
    "gpt-4o", "gpt-4.1",  "gpt-4-turbo", "gpt-5",  "chatgpt-4o", "o1",    "o3",
    "o4",     "-vl",      "vision",      "pixtral", "gemma-3",   "gemini", "llava",
    "minicpm-v", "qwen2.5-omni", "internvl"};
constexpr std::array<std::string_view, 20> kReasoningHints = {
    "o1",        "o3",       "o4",       "gpt-5",      "claude-3-7",      "claude-3.7",    "claude-sonnet-4",
    "claude-opus-4", "claude-haiku-4", "claude-4", "reason", "think", "qwq", "-r1",
    "deepseek-r", "kimi-k2", "qwen3", "glm-4.5", "glm-4.6", "minimax-m"};
constexpr std::array<std::string_view, 4> kNoTools = {"gpt-3.5", "text-", "claude-2", "claude-instant"};

// The array size must equal the number of words. A spare slot would hold an empty view, which find
// locates in every string, so every id would match.
template <size_t N>
bool ContainsAny(std::string_view s, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return s.find(w) != std::string_view::npos; });
}

bool Contains(std::string_view s, std::string_view w) { return s.find(w) != std::string_view::npos; }

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of non-ASCII ids can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool OldClaude(std::string_view id) { return Contains(id, "claude-2") || Contains(id, "claude-instant"); }

}  // namespace

base::Json ToJson(const ListedModel& m) {
  return {{"id", m.id},
          {"display_name", m.display_name},
          {"vision_inferred", m.vision_inferred},
          {"reasoning_inferred", m.reasoning_inferred},
          {"tools_inferred", m.tools_inferred}};
}

bool NonChatModel(std::string_view lower_id) { return ContainsAny(lower_id, kNonChat); }

bool InferVision(std::string_view protocol, std::string_view raw) {
  std::string id = Lower(raw);
  // For this protocol the word lists play no part: "claude-sonnet-4" gives true and "claude-2.1"
  // gives false.
  if (protocol == kAnthropic) return Contains(id, "claude") && !OldClaude(id);
  // Exclusions win over hints: "gpt-4o-audio-preview" contains "gpt-4o" but is refused for
  // "audio".
  if (ContainsAny(id, kNoVision)) return false;
  return ContainsAny(id, kVisionHints);
}

bool InferReasoning(std::string_view raw) {
  std::string id = Lower(raw);
  // Without this test "qwen3-embedding" would count as a reasoning model because of "qwen3".
  if (NonChatModel(id)) return false;
  return ContainsAny(id, kReasoningHints);
}

bool InferTools(std::string_view protocol, std::string_view raw) {
  std::string id = Lower(raw);
  if (NonChatModel(id)) return false;
  if (protocol == kAnthropic) return !OldClaude(id);
  // Unlike the other two guesses, an unknown id counts as capable here; only listed words turn it
  // off.
  return !ContainsAny(id, kNoTools);
}

base::Result<std::vector<ListedModel>> ListModels(
    const base::Context& ctx, std::string_view protocol, const std::string& base_url,
    const std::string& api_key, const std::string& api_path, const net::Options& http_options) {
  auto http = net::HttpClient::New(http_options);
  net::Request req;
  req.url = base_url + ModelsPath(protocol, api_path);
  req.redirects = net::Redirects::kSameOrigin;
  // Parsed before sending, so a malformed URL fails early; the host is also what the connection
  // error names in place of the full URL.
  auto url = ParseURL(req.url);
  if (!url) return base::Fail(url.error());
  if (protocol == kAnthropic) {
    req.headers.Set("x-api-key", api_key);
    req.headers.Set("anthropic-version", "2023-06-01");
  } else if (protocol == kOpenAIChat || protocol == kOpenAIResponses) {
    if (!api_key.empty()) req.headers.Set("Authorization", "Bearer " + api_key);
  } else {
    // An unknown protocol ends here, before any request goes out.
    return base::Fail(UnknownProtocol(protocol));
  }
  auto resp = http->Do(ctx, req);
  if (!resp) return base::Fail(base::Wrap(fmt::format("could not reach {}", url->host), resp.error()));
  // The body is read before the status is looked at because the general error below quotes it. The
  // cap is 64 MiB.
  std::string body = (*resp)->ReadUpTo(64u << 20);
  int status = (*resp)->status();
  if (status == 401 || status == 403) {
    return base::Failf("authentication failed ({}) — check the API key", status);
  }
  if (status == 404) return base::Fail("models endpoint not found (404) — check the base URL");
  if (status != 200)
    return base::Failf("models endpoint {}: {}", status, chat::Truncate(body, 500));

  auto j = base::ParseJson(body);
  if (!j) return base::FailWrap("decode models list", j.error());
  if (!j->is_object()) return base::Fail("decode models list: json: the answer is not an object");
  std::vector<ListedModel> out;
  // A reply without a "data" array is not an error and gives an empty list.
  if (auto data = j->find("data"); data != j->end() && data->is_array()) {
    for (const base::Json& e : *data) {
      std::string id = base::GetString(e, "id");
      if (id.empty()) continue;
      std::string name = base::GetString(e, "display_name");
      // The id stands in for a missing display name, so the name is never empty.
      out.push_back({id, name.empty() ? id : name, InferVision(protocol, id), InferReasoning(id),
                     InferTools(protocol, id)});
    }
  }
  // Plain byte order: upper-case ASCII letters sort before lower-case ones. Duplicate ids are
  // kept.
  std::sort(out.begin(), out.end(), [](const ListedModel& a, const ListedModel& b) { return a.id < b.id; });
  return out;
}

}  // namespace velisk::provider
