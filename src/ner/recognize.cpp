#include "ner/recognize.h"

#include <algorithm>

#include "base/utf8.h"
#include "ner/decode.h"

namespace velisk::ner {
namespace {

struct LabelOf {
  const char* type;
  const char* label;
};
// Places (LOC) are not reported: a place named in prose is rarely personal
// data, and addresses are the rules' work.
constexpr LabelOf kLabels[] = {{"PER", "person"}, {"ORG", "organization"}};

// The end of the piece that starts at s: just after the last white space
// byte before s + kPieceBytes, or there when the piece has none.
size_t PieceEnd(std::string_view text, size_t s) {
  if (text.size() - s <= kPieceBytes) return text.size();
  for (size_t e = s + kPieceBytes; e > s; --e) {
    const char c = text[e - 1];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') return e;
  }
  const size_t cut = base::utf8::CharStartAtOrBefore(text, s + kPieceBytes);
  return cut > s ? cut : s + kPieceBytes;
}

}  // namespace

base::Result<std::vector<float>> TagWords(const Tagger& tagger, const std::vector<Word>& words) {
  const size_t k = tagger.Tags().size(), n = words.size();
  std::vector<float> probs(n * k);
  const size_t step = kWindowWords - kWindowOverlap;
  for (size_t s = 0; s < n; s += step) {
    const size_t e = std::min(n, s + kWindowWords);
    std::vector<Word> window(words.begin() + s, words.begin() + e);
    auto out = tagger.Run(window);
    if (!out) return base::Fail(out.error());
    // Rows owned by this window: from the middle of the overlap with the
    // previous window to the middle of the overlap with the next.
    const size_t from = s == 0 ? s : s + kWindowOverlap / 2;
    const size_t to = e == n ? e : e - kWindowOverlap / 2;
    std::copy(out->begin() + (from - s) * k, out->begin() + (to - s) * k, probs.begin() + from * k);
    if (e == n) break;
  }
  return probs;
}

base::Result<std::vector<Span>> Recognize(const Tagger& tagger, std::string_view text,
                                          const std::vector<std::string>& labels,
                                          double threshold) {
  std::vector<Span> out;
  for (size_t s = 0; s < text.size();) {
    const size_t e = PieceEnd(text, s);
    std::vector<Word> words = SplitWords(text.substr(s, e - s));
    auto probs = TagWords(tagger, words);
    if (!probs) return base::Fail(probs.error());
    for (const WordSpan& w : DecodeSpans(*probs, tagger.Tags())) {
      if (w.score < threshold) continue;
      for (const LabelOf& l : kLabels) {
        if (w.type != l.type || std::find(labels.begin(), labels.end(), l.label) == labels.end()) {
          continue;
        }
        out.push_back(Span{s + words[w.first].start, s + words[w.end - 1].end, l.label, w.score});
      }
    }
    s = e;
  }
  return out;
}

}  // namespace velisk::ner
