// Listing an endpoint's models, with a first guess of what each can do.
//
//   auto models = ListModels(ctx, "openai-chat", base_url, key, api_path);
//   for (const ListedModel& m : *models) { m.id, m.vision_inferred, … }
//
// The guesses come from fixed word lists tested on the lower-cased id. The
// key never follows a redirect to another origin: such a redirect fails the
// call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "net/http_client.h"

namespace velisk::provider {

struct ListedModel {
  std::string id;
  std::string display_name;
  bool vision_inferred = false;
  bool reasoning_inferred = false;
  bool tools_inferred = false;
};

base::Json ToJson(const ListedModel& m);

// The HTTP settings of a listing: 30 s for the whole call.
inline const net::Options kListingHTTP{.timeout = std::chrono::seconds(30)};

// One GET of the endpoint's model list, on a new HTTP client with the given
// settings; sorted by id.
base::Result<std::vector<ListedModel>> ListModels(const base::Context& ctx,
                                                  std::string_view protocol,
                                                  const std::string& base_url,
                                                  const std::string& api_key,
                                                  const std::string& api_path,
                                                  const net::Options& http = kListingHTTP);

bool InferVision(std::string_view protocol, std::string_view id);
bool InferReasoning(std::string_view id);
bool InferTools(std::string_view protocol, std::string_view id);
// lower_id must be lower-cased already.
bool NonChatModel(std::string_view lower_id);

}  // namespace velisk::provider
