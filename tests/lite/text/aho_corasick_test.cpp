#include "lite/text/aho_corasick.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>
#include <stdexcept>
#include <tuple>

namespace velisk::lite {
namespace {

using Triple = std::tuple<size_t, size_t, uint32_t>;

std::set<Triple> Naive(const std::vector<std::string>& terms, std::string_view text) {
  std::set<Triple> out;
  for (uint32_t t = 0; t < terms.size(); ++t) {
    if (terms[t].empty()) continue;
    // A repeated term reports its first index.
    uint32_t first = t;
    for (uint32_t u = 0; u < t; ++u) {
      if (terms[u] == terms[t]) {
        first = u;
        break;
      }
    }
    if (first != t) continue;
    for (size_t p = text.find(terms[t]); p != std::string_view::npos;
         p = text.find(terms[t], p + 1)) {
      out.insert({p, p + terms[t].size(), t});
    }
  }
  return out;
}

// Up to 12 short terms (some empty, some repeated) and a 60-byte text, all
// over "abc", so that matches overlap a lot. Over a smaller alphabet and
// longer terms, many terms share their first eight bytes.
std::pair<std::vector<std::string>, std::string> RandomCase(std::mt19937& rng, int maxLen = 4,
                                                            std::string_view letters = "abc") {
  auto letter = [&] { return letters[rng() % letters.size()]; };
  std::vector<std::string> terms;
  int n = 1 + static_cast<int>(rng() % 12);
  for (int i = 0; i < n; ++i) {
    std::string t;
    int len = static_cast<int>(rng() % (maxLen + 1));
    for (int j = 0; j < len; ++j) t.push_back(letter());
    terms.push_back(t);
  }
  std::string text;
  for (int j = 0; j < 60; ++j) text.push_back(letter());
  return {terms, text};
}

// With the transition table and with failure links alone.
TEST(AhoCorasick, AllOccurrencesMatchANaiveSearch) {
  for (size_t table_bytes : {AhoCorasick::kTableBytes, size_t{0}}) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
      auto [terms, text] = RandomCase(rng);
      AhoCorasick ac(terms, table_bytes);
      EXPECT_EQ(ac.HasTable(), table_bytes > 0 && !ac.empty());
      std::set<Triple> got;
      for (const auto& m : ac.All(text)) got.insert({m.start, m.end, m.term});
      EXPECT_EQ(got, Naive(terms, text)) << "round " << round << " table " << table_bytes;
    }
  }
}

