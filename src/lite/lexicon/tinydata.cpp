/*
 * Finds an embedded table by its exact file name in the null-ended blob list and returns a view of
 * its bytes, or nullopt.
 */
#include "lite/lexicon/tinydata.h"

#include <string_view>

#include "lite/lexicon/vlb_table.h"

namespace velisk::lite {

const TableSource& embeddedTables() {
  static const TableSource source = [](std::string_view name) -> std::optional<std::string_view> {
    for (const TinyBlob* b = kTinyBlobs; b->name != nullptr; ++b) {
      if (name == b->name) return std::string_view(b->begin, static_cast<size_t>(b->end - b->begin));
    }
    return std::nullopt;
  };
  return source;
}

}  // namespace velisk::lite
