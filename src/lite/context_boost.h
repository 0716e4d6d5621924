// Score adjustments by context: findings whose recognizer named context
// words rise when one stands before them on their line (the window of
// core/context_window.h); single common words found by weak sources fall.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lite/core/context_window.h"
#include "lite/core/finding.h"
#include "lite/core/recognizer.h"

namespace velisk::lite {

// Fewer than 4 code points, every one a letter or a digit.
bool shortTrigger(std::string_view word);

// Raises in place the scores of findings with a trigger in their context.
void boostByContext(const Scan& scan, std::vector<Finding>& findings);
void boostByContext(std::string_view text, std::vector<Finding>& findings);

// Whether a word is an everyday word of address and office texts, or of the
// languages of the locales.
bool commonWord(std::string_view word, const std::vector<std::string>& locales);
// Multiplies by 0.45 the scores of single-word NAME and ORG findings from
// weak sources that are common words.
void demoteCommonWords(std::vector<Finding>& findings, const std::vector<std::string>& locales);

}  // namespace velisk::lite
