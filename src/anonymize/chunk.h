// Cutting a document's text into chunks that fit one model call.
//
//   auto chunks = chunkText(text, 8000);   // every byte in exactly one chunk, in order
//
// Paragraphs (ending in "\n\n") stay whole when they fit; a longer one is cut
// into lines, a longer line at a character start. A chunk is never longer
// than the limit; a limit of 0 or less, or a text within it, gives the text
// as its only chunk (an empty text gives one empty chunk).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velisk::anonymize {

// Chunk limits of the two engine kinds, in bytes.
inline constexpr int64_t kModelChunkBytes = 8000;
inline constexpr int64_t kLocalChunkBytes = 1 << 20;

std::vector<std::string> chunkText(std::string_view text, int64_t max_bytes);

}  // namespace velisk::anonymize
