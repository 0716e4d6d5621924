#include "lite/lexicon/word_stats_memo.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace velisk::lite {
namespace {

// The stats a fake table gives (owner, tag, key): distinct for each.
wordStats statsFor(uint64_t owner, uint8_t tag, std::string_view key) {
  wordStats s;
  s.named = key.size() % 2 == 0;
  s.given = static_cast<double>(owner);
  s.family = tag;
  s.text = static_cast<double>(key.size());
  s.lowerShare = key.empty() ? -1 : static_cast<unsigned char>(key.back()) / 256.0;
  s.tokens = static_cast<double>(std::hash<std::string_view>{}(key) % 1000);
  return s;
}

void expectSame(const wordStats& got, const wordStats& want, const std::string& what) {
  EXPECT_EQ(got.named, want.named) << what;
  EXPECT_EQ(got.given, want.given) << what;
  EXPECT_EQ(got.family, want.family) << what;
  EXPECT_EQ(got.text, want.text) << what;
  EXPECT_EQ(got.lowerShare, want.lowerShare) << what;
  EXPECT_EQ(got.tokens, want.tokens) << what;
}

// Asks memo for (owner, tag, key) and checks the answer; counts the reads.
struct Asker {
  wordStatsMemo& memo;
  std::map<std::tuple<uint64_t, uint8_t, std::string>, int> reads;

  void ask(uint64_t owner, uint8_t tag, const std::string& key) {
    const wordStats got = memo.get(owner, tag, key, [&] {
      ++reads[{owner, tag, key}];
      return statsFor(owner, tag, key);
    });
    expectSame(got, statsFor(owner, tag, key),
               std::to_string(owner) + "/" + std::to_string(tag) + "/" + key);
  }
};

TEST(WordStatsMemo, ReadsEachEntryOnceAndTellsEntriesApart) {
  wordStatsMemo memo;
  Asker a{memo, {}};
  // Keys that are prefixes of each other, the same key under other tags,
  // the empty key and bytes above ASCII.
  const std::vector<std::string> keys = {"ana", "an", "anna", "", "maría", "marí", "a\xff"};
  for (int round = 0; round < 3; ++round) {
    for (const std::string& k : keys) {
      for (uint8_t tag : {0, 1, 2, 33}) a.ask(7, tag, k);
    }
  }
  EXPECT_EQ(a.reads.size(), keys.size() * 4);
  for (const auto& [entry, n] : a.reads) EXPECT_EQ(n, 1) << std::get<2>(entry);
  EXPECT_EQ(memo.size(), keys.size() * 4);
}

TEST(WordStatsMemo, AnotherOwnerDropsEverything) {
  wordStatsMemo memo;
  Asker a{memo, {}};
  a.ask(1, 0, "rosa");
  a.ask(2, 0, "rosa");  // another model's tables: read anew, not the first owner's
  a.ask(1, 0, "rosa");  // and the first owner's entries are gone with the switch
  EXPECT_EQ((a.reads[{1, 0, "rosa"}]), 2);
  EXPECT_EQ((a.reads[{2, 0, "rosa"}]), 1);
  EXPECT_EQ(memo.size(), 1u);
}

TEST(WordStatsMemo, StaysWithinHalfItsSlots) {
  wordStatsMemo memo(16);
  ASSERT_EQ(memo.capacity(), 16u);
  Asker a{memo, {}};
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 100; ++i) {
      a.ask(3, static_cast<uint8_t>(i % 3), "w" + std::to_string(i));
      EXPECT_LE(memo.size(), 8u);
    }
  }
  // What was dropped is read again; the answers never change.
  EXPECT_EQ((a.reads[{3, 0, "w0"}]), 2);
}

TEST(WordStatsMemo, LongKeysAreReadEachTime) {
  wordStatsMemo memo;
  Asker a{memo, {}};
  const std::string longest(wordStatsMemo::kMaxKey, 'x');
  const std::string tooLong(wordStatsMemo::kMaxKey + 1, 'x');
  for (int i = 0; i < 2; ++i) {
    a.ask(1, 0, longest);
    a.ask(1, 0, tooLong);
  }
  EXPECT_EQ((a.reads[{1, 0, longest}]), 1);
  EXPECT_EQ((a.reads[{1, 0, tooLong}]), 2);
  EXPECT_EQ(memo.size(), 1u);
}

TEST(WordStatsMemo, EachThreadHasItsOwn) {
  std::vector<std::map<std::tuple<uint64_t, uint8_t, std::string>, int>> reads(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < reads.size(); ++t) {
    threads.emplace_back([&, t] {
      Asker a{wordStatsMemo::ofThisThread(), {}};
      for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 200; ++i)
          a.ask(9, static_cast<uint8_t>(i % 5), "k" + std::to_string(i));
      }
      reads[t] = std::move(a.reads);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& r : reads) {
    EXPECT_EQ(r.size(), 200u);
    for (const auto& [entry, n] : r) EXPECT_EQ(n, 1) << std::get<2>(entry);
  }
}

}  // namespace
}  // namespace velisk::lite
