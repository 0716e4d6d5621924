// The named-entity model on ONNX Runtime: tag probabilities for the words
// of one window.
//
//   auto t = ner::Tagger::Load(model_dir);   // ner.onnx, ner-tags.txt, vocabularies
//   if (!t) fail(t.error());                // "load model: ner.onnx: …"
//   auto probs = (*t)->Run(words);          // words.size() rows of Tags().size()
//
// Run is safe to call from several threads at once. Errors: "load model:
// <file>: <cause>" when a file is missing, empty or not a model; "run:
// <cause>" and "run: output shape [..]" at run time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "ner/features.h"
#include "ner/wordsplit.h"

namespace velisk::ner {

class Tagger {
 public:
  static base::Result<std::unique_ptr<Tagger>> Load(const std::string& dir, int threads = 1);
  ~Tagger();

  // The tags, in the model's output order ("O", "B-PER", "I-PER", …).
  const std::vector<std::string>& Tags() const { return tags_; }
  const Vocab& Vocabulary() const { return vocab_; }

  // Row-major probabilities, one row of Tags().size() per word.
  base::Result<std::vector<float>> Run(const std::vector<Word>& words) const;

  struct Impl;

 private:
  Tagger() = default;
  std::vector<std::string> tags_;
  Vocab vocab_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velisk::ner
