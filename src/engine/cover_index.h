// coverIndex: the covering test of the safety net over many covering texts
// at once. It answers exactly what liteUnionCovered answers for the same
// texts, in time that grows with the finding's length rather than with the
// number of covering texts: equal texts through a hash set, covering texts
// inside the finding through an Aho-Corasick automaton, and the finding
// inside a covering text through a suffix automaton of all of them.
//
//   coverIndex idx(covering);                 // normalised covering texts
//   bool covered = idx.Covered(normWS(finding.Text), finding.Type);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lite/text/aho_corasick.h"

namespace velisk::engine {

class coverIndex {
 public:
  explicit coverIndex(const std::vector<std::string>& covering);

  // t is a normalised finding text.
  bool Covered(std::string_view t, std::string_view type) const;

 private:
  // Whether s occurs inside one of the covering texts.
  bool Inside(std::string_view s) const;
  void Extend(unsigned char c);
  uint32_t Next(uint32_t state, unsigned char c) const;
  void SetNext(uint32_t state, unsigned char c, uint32_t to);

  struct State {
    uint32_t len = 0;
    int64_t link = -1;
    std::vector<std::pair<unsigned char, uint32_t>> next;
  };
  static constexpr uint32_t kNone = UINT32_MAX;

  std::unordered_set<std::string> equal_;
  lite::AhoCorasick long_;  // covering texts of 4 bytes or more
  std::vector<State> states_;
  uint32_t last_ = 0;
};

}  // namespace velisk::engine
