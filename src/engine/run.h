// Pieces of the chunked run (Service::runModel in service.h): merging the
// replies of the chunks, and the estimates a model call is provisioned by.
//
//   modelResponse merged = mergeModelResponses(replies);   // one reply: as it is
//   int64_t tokens = estimatePromptTokens(images, system.size(), chunk.size());
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "engine/run_records.h"

namespace velisk::engine {

// Bytes to tokens: (n + 2) / 3.
int64_t estimateTokens(int64_t bytes);
// images × 1,024 + the system prompt's and the chunk's tokens + 2,048.
int64_t estimatePromptTokens(int64_t images, int64_t systemBytes, int64_t chunkBytes);

// The identity of an entity when replies merge: its type (trimmed,
// upper-cased) and its parts' originals, joined by NUL bytes.
std::string entityContentKey(const Entity& e);

// The replies of the chunks in order as one: equal entities once (kept
// only when every copy is), a clashing id renamed "id#cN", the first
// mapping of each original, sums of counts, times and usage. One reply
// comes back unchanged.
modelResponse mergeModelResponses(std::vector<modelResponse> replies);

// The user content with the profile's extra text before ("prefix") or after it.
void applyUserPromptText(base::Json& content, std::string_view text, std::string_view position);

}  // namespace velisk::engine
