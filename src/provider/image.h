// Image-edit client: asks an image model to redraw a picture from a prompt
// (or draw one from the prompt alone) and returns the new picture's bytes.
//
//   auto c = NewImageClient(base, key, "model", "Velisk/1.0");
//   auto png = c->EditImage(ctx, original, "blur the name", 1024, 768);
//
// A failure status passes the service's own error message on unchanged.
// Honours the per-call headers of the call context.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "net/http_client.h"

namespace velisk::provider {

inline constexpr size_t kMaxImageReplyBytes = 32u << 20;

class ImageClient {
 public:
  std::string base_url;  // without trailing "/"
  std::string api_key;
  std::string model;
  std::string user_agent;
  std::shared_ptr<net::HttpClient> http;

  // image: the source picture's encoded bytes, or nothing.
  base::Result<std::string> EditImage(const base::Context& ctx,
                                      const std::optional<std::string>& image,
                                      const std::string& prompt, int width, int height) const;
};

std::unique_ptr<ImageClient> NewImageClient(std::string base_url, std::string api_key,
                                            std::string model, std::string user_agent);

}  // namespace velisk::provider
