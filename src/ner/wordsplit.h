// The word split of the named-entity model: the same rule as
// tools/ner/wordsplit.py, which the model was trained with.
//
//   for (const ner::Word& w : ner::SplitWords(text)) use(text.substr(w.start, w.end - w.start));
//
// A word is a maximal run of code points that are neither white space nor
// punctuation; each punctuation code point is a word of its own. Invalid
// UTF-8 bytes are read as U+FFFD, one byte each, so offsets stay exact.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velisk::ner {

struct Word {
  size_t start = 0;  // byte offsets into the text, end exclusive
  size_t end = 0;
  std::u32string cps;  // the word's code points
};

bool IsWhite(char32_t cp);
bool IsPunct(char32_t cp);

std::vector<Word> SplitWords(std::string_view text);

}  // namespace velisk::ner
