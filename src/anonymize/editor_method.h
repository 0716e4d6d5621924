// Editor methods: one method for every given mapping, as the document
// editor re-decides a finished job's replacements. No file is touched.
//
//   auto out = ApplyMethod(ctx, "replace", "", "", mappings);
//   // NAME, NAME, EMAIL, NAME -> [NAME_1] [NAME_2] [EMAIL_1] [NAME_3]
//   auto red = ApplyMethod(ctx, " Redaction ", "", "", mappings);  // unit of "full_block"
//
// Methods (trimmed, any letter case): "redact"/"redaction" fills each
// original with the preset's unit ("redact:" + preset), "replace"/
// "replacement" numbers each mapping per type ("[TYPE_N]", "replacement"),
// anything else gives synthetic values from a generator seeded from the
// clock. Type, original, keep flag and risk stay; every mapping comes back,
// in order. The only error is a generator that cannot be made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "anonymize/mapping.h"
#include "base/context.h"
#include "base/error.h"

namespace velisk::anonymize {

base::Result<std::vector<Mapping>> ApplyMethod(const base::Context& ctx, std::string_view method,
                                               std::string_view locale, std::string_view preset,
                                               const std::vector<Mapping>& mappings);

// unit repeated to the original's length in characters, at most 256; the
// unit once for an empty original.
std::string fillFor(std::string_view unit, std::string_view original);

}  // namespace velisk::anonymize
