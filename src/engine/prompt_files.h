// The prompt texts of data/prompts, compiled in by prompt_files.cmake and
// found by their path under data/ ("prompts/entity.txt",
// "prompts/examples/es.txt").
#pragma once

#include <optional>
#include <string_view>

namespace velisk::engine {

// The file's bytes, or nothing when no such file was compiled in.
std::optional<std::string_view> PromptFile(std::string_view name);

}  // namespace velisk::engine
