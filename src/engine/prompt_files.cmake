# Compiles the texts of data/prompts into velisk_engine: a generated source
# pulls each file in with .incbin and lists it by its path under data/.
file(GLOB_RECURSE VELISK_PROMPT_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/prompts/*.txt)
list(SORT VELISK_PROMPT_FILES)
set(prompt_asm "")
set(prompt_decls "")
set(prompt_rows "")
set(i 0)
foreach(path IN LISTS VELISK_PROMPT_FILES)
  file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR}/data ${path})
  string(APPEND prompt_asm
    "    \"velisk_prompt_${i}:\\n\"\n"
    "    \".incbin \\\"${path}\\\"\\n\"\n"
    "    \"velisk_prompt_${i}_end:\\n\"\n")
  string(APPEND prompt_decls "extern const char velisk_prompt_${i}[], velisk_prompt_${i}_end[];\n")
  string(APPEND prompt_rows "    {\"${name}\", velisk_prompt_${i}, velisk_prompt_${i}_end},\n")
  math(EXPR i "${i} + 1")
endforeach()
set(prompt_src ${CMAKE_CURRENT_BINARY_DIR}/prompt_files_embed.cpp)
file(CONFIGURE OUTPUT ${prompt_src} CONTENT [=[
// Generated from data/prompts by src/engine/prompt_files.cmake.
#include "engine/prompt_files.h"

__asm__(
    ".pushsection .rodata\n"
@prompt_asm@    ".popsection\n");

extern "C" {
@prompt_decls@}

namespace velisk::engine {
namespace {
struct Row {
  const char* name;
  const char* begin;
  const char* end;
};
const Row kRows[] = {
@prompt_rows@};
}  // namespace

std::optional<std::string_view> PromptFile(std::string_view name) {
  for (const Row& r : kRows) {
    if (name == r.name) return std::string_view(r.begin, static_cast<size_t>(r.end - r.begin));
  }
  return std::nullopt;
}
}  // namespace velisk::engine
]=] @ONLY)
target_sources(velisk_engine PRIVATE ${prompt_src})
set_source_files_properties(${prompt_src} PROPERTIES OBJECT_DEPENDS "${VELISK_PROMPT_FILES}")
