/*
 * Cuts names out of paths by their last slash and last dot; a dot before the last slash belongs to
 * a folder and is ignored.
 */
#include "jobs/file_names.h"

namespace velisk::jobs {

std::string baseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string extensionOf(std::string_view name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  return std::string(name.substr(dot));
}

}  // namespace velisk::jobs
