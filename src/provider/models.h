// Listing an endpoint's models, with a first guess of what each can do.
//
//   auto models = ListModels(ctx, "openai-chat", base_url, key, api_path);
//   for (const ListedModel& m : *models) { m.id, m.vision_inferred, … }
//
// The guesses come from fixed word lists tested on the lower-cased id.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace velisk::provider {

struct ListedModel {
  std::string id;
  std::string display_name;
  bool vision_inferred = false;
  bool reasoning_inferred = false;
  bool tools_inferred = false;
};

base::Json ToJson(const ListedModel& m);

// One GET of the endpoint's model list (30 s at most); sorted by id.
base::Result<std::vector<ListedModel>> ListModels(const base::Context& ctx, std::string_view protocol,
                                                  const std::string& base_url,
                                                  const std::string& api_key,
                                                  const std::string& api_path);

bool InferVision(std::string_view protocol, std::string_view id);
bool InferReasoning(std::string_view id);
bool InferTools(std::string_view protocol, std::string_view id);
// lower_id must be lower-cased already.
bool NonChatModel(std::string_view lower_id);

}  // namespace velisk::provider
