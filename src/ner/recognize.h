// Person, organisation and place names in a text, as the sidecar reports
// them for one text of a "/detect" request.
//
//   auto spans = ner::Recognize(tagger, text, {"person", "organization"}, 0.35);
//   if (!spans) fail(spans.error());   // the tagger's "run: …"
//
// Texts of any length are read in pieces of at most kPieceBytes cut after
// white space, and each piece in windows of kWindowWords words that overlap,
// so memory does not grow with the text. The model's PER and ORG are
// reported as "person" and "organization", each only when that label was
// asked for; places and other names are not reported; spans scoring below
// the threshold are left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ner/tagger.h"

namespace velisk::ner {

inline constexpr size_t kPieceBytes = 16384;
inline constexpr size_t kWindowWords = 200;
inline constexpr size_t kWindowOverlap = 50;

struct Span {
  size_t start = 0;  // byte offsets into the text, end exclusive
  size_t end = 0;
  std::string label;
  double score = 0;
};

base::Result<std::vector<Span>> Recognize(const Tagger& tagger, std::string_view text,
                                          const std::vector<std::string>& labels, double threshold);

// Tag probabilities for all words, windows of kWindowWords overlapping by
// kWindowOverlap; each word takes its row from the window where it lies
// farthest from an inner edge.
base::Result<std::vector<float>> TagWords(const Tagger& tagger, const std::vector<Word>& words);

}  // namespace velisk::ner
