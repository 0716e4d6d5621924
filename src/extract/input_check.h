// The first check of a file handed to a job: a regular file, whose first
// bytes are of the format its extension names. A folder, a named pipe, a
// device or a socket is refused from its stat alone (a pipe is never
// opened, so nothing blocks), and a file that is something else than its
// extension says is refused with what it is.
//
//   auto size = extract::CheckInput("in/scan.pdf");   // the size in bytes
//   // "in/scan.pdf is a PNG image, not a PDF"
//
// Errors: "stat input: PATH: cause", "PATH is a folder, not a file", "PATH is
// a named pipe, not a file" (also "a device", "a socket"), "open input:
// PATH: cause", "PATH is WHAT, not a PDF" (a DOCX document, an XLSX
// workbook, a picture). Only ".pdf", ".docx", ".xlsx" and the picture
// extensions have a format to check; any other file is read as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velisk::extract {

base::Result<int64_t> CheckInput(const std::string& path);

// What the first bytes of a file show it to be: "a PDF document", "a zip
// archive", "a PNG image" (the picture formats of image/format.h), "empty",
// "text", or "data of no format read here".
std::string_view ContentKind(std::string_view head);

}  // namespace velisk::extract
