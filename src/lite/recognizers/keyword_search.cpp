/*
 * Merges keyword lists, each with its own byte map, into one automaton whose hits lead back to
 * list and term. The constructor reduces the 256 bytes to symbols, spells each term in those
 * symbols, then lays out the owners of each spelling for ForEach. One process-wide search serves
 * the recognizers, and its hits are memoized per scan.
 */
#include "lite/recognizers/keyword_search.h"

#include <map>
#include <unordered_map>

#include "lite/recognizers/names.h"
#include "lite/recognizers/org.h"

namespace velisk::lite {

KeywordSearch::KeywordSearch(const std::vector<KeywordList>& lists) {
  // The bytes that every list reads alike read as the first of them.
  std::array<unsigned char, 256> symbol{};
  std::map<std::string, unsigned char> first;
  for (unsigned c = 0; c < 256; ++c) {
    std::string reads;
    for (const KeywordList& l : lists) reads += static_cast<char>(l.read[c]);
    // Bytes are visited upwards, so a symbol is the lowest byte of its class: if all lists lower
    // ASCII, 'A' (65) and 'a' (97) both become 65.
    symbol[c] = first.try_emplace(reads, static_cast<unsigned char>(c)).first->second;
  }
  std::vector<std::string> terms;
  std::unordered_map<std::string, uint32_t> index;
  std::vector<std::vector<Owner>> owners;
  auto add = [&](const std::string& spelling, uint16_t list, uint32_t term) {
    const auto [it, added] = index.try_emplace(spelling, static_cast<uint32_t>(terms.size()));
    if (added) {
      terms.push_back(spelling);
      owners.emplace_back();
    }
    // Lists are added in ascending order, so checking the last owner is enough.
    std::vector<Owner>& of = owners[it->second];
    // A list's repeated term is its first.
    if (of.empty() || of.back().list != list) of.push_back({term, list});
  };
  for (uint16_t l = 0; l < lists.size(); ++l) {
    // The symbols that read as each byte of a term of the list.
    std::array<std::string, 256> spell;
    for (unsigned c = 0; c < 256; ++c) {
      // If another list tells case apart, a lowering list's 'a' gets both 'A' and 'a', so its
      // "bank" takes 2^4 = 16 spellings.
      if (symbol[c] == c) spell[lists[l].read[c]] += static_cast<char>(c);
    }
    for (uint32_t t = 0; t < lists[l].terms.size(); ++t) {
      const std::string& term = lists[l].terms[t];
      auto ways = [&](size_t i) -> const std::string& {
        return spell[static_cast<unsigned char>(term[i])];
      };
      bool none = term.empty();
      // A term with a byte nothing reads as cannot occur, and the loop below needs at least one
      // way per byte.
      for (size_t i = 0; i < term.size() && !none; ++i) none = ways(i).empty();
      if (none) continue;
      // Every spelling, the last byte turning fastest.
      std::vector<size_t> at(term.size(), 0);
      std::string spelling(term.size(), '\0');
      for (;;) {
        for (size_t k = 0; k < term.size(); ++k) spelling[k] = ways(k)[at[k]];
        add(spelling, l, t);
        // With two ways for each of two bytes, at runs 00, 01, 10, 11, then wraps and leaves i at
        // 0.
        size_t i = term.size();
        while (i > 0 && ++at[i - 1] == ways(i - 1).size()) at[--i] = 0;
        if (i == 0) break;
      }
    }
  }
  // The leading 0 gives spelling t the range first_[t] to first_[t + 1].
  first_.push_back(0);
  for (const std::vector<Owner>& of : owners) {
    owners_.insert(owners_.end(), of.begin(), of.end());
    first_.push_back(static_cast<uint32_t>(owners_.size()));
  }
  ac_ = AhoCorasick(terms);
  bytes_ = ac_.Mapped([&](unsigned char c) { return symbol[c]; });
}

const KeywordSearch& recognizerKeywords() {
  // Never freed: threads may outlive exit.
  static const KeywordSearch* search = new KeywordSearch({orgKeywords(), anchoredKeywords()});
  return *search;
}

const std::vector<KeywordHit>& keptKeywordHits(const Scan& scan) {
  // Its address, not its value, is the memo key.
  static const char kKey = 0;
  return scan.Memo<std::vector<KeywordHit>>(&kKey, [&] {
    std::vector<KeywordHit> hits;
    hits.reserve(scan.text().size() / 16);  // prose has fewer
    recognizerKeywords().ForEach(scan.text(), [&](const KeywordHit& h) { hits.push_back(h); });
    return hits;
  });
}

}  // namespace velisk::lite
