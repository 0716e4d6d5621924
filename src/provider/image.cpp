#include "provider/image.h"

#include <fmt/format.h>

#include "base/json.h"
#include "chat/chat.h"

namespace velisk::provider {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string EncodeBase64(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t n = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) n |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (i + 2 < data.size()) n |= static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

base::Result<std::string> DecodeBase64(std::string_view input) {
  std::string text;
  for (char c : input) {
    if (c != '\r' && c != '\n') text += c;
  }
  if (text.size() % 4 != 0) return base::Failf("illegal base64 data at input byte {}", text.size());
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=') {
        if (i + 4 != text.size() || k < 2) return base::Failf("illegal base64 data at input byte {}", i + k);
        v[k] = 0;
        ++pad;
        continue;
      }
      v[k] = Value(c);
      if (v[k] < 0 || pad > 0) return base::Failf("illegal base64 data at input byte {}", i + k);
    }
    uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((n >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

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
  base::OrderedJson body = {{"model", model}, {"prompt", prompt}, {"width", width}, {"height", height}};
  if (image) body["image"] = EncodeBase64(*image);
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

  base::Json answer = base::ParseJson(text).value_or(base::Json());
  int status = (*resp)->status();
  if (status < 300) {
    auto data = answer.is_object() ? answer.find("data") : answer.end();
    if (answer.is_object() && data != answer.end() && data->is_array() && !data->empty()) {
      std::string b64 = base::GetString((*data)[0], "b64_json");
      if (!b64.empty()) return DecodeBase64(b64);
    }
    return base::Fail("image model: no image in the answer");
  }
  if (answer.is_object()) {
    if (auto e = answer.find("error"); e != answer.end() && e->is_object()) {
      std::string msg = base::GetString(*e, "message");
      if (!msg.empty()) return base::Fail(chat::Truncate(msg, chat::kReplyQuoteBytes));
    }
  }
  return base::Failf("image model: HTTP {}", status);
}

}  // namespace velisk::provider
