// Score adjustments by context: findings whose recognizer named context
// words rise when one stands before them on their line; single common words
// found by weak sources fall.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lite/finding.h"
#include "lite/recognizer.h"

namespace velisk::lite {

// The context before a byte position: the head of its line (at most 60
// bytes, the line starting no earlier than 4096 bytes back), a blank, and
// the last five words before the position.
std::string contextWindow(std::string_view text, int64_t position);
// The same, finding the line start through the scan's line index.
std::string contextWindow(const Scan& scan, int64_t position);

// The last n white-space separated words of text, joined by one blank.
std::string lastFields(std::string_view text, int n);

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
