// The model's input for each word: code point ids, a hashed lower-cased
// form and a shape, computed exactly as tools/ner/wordsplit.py does.
//
//   auto v = ner::LoadVocab(model_dir);        // ner-chars.txt, ner-case.txt
//   if (!v) fail(v.error());                   // "ner-chars.txt: line 3: …"
//   ner::WordFeatures f = v->Features(word.cps);
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/error.h"

namespace velisk::ner {

inline constexpr size_t kChars = 20;  // code points per word (first and last ten)
inline constexpr uint32_t kHashBuckets = 1u << 16;

struct WordFeatures {
  std::array<int64_t, kChars> chars{};  // 0 padding, 1 unknown
  int64_t hash = 0;
  int64_t shape = 0;
};

class Vocab {
 public:
  WordFeatures Features(const std::u32string& cps) const;

  std::unordered_map<char32_t, int64_t> charIDs;
  std::unordered_map<char32_t, char32_t> upper;  // upper-case code point -> lower case
  std::unordered_set<char32_t> lower;
};

// Reads ner-chars.txt (one hex code point a line, ids from 2) and
// ner-case.txt ("U upper lower" and "L lower" lines, hex) from dir.
base::Result<Vocab> LoadVocab(const std::string& dir);

// 32-bit FNV-1a.
uint32_t Fnv1a(std::string_view bytes);

}  // namespace velisk::ner
