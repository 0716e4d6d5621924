// A small URL reader for the endpoint addresses users type.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace velisk::provider {

struct URL {
  std::string scheme;    // lower case
  std::string userinfo;  // without the "@"
  std::string host;      // with ":port" when one is given
  std::string path;
  std::string query;     // without "?"
  std::string fragment;  // without "#"

  // scheme "://" [userinfo "@"] host path, without query and fragment.
  std::string WithoutQuery() const;
};

// Reads "scheme://[userinfo@]host[:port][/path][?query][#fragment]".
base::Result<URL> ParseURL(std::string_view text);

}  // namespace velisk::provider
