#include "lite/recognizers/keyword_search.h"

#include <gtest/gtest.h>

#include <random>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "lite/core/recognizer.h"
#include "lite/recognizers/names.h"
#include "lite/recognizers/org.h"
#include "lite/text/aho_corasick.h"

namespace velisk::lite {
namespace {

using Hits = std::vector<std::tuple<size_t, uint32_t, uint32_t>>;

// What an automaton of the list alone finds, reading the text as the list does.
Hits Alone(const AhoCorasick& ac, const KeywordList& list, std::string_view text) {
  Hits out;
  ac.ForEachMapped(
      text, [&](unsigned char c) { return list.read[c]; },
      [&](size_t end, uint32_t len, uint32_t term) { out.emplace_back(end, len, term); });
  return out;
}

// The hits of list l that each(fn) gives fn.
template <typename Each>
Hits Of(Each&& each, size_t l) {
  Hits out;
  each([&](const KeywordHit& h) {
    if (h.list == l) out.emplace_back(h.end, h.len, h.term);
  });
  return out;
}

// Lists that read bytes as they are, with ASCII lowered, with the bytes
// beyond ASCII but a few as one, or through a random map onto a few
// symbols, with terms of bytes the text holds, their readings, bytes no
// byte reads as, repeats and empty terms: each list's hits from the shared
// automaton are those of its own.
TEST(KeywordSearch, EachListFindsWhatItsOwnAutomatonFinds) {
  const std::string alphabet = "aAbBcZ \x80\x84\xAA\xB0\xC4\xE2\xFF";
  std::mt19937 rng(11);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  size_t found = 0;
  for (int round = 0; round < 100; ++round) {
    std::vector<KeywordList> lists(1 + pick(3));
    for (KeywordList& l : lists) {
      const size_t kind = pick(4);
      std::string kept;
      for (int k = 0; k < 3; ++k) kept += alphabet[7 + pick(alphabet.size() - 7)];
      // The bytes no text holds read as one, so that the spellings stay few.
      l.read.fill(0xFE);
      for (char a : alphabet) {
        const auto b = static_cast<unsigned char>(a);
        const unsigned char lowered = b >= 'A' && b <= 'Z' ? b + 32 : b;
        l.read[b] = kind == 0   ? b
                    : kind == 1 ? lowered
                    : kind == 2 ? (b < 0x80 || kept.find(a) != std::string::npos ? lowered : 0x80)
                                : static_cast<unsigned char>('p' + pick(3));
      }
      for (size_t t = pick(12); t-- > 0;) {
        std::string term;
        for (size_t k = pick(5); k-- > 0;) {
          const auto b = static_cast<unsigned char>(alphabet[pick(alphabet.size())]);
          term += static_cast<char>(pick(3) == 0 ? b : l.read[b]);
        }
        l.terms.push_back(term);
        if (pick(6) == 0) l.terms.push_back(term);
      }
    }
    const KeywordSearch search(lists);
    std::vector<AhoCorasick> alone;
    for (const KeywordList& l : lists) alone.emplace_back(l.terms);
    for (int text = 0; text < 30; ++text) {
      std::string s;
      for (size_t k = pick(80); k-- > 0;) s += alphabet[pick(alphabet.size())];
      for (size_t l = 0; l < lists.size(); ++l) {
        const Hits hits = Of([&](const auto& fn) { search.ForEach(s, fn); }, l);
        ASSERT_EQ(hits, Alone(alone[l], lists[l], s)) << round << " " << l << ": " << s;
        found += hits.size();
      }
    }
  }
  EXPECT_GT(found, 3000u);  // the texts do hold terms
}

// The organisation and anchored-name keywords, which read apart different
// bytes beyond ASCII (İ and the Kelvin sign, the long s), in texts of their
// words and pieces of them next to those characters, short ones searched on
// each call and long ones once for the scan: each list's hits are those of
// its own automaton.
TEST(KeywordSearch, TheRecognizersHitsAreThoseOfTheirOwnLists) {
  std::vector<std::string> pieces;
  const std::string_view words =
      "Banco|BANK|Hosp\xC4\xB0tal|Ban\xE2\x84\xAA|Dental|Partners|GmbH|S.L.|Ltd|Pty|Dear|"
      "Nombre|Regards|\xC5\xBFincerely|chère|\xE2\x84\xAA|\xC4\xB0|\xC3\xA9|\xFF| |,|\n|:|a|x|"
      "Kanzlei|grüßen|ſ|ch|gr|Ban|Hosp|tal";
  for (const auto w : std::views::split(words, '|')) pieces.emplace_back(w.begin(), w.end());
  const KeywordList org = orgKeywords(), anchored = anchoredKeywords();
  const AhoCorasick orgAlone(org.terms), anchoredAlone(anchored.terms);
  std::mt19937 rng(5);
  size_t found[2] = {};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int k = std::uniform_int_distribution<int>(0, 40)(rng); k-- > 0;) {
      text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
    }
    const Scan scan(text);
    const auto each = [&](const auto& fn) { eachKeywordHit(scan, fn); };
    const Hits orgHits = Of(each, kOrgKeywords), anchoredHits = Of(each, kAnchoredKeywords);
    ASSERT_EQ(orgHits, Alone(orgAlone, org, text)) << text;
    ASSERT_EQ(anchoredHits, Alone(anchoredAlone, anchored, text)) << text;
    found[0] += orgHits.size();
    found[1] += anchoredHits.size();
  }
  EXPECT_GT(found[0], 1000u);
  EXPECT_GT(found[1], 1000u);
}

}  // namespace
}  // namespace velisk::lite