// Matching through a map reports what matching the mapped text does, in the
// same order, and the map sees every byte once, in order.
TEST(AhoCorasick, MappedMatchingIsMatchingTheMappedText) {
  std::mt19937 rng(17);
  for (size_t table_bytes : {AhoCorasick::kTableBytes, size_t{0}}) {
    for (int round = 0; round < 200; ++round) {
      auto [terms, text] = RandomCase(rng, 4, "abcABC");
      for (auto& t : terms) {
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      std::string lower = text;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      AhoCorasick ac(terms, table_bytes);
      std::vector<Triple> want, got;
      ac.ForEach(lower, [&](size_t end, uint32_t len, uint32_t t) {
        want.push_back({end, len, t});
      });
      size_t seen = 0;
      ac.ForEachMapped(
          text,
          [&](unsigned char c) {
            EXPECT_EQ(c, static_cast<unsigned char>(text[seen++]));
            return static_cast<unsigned char>(std::tolower(c));
          },
          [&](size_t end, uint32_t len, uint32_t t) {
            got.push_back({end, len, t});
          });
      EXPECT_EQ(seen, ac.empty() ? 0 : text.size());
      EXPECT_EQ(got, want) << "round " << round << " table " << table_bytes;
      got.clear();
      ac.ForEachAsciiLowered(text, [&](size_t end, uint32_t len, uint32_t t) {
        got.push_back({end, len, t});
      });
      EXPECT_EQ(got, want) << "lowered, round " << round << " table " << table_bytes;
      // The classed walk steps four bytes at a time: texts of every length
      // modulo four.
      const auto mapped =
          ac.Mapped([](unsigned char c) { return static_cast<unsigned char>(std::tolower(c)); });
      for (size_t cut = 0; cut < 4; ++cut) {
        const std::string_view part = std::string_view(text).substr(0, text.size() - cut);
        std::vector<Triple> part_want, part_got;
        ac.ForEach(std::string_view(lower).substr(0, part.size()),
                   [&](size_t end, uint32_t len, uint32_t t) {
                     part_want.push_back({end, len, t});
                   });
        ac.ForEachClassed(part, mapped, [&](size_t end, uint32_t len, uint32_t t) {
          part_got.push_back({end, len, t});
        });
        EXPECT_EQ(part_got, part_want)
            << "classed, round " << round << " table " << table_bytes << " cut " << cut;
      }
    }
  }
}

// The table's walks against the walk by failure links, report for report
// and in order: lower-case terms over a few letters; texts of those in
// either case, of 0xC5 and of bytes no term holds, read through a map that
// lowers ASCII and reads 0xC5 as 's'. Over two letters a text holds
// hundreds of hits, more than one scan keeps at once. Long texts are walked
// in parts side by side: terms of up to 40 bytes (and one of 200, past what
// the parts allow) must be found across the parts' edges.
TEST(AhoCorasick, TableWalksReportWhatTheLinkWalkDoes) {
  const auto map = [](unsigned char c) -> unsigned char {
    return c == 0xC5 ? 's' : c >= 'A' && c <= 'Z' ? c + 32 : c;
  };
  const std::string_view shapes[] = {"ab", "abs\xC5", "abcdes"};
  std::mt19937 rng(23);
  for (int round = 0; round < 600; ++round) {
    const std::string_view letters = shapes[round % 3];
    const auto letter = [&] { return letters[rng() % letters.size()]; };
    std::vector<std::string> terms(1 + rng() % 16);
    const size_t longest = round % 5 == 4 ? 41 : 6;
    for (std::string& t : terms) {
      for (size_t len = rng() % longest; t.size() < len;) t.push_back(map(letter()));
    }
    if (round % 50 == 49) terms.push_back(std::string(200, 'a'));
    std::string text(rng() % (round % 2 ? 300 : 5000), ' ');
    for (char& c : text) {
      const unsigned pick = rng() % 8;
      c = pick == 0 ? " .\x80\xFF"[rng() % 4] : letter();
      if (pick == 1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const AhoCorasick fast(terms), links(terms, 0);
    ASSERT_TRUE(fast.empty() || fast.HasTable());
    const auto walk = [&](auto&& scan) {
      std::vector<Triple> got;
      scan([&](size_t end, uint32_t len, uint32_t t) { got.push_back({end, len, t}); });
      return got;
    };
    const auto want = walk([&](auto fn) { links.ForEachMapped(text, map, fn); });
    const auto mapped = fast.Mapped(map);
    EXPECT_EQ(walk([&](auto fn) { fast.ForEachClassed(text, mapped, fn); }), want)
        << "classed, round " << round;
    EXPECT_EQ(walk([&](auto fn) { fast.ForEachMapped(text, map, fn); }), want)
        << "mapped, round " << round;
    // 0xC5 aside, the map is the ASCII lowering.
    if (text.find('\xC5') == std::string::npos) {
      EXPECT_EQ(walk([&](auto fn) { fast.ForEachAsciiLowered(text, fn); }), want)
          << "lowered, round " << round;
    }
  }
}

TEST(AhoCorasick, TableOnlyWhenItFits) {
  std::vector<std::string> terms = {"policy", "ref", "expediente"};
  EXPECT_TRUE(AhoCorasick(terms).HasTable());
  // 20 states, each a row over 13 bytes and the rest: 14 entries of 4 bytes.
  EXPECT_TRUE(AhoCorasick(terms, 20 * 14 * 4).HasTable());
  EXPECT_FALSE(AhoCorasick(terms, 20 * 14 * 4 - 1).HasTable());
}

TEST(AhoCorasick, TrieLongestAtAgreesWithLongestAtEachStart) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    auto [terms, text] = RandomCase(rng);
    AhoCorasick ac(terms);
    Trie trie(terms);
    std::vector<Triple> want, got;
    for (const auto& m : ac.LongestAtEachStart(text)) want.push_back({m.start, m.end, m.term});
    for (size_t start = 0; start <= text.size(); ++start) {
      auto m = trie.LongestAt(text, start);
      EXPECT_EQ(m.start, start);
      if (m.end != start) got.push_back({m.start, m.end, m.term});
    }
    EXPECT_EQ(got, want) << "round " << round;
  }
}

// Every term starting at each offset, and the index each term is reported
// by (repeats by their first, empty terms by none).
TEST(AhoCorasick, TriePrefixesAndReportedIndicesMatchANaiveSearch) {
  std::mt19937 rng(13);
  // Short terms over "abc"; terms of up to twelve bytes over "a" and NUL,
  // which tie on their first eight bytes (NUL pads the shorter ones too).
  const std::pair<int, std::string_view> shapes[] = {{4, "abc"}, {12, std::string_view("a\0", 2)}};
  for (int round = 0; round < 400; ++round) {
    const auto& [maxLen, letters] = shapes[round % 2];
    auto [terms, text] = RandomCase(rng, maxLen, letters);
    std::vector<uint32_t> reported;
    Trie trie(terms, &reported);
    std::set<Triple> got;
    for (size_t start = 0; start <= text.size(); ++start) {
      size_t last = start;
      trie.ForEachPrefix(text, start, [&](size_t end, uint32_t term) {
        EXPECT_GT(end, last) << "round " << round;  // shortest first
        last = end;
        got.insert({start, end, term});
      });
    }
    EXPECT_EQ(got, Naive(terms, text)) << "round " << round;
    ASSERT_EQ(reported.size(), terms.size());
    for (uint32_t t = 0; t < terms.size(); ++t) {
      uint32_t want = terms[t].empty() ? Trie::kNone : t;
      for (uint32_t u = 0; u < t && !terms[t].empty(); ++u) {
        if (terms[u] == terms[t]) {
          want = u;
          break;
        }
      }
      EXPECT_EQ(reported[t], want) << "round " << round << " term " << t;
    }
  }
}

// The state each term's prefix leads to, found while building, is where
// walking the prefix leads; the trie is the one built without prefixes.
TEST(AhoCorasick, TriePrefixStatesAreWhereThePrefixesWalkTo) {
  std::mt19937 rng(17);
  const std::pair<int, std::string_view> shapes[] = {{4, "abc"}, {12, std::string_view("a\0", 2)}};
  for (int round = 0; round < 400; ++round) {
    const auto& [maxLen, letters] = shapes[round % 2];
    const std::vector<std::string> terms = RandomCase(rng, maxLen, letters).first;
    const std::vector<std::string_view> views(terms.begin(), terms.end());
    // Lengths up to two past the term's end, and now and then the largest:
    // those stand for the whole term.
    std::vector<uint32_t> lens;
    for (const std::string& t : terms)
      lens.push_back(rng() % 8 == 0 ? UINT32_MAX : static_cast<uint32_t>(rng() % (t.size() + 3)));
    std::vector<uint32_t> reported, plain_reported, states;
    const Trie trie(views, &reported, lens, states);
    const Trie plain(views, &plain_reported);
    ASSERT_EQ(states.size(), terms.size());
    EXPECT_EQ(reported, plain_reported) << "round " << round;
    EXPECT_EQ(trie.StateCount(), plain.StateCount()) << "round " << round;
    for (size_t i = 0; i < terms.size(); ++i) {
      const uint32_t want = lens[i] == 0 ? Trie::kNone : plain.Walk(views[i].substr(0, lens[i]));
      EXPECT_EQ(states[i], want) << "round " << round << " term " << i;
    }
  }
  std::vector<uint32_t> states;
  EXPECT_THROW((Trie({"a", "b"}, nullptr, {1}, states)), std::invalid_argument);
}

TEST(AhoCorasick, LongestAtEachStart) {
  AhoCorasick ac({"Ana", "Anabel", "Ana Maria", "Maria", "bel"});
  auto m = ac.LongestAtEachStart("Anabela and Ana Maria");
  std::vector<Triple> got;
  for (const auto& x : m) got.push_back({x.start, x.end, x.term});
  // "Anabel" hides "Ana" at 0; "bel" inside it is still reported; both
  // "Ana Maria" and "Maria" are reported.
  std::vector<Triple> want = {{0, 6, 1}, {3, 6, 4}, {12, 21, 2}, {16, 21, 3}};
  EXPECT_EQ(got, want);
}

TEST(AhoCorasick, EmptyAndBinary) {
  AhoCorasick none({"", ""});
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(none.All("anything").empty());
  AhoCorasick bin({std::string("\xFF\x00", 2), "\xE2\x80\x9C"});
  auto m = bin.All(std::string("a\xFF\x00\xE2\x80\x9Cz", 7));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].start, 1u);
  EXPECT_EQ(m[1].start, 3u);
}

}  // namespace
}  // namespace velisk::lite
