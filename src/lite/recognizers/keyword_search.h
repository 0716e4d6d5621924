// One automaton for the keyword lists of several recognizers, so that a text
// is read once for all of them.
//
// Each list reads the text through a map of bytes of its own (ASCII
// lowered, say): a term of the list is found where the text's bytes read as
// the term. The automaton reads the text through the map that tells apart
// any two bytes some list tells apart, and holds each term in every spelling
// that reads as it.
//
//   KeywordSearch search({{{"bank"}, lowered}, {{"dear"}, lowered}});
//   search.ForEach(text, [](const KeywordHit& h) { ... });  // h.list 0 or 1
//
// eachKeywordHit(scan, fn) gives the hits of the organisation and
// anchored-name keywords (orgKeywords, anchoredKeywords), of one search per
// scan.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lite/core/recognizer.h"
#include "lite/text/aho_corasick.h"

namespace velisk::lite {

struct KeywordList {
  std::vector<std::string> terms;
  std::array<unsigned char, 256> read{};  // what the list reads each byte as
};

// A term's occurrence: the offset just past it, its index and length, and
// its list's.
struct KeywordHit {
  size_t end;
  uint32_t term;
  uint16_t len, list;
};

// Fewer than 65,536 lists, of terms shorter than 65,536 bytes.
class KeywordSearch {
 public:
  explicit KeywordSearch(const std::vector<KeywordList>& lists);

  // fn(hit) for every list's hits in the order AhoCorasick reports each
  // list's: by end, the longer first at one end; a repeated term as its
  // first index.
  template <typename Fn>
  void ForEach(std::string_view text, Fn&& fn) const {
    ac_.ForEachClassed(text, bytes_, [&](size_t end, uint32_t len, uint32_t t) {
      for (uint32_t k = first_[t]; k < first_[t + 1]; ++k) {
        fn(KeywordHit{end, owners_[k].term, static_cast<uint16_t>(len), owners_[k].list});
      }
    });
  }

 private:
  struct Owner {
    uint32_t term;
    uint16_t list;
  };
  AhoCorasick ac_;
  AhoCorasick::MappedBytes bytes_{};
  // The lists' terms each spelling stands for: owners_[first_[t], first_[t + 1]).
  std::vector<uint32_t> first_;
  std::vector<Owner> owners_;
};

// The search of the organisation and anchored-name keywords, its lists in
// this order.
enum KeywordListId : uint16_t { kOrgKeywords, kAnchoredKeywords };
const KeywordSearch& recognizerKeywords();

// From this many bytes a text's hits are kept with its scan for the next
// caller; a shorter text is searched again, which costs less than keeping.
constexpr size_t kKeptHitsFrom = 128;
// The hits of one search of the scan's text.
const std::vector<KeywordHit>& keptKeywordHits(const Scan& scan);

// recognizerKeywords().ForEach(scan.text(), fn), searched once per scan.
template <typename Fn>
void eachKeywordHit(const Scan& scan, Fn&& fn) {
  static const KeywordSearch& search = recognizerKeywords();
  if (scan.text().size() < kKeptHitsFrom) return search.ForEach(scan.text(), fn);
  for (const KeywordHit& h : keptKeywordHits(scan)) fn(h);
}

}  // namespace velisk::lite
