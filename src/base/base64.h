// Standard base64 (RFC 4648 alphabet, "=" padding).
//
//   std::string text = base::EncodeBase64(bytes);
//   auto back = base::DecodeBase64(text);   // line breaks in text are skipped
//
// DecodeBase64 fails with "illegal base64 data at input byte N" (N counts the
// characters left after removing line breaks).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace velisk::base {

std::string EncodeBase64(std::string_view data);
Result<std::string> DecodeBase64(std::string_view text);

}  // namespace velisk::base
