// Entity spans from per-word tag probabilities: the most probable tag
// sequence in which every "I-X" follows a "B-X" or "I-X".
//
//   auto spans = ner::DecodeSpans(probs, tagger.Tags());
//   // {first word, end word, "PER", mean probability of its words' tags}
#pragma once

#include <string>
#include <vector>

namespace velisk::ner {

struct WordSpan {
  size_t first = 0;  // word indices, end exclusive
  size_t end = 0;
  std::string type;  // "PER", "ORG", "LOC", "MISC"
  double score = 0;
};

// probs holds one row of tags.size() probabilities per word; tags[0] is "O".
std::vector<WordSpan> DecodeSpans(const std::vector<float>& probs,
                                  const std::vector<std::string>& tags);

}  // namespace velisk::ner
