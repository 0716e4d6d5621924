// Text helpers of image synthesis: the loose comparison of model answers,
// the JSON object inside a model reply, quoting texts for prompts, and the
// same-shape substitute for number-like texts.
//
//   sameText("ACME Corp.", "acme corp")          // true
//   auto j = decodeJSONObject("Sure: {\"box\": 2} done");   // {"box": 2}
//   keepFormat("DE89 3704")                      // "ZQ41 8265"-like, same every call
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace velisk::imagesynth {

// Both sides cut of leading and trailing characters from  .,;:"' , lower-
// cased and with white-space runs made one blank: false when either is empty,
// else true when they are equal or one contains the other.
bool sameText(std::string_view a, std::string_view b);

// The JSON from the first "{" to the last "}" of reply, parsed. Fails with
// "no JSON object found" when there is no such span, else with the parser's
// error.
base::Result<base::Json> decodeJSONObject(std::string_view reply);

// text as a double-quoted string: quotes and backslashes escaped, control
// characters and invalid bytes as escape sequences.
std::string quoteText(std::string_view text);

// At least 3 letters or digits, and digits at least half of them.
bool mostlyDigits(std::string_view text);

// A substitute of the same shape, the same for the same text: digits become
// other digits (never the one at their place), ASCII letters other letters
// of the same case, everything else stays.
std::string keepFormat(std::string_view text);

}  // namespace velisk::imagesynth
