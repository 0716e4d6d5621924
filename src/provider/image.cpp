/*
 * Sends one JSON POST per picture and decodes the base64 image in the reply. NewImageClient
 * prepares the base URL and the HTTP client, and EditImage uses them without changing the client's
 * fields. Transport and read errors return first; after that the status decides whether the body
 * is searched for an image or for an error message.
 */
#include "provider/image.h"

#include <fmt/format.h>

#include "base/base64.h"
#include "base/json.h"
#include "chat/chat.h"

namespace velisk::provider {

// Trailing slashes must go because EditImage appends "/v1/images/edits" directly to the base.
std::unique_ptr<ImageClient> NewImageClient(std::string base_url, std::string api_key,
                                            std::string model, std::string user_agent) {
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  auto c = std::make_unique<ImageClient>();
  c->base_url = std::move(base_url);
  c->api_key = std::move(api_key);
  c->model = std::move(model);
  c->user_agent = std::move(user_agent);
  c->http = net::HttpClient::New({.timeout = std::chrono::seconds(120)});
  return c;
}

base::Result<std::string> ImageClient::EditImage(const base::Context& ctx,
                                                 const std::optional<std::string>& image,
                                                 const std::string& prompt, int width,
                                                 int height) const {
  base::OrderedJson body = {
      {"model", model}, {"prompt", prompt}, {"width", width}, {"height", height}};
  // The test is for presence, not for content: without a picture the "image" field is left out
  // altogether.
  if (image) body["image"] = base::EncodeBase64(*image);
  net::Request req;
  req.method = "POST";
  req.url = base_url + "/v1/images/edits";
  req.body = base::DumpJson(body);
  req.headers.Set("Content-Type", "application/json");
  if (!api_key.empty()) req.headers.Set("Authorization", "Bearer " + api_key);
  if (!user_agent.empty()) req.headers.Set("User-Agent", user_agent);
  if (auto extra = chat::RequestHeaders(ctx)) {
    for (const auto& [name, value] : *extra) req.headers.Set(net::CanonicalHeaderKey(name), value);
  }
  auto resp = http->Do(ctx, req);
  if (!resp) return base::FailWrap("image model", resp.error());
  std::optional<base::Error> read_err;
  std::string text = (*resp)->ReadUpTo(kMaxImageReplyBytes, &read_err);
  if (read_err) return base::FailWrap("image model", *read_err);

  // A body that is not JSON becomes a null value, so an HTML error page still reaches the plain
  // "HTTP <status>" message at the end.
  base::Json answer = base::ParseJson(text).value_or(base::Json());
  int status = (*resp)->status();
  if (status < 300) {
    auto data = answer.is_object() ? answer.find("data") : answer.end();
    // The checks run in this order so that the first element is indexed only in a non-empty array;
    // later elements are ignored.
    if (answer.is_object() && data != answer.end() && data->is_array() && !data->empty()) {
      std::string b64 = base::GetString((*data)[0], "b64_json");
      if (!b64.empty()) return base::DecodeBase64(b64);
    }
    return base::Fail("image model: no image in the answer");
  }
  if (answer.is_object()) {
    if (auto e = answer.find("error"); e != answer.end() && e->is_object()) {
      std::string msg = base::GetString(*e, "message");
      // The service's message is returned without the "image model" prefix, cut to
      // kReplyQuoteBytes.
      if (!msg.empty()) return base::Fail(chat::Truncate(msg, chat::kReplyQuoteBytes));
    }
  }
  return base::Failf("image model: HTTP {}", status);
}

}  // namespace velisk::provider
