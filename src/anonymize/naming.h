// Output naming: the file name of an anonymised copy, made from the input's
// stem with its personal data replaced by the job's own pairs, then a style
// suffix, a copy number and the extension.
//
//   auto stem = outputStem(ctx, "Offer for Ana Ruiz", replacer);  // "Offer for [NAME_1]"
//   std::string name = buildOutputName(*stem, ".pdf", "number", 5, id, 1, 1);
//   // "Offer for [NAME_1]__005.pdf"
//   auto path = ReserveOutputPath(dir, name, ".pdf");  // a free name, created empty
//
// Styles: "date" (the UTC day, yyyymmdd), "hash" (the first 8 bytes of the
// document id) and every other value (the caller's number, at least three
// digits). Two jobs can make the same name ("date" on one day, or two stems
// that anonymise alike); ReserveOutputPath never hands out a name that is
// taken, so an earlier output is never overwritten.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "anonymize/replacer.h"
#include "base/context.h"
#include "base/error.h"

namespace velisk::anonymize {

// A child context that asks (keep true) for the input's stem to be used
// unchanged. Absent, or anything but a boolean true, means anonymise it.
base::Context WithKeepFileName(const base::Context& ctx, bool keep);

// The stem through the replacer (unless the context keeps it), sanitised;
// "document" when nothing is left.
base::Result<std::string> outputStem(const base::Context& ctx, std::string_view stem,
                                     const Replacer& replacer);

// stem + "__" + style part [+ "-" + copy zero-padded to the digits of
// copies, when copies >= 2] + ext. An empty stem counts as "document"; now
// gives the day of the "date" style.
std::string buildOutputName(
    std::string_view stem, std::string_view ext, std::string_view style, int64_t index,
    std::string_view document_id, int64_t copy, int64_t copies,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// s safe as part of a file name: / \ : * ? " < > | and characters below
// U+0020 dropped, runs of spaces written once, Unicode white space trimmed
// from both ends, invalid bytes written as U+FFFD.
std::string sanitizeFilenameComponent(std::string_view s);

// Creates dir/name as a new empty file (never opening one that exists) and
// returns its path. When the name is taken it tries the name with "_2",
// "_3", … put before ext (which name should end with). The job's writer then
// replaces the file; a job that fails removes it. Errors: "reserve output
// name: …" with the path and the cause.
base::Result<std::string> ReserveOutputPath(const std::string& dir, std::string_view name,
                                            std::string_view ext);

}  // namespace velisk::anonymize
