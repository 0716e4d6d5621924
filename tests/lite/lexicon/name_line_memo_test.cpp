#include "lite/lexicon/name_line_memo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace velisk::lite {
namespace {

using names = std::vector<std::tuple<int32_t, int32_t, double>>;

names namesOf(const nameLineMemo::found* f) {
  names out;
  if (f != nullptr)
    for (const nameLineMemo::name& n : f->names) out.emplace_back(n.start, n.end, n.score);
  return out;
}

const nameLineMemo::found* find(nameLineMemo& memo, std::string_view line, uint16_t context) {
  return memo.find(line, context, nameLineMemo::hashOf(line, context));
}

void add(nameLineMemo& memo, std::string_view line, uint16_t context, bool openAfter,
         const names& found) {
  memo.add(line, context, nameLineMemo::hashOf(line, context), openAfter);
  for (const auto& [start, end, score] : found) memo.addName({start, end, score});
}

// Lines that are prefixes of each other, one line under two contexts, a
// line without names and one with several: each answers with its own.
TEST(NameLineMemo, FindsWhatWasAddedUnderItsContext) {
  nameLineMemo memo;
  memo.begin(1, nullptr);
  struct row {
    std::string line;
    uint16_t context;
    bool openAfter;
    names found;
  };
  const std::vector<row> rows = {
      {"Ana", 0, true, {{0, 3, 0.4}}},
      {"Sr. Ana", 0, true, {{-4, 3, 0.7}}},
      {"Ana Soto", 0, false, {{0, 8, 0.8}}},
      {"Ana Soto", 5, false, {}},
      {"An", 0, false, {}},
      {"vi a Ana Soto y a Juan Pérez", 2, true, {{5, 13, 0.8}, {18, 29, 0.7}}},
      {std::string(300, 'x'), 0, false, {{1, 299, 0.65}}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(find(memo, r.line, r.context), nullptr) << r.line;
    add(memo, r.line, r.context, r.openAfter, r.found);
  }
  for (const row& r : rows) {
    const nameLineMemo::found* f = find(memo, r.line, r.context);
    ASSERT_NE(f, nullptr) << r.line;
    EXPECT_EQ(namesOf(f), r.found) << r.line;
    EXPECT_EQ(f->openAfter, r.openAfter) << r.line;
  }
  EXPECT_EQ(find(memo, "ana", 0), nullptr);
  EXPECT_EQ(find(memo, "Ana", 1), nullptr);
  EXPECT_EQ(memo.size(), rows.size());
}

// Lines kept for one model and city owner are never given to another, nor
// to a later owner that takes a dead one's place.
TEST(NameLineMemo, ForgetsLinesOfAnotherModelOrOwner) {
  nameLineMemo memo;
  auto owner = std::make_shared<int>(1);
  const auto kept = [&](uint64_t model, const std::shared_ptr<const void>& cities) {
    memo.begin(model, cities);
    const bool found = find(memo, "Ana Soto", 0) != nullptr;
    if (!found) add(memo, "Ana Soto", 0, false, {{0, 8, 0.8}});
    return found;
  };
  EXPECT_FALSE(kept(1, owner));
  EXPECT_TRUE(kept(1, owner));
  memo.markBefore(77);
  EXPECT_TRUE(memo.markedBefore(77));
  EXPECT_FALSE(kept(2, owner));
  EXPECT_FALSE(memo.markedBefore(77));
  EXPECT_FALSE(kept(1, owner));
  EXPECT_FALSE(kept(1, nullptr));
  EXPECT_TRUE(kept(1, nullptr));
  EXPECT_FALSE(kept(1, owner));
  owner.reset();
  for (int i = 0; i < 8; ++i) {
    auto next = std::make_shared<int>(2);
    EXPECT_FALSE(kept(1, next));
    EXPECT_TRUE(kept(1, next));
  }
}

// Lines past the first room are still found; a memo that filled up keeps
// what it holds for the text, adds nothing more, and starts afresh with the
// next one.
TEST(NameLineMemo, FillsUpThenStartsAfresh) {
  nameLineMemo memo;
  memo.begin(1, nullptr);
  const auto line = [](size_t i) { return "Ana Soto " + std::to_string(i); };
  for (size_t i = 0; i < nameLineMemo::kMaxLines + 10; ++i)
    add(memo, line(i), 0, i % 2 == 0, {{0, 8, static_cast<double>(i)}});
  EXPECT_EQ(memo.size(), nameLineMemo::kMaxLines);
  for (size_t i : {size_t{0}, size_t{7000}, nameLineMemo::kMaxLines - 1}) {
    const nameLineMemo::found* f = find(memo, line(i), 0);
    ASSERT_NE(f, nullptr) << i;
    EXPECT_EQ(namesOf(f), (names{{0, 8, static_cast<double>(i)}})) << i;
    EXPECT_EQ(f->openAfter, i % 2 == 0) << i;
  }
  EXPECT_EQ(find(memo, line(nameLineMemo::kMaxLines), 0), nullptr);
  memo.begin(1, nullptr);
  EXPECT_EQ(memo.size(), 0u);
  // A line of more bytes than the memo holds is not kept either.
  add(memo, std::string(nameLineMemo::kMaxBytes + 1, 'a'), 0, false, {});
  EXPECT_EQ(memo.size(), 0u);
  memo.begin(1, nullptr);
  add(memo, "Ana", 0, false, {});
  EXPECT_NE(find(memo, "Ana", 0), nullptr);
}

}  // namespace
}  // namespace velisk::lite
