// The context before a position in a text: what the context boost and the
// recognizers that weigh nearby words look at.
//
//   std::string ctx = foldLower(contextWindow(scan, finding.Start));
//   if (ctx.find("iban") != std::string::npos) { ... }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lite/core/recognizer.h"

namespace velisk::lite {

// The context before a byte position: the head of its line (at most 60
// bytes, the line starting no earlier than 4096 bytes back), a blank, and
// the last five words before the position.
std::string contextWindow(std::string_view text, int64_t position);
// contextWindow(text, position) written into out, whose buffer is reused.
void contextWindowInto(std::string_view text, int64_t position, std::string& out);
// The same, finding the line start through the scan's line index.
std::string contextWindow(const Scan& scan, int64_t position);
// contextWindow(scan, position) written into out, whose buffer is reused.
void contextWindowInto(const Scan& scan, int64_t position, std::string& out);

// The last n white-space separated words of text, joined by one blank.
std::string lastFields(std::string_view text, int n);

}  // namespace velisk::lite
