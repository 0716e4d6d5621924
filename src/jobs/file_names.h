// The parts of a document's path that the jobs name their outputs and pick
// their writers by.
#pragma once

#include <string>
#include <string_view>

namespace velisk::jobs {

// The last path element ("/" separated); the whole path without a "/".
std::string baseName(std::string_view path);

// The extension of a name with its dot (from the last "." after the last
// "/"), as written; empty without one.
std::string extensionOf(std::string_view name);

}  // namespace velisk::jobs
