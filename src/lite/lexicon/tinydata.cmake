# Compiles the lexicon tables of data/tinydata/ into velisk_lite_lexicon: a generated
# source pulls each file in with .incbin and lists it by name.
file(GLOB VELISK_TINYDATA CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/tinydata/*.vlb)
list(SORT VELISK_TINYDATA)
set(tinydata_asm "")
set(tinydata_rows "")
set(tinydata_decls "")
set(i 0)
foreach(path IN LISTS VELISK_TINYDATA)
  get_filename_component(fname ${path} NAME)
  string(APPEND tinydata_asm
    "    \".balign 16\\n\"\n"
    "    \"velisk_tinydata_${i}:\\n\"\n"
    "    \".incbin \\\"${path}\\\"\\n\"\n"
    "    \"velisk_tinydata_${i}_end:\\n\"\n")
  string(APPEND tinydata_decls "extern const char velisk_tinydata_${i}[], velisk_tinydata_${i}_end[];\n")
  string(APPEND tinydata_rows "    {\"${fname}\", velisk_tinydata_${i}, velisk_tinydata_${i}_end},\n")
  math(EXPR i "${i} + 1")
endforeach()
set(tinydata_src ${CMAKE_CURRENT_BINARY_DIR}/tinydata_embed.cpp)
file(CONFIGURE OUTPUT ${tinydata_src} CONTENT [=[
// Generated from data/tinydata by src/lite/lexicon/tinydata.cmake.
#include "lite/lexicon/tinydata.h"

__asm__(
    ".pushsection .rodata\n"
@tinydata_asm@    ".popsection\n");

extern "C" {
@tinydata_decls@}

namespace velisk::lite {
const TinyBlob kTinyBlobs[] = {
@tinydata_rows@    {nullptr, nullptr, nullptr},
};
}  // namespace velisk::lite
]=] @ONLY)
target_sources(velisk_lite_lexicon PRIVATE ${tinydata_src})
set_source_files_properties(${tinydata_src} PROPERTIES OBJECT_DEPENDS "${VELISK_TINYDATA}")
