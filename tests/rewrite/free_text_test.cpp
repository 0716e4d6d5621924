/*
 * Runs single cells through the free-text pass with an executor that returns fixed mentions, and
 * checks the new text, the count, the tallies per type and the recorded texts. Mentions from the
 * executor and known values from the replacer compete for the same bytes of a cell, and the pass
 * settles overlaps before it writes.
 */
#include "rewrite/free_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "rewrite_fixture.h"

namespace velisk::rewrite {
namespace {

// Finds the listed mentions in every text and keeps what it is told.
class MentionExecutor : public TableExecutor {
 public:
  // Has to be set before Apply; the same list is returned whatever the arguments.
  std::vector<tabular::Mention> found;
  std::map<std::string, int64_t> tallied;
  std::vector<tabular::ValuePair> texts;
  std::vector<tabular::Mention> Mentions(std::string_view, int64_t, std::string_view) override {
    return found;
  }
  void Tally(std::string_view type, int64_t n) override { tallied[std::string(type)] += n; }
  void RecordText(const tabular::ValuePair& text) override { texts.push_back(text); }
};

TEST(FreeTextPass, TheLongerOfOverlappingReplacementsWinsAndEachCounts) {
  const auto replacer = anonymize::NewReplacer({
      {.Type = "NAME", .Original = "Laura Pérez", .Replacement = "[NAME_9]"},
      {.Type = "PHONE", .Original = "555 0100", .Replacement = "[PHONE_1]"},
  });
  // Offsets count bytes: é takes two, so "Laura Pérez" spans 0 to 12 and ties with the known
  // value, and the mention wins. In "Frau Pérez" the name spans 5 to 11.
  struct Case {
    std::vector<tabular::Mention> found;
    std::string text, want;
    int64_t count;
    std::map<std::string, int64_t> tallied;
    size_t recorded;
  } cases[] = {
      {{}, "no one", "no one", 0, {}, 0},
      {{{0, 12, "Sofia Martin", "NAME", true}},
       "Laura Pérez at 555 0100",
       "Sofia Martin at [PHONE_1]",
       2,
       {{"NAME", 1}, {"PHONE", 1}},
       0},
      // The longer text pair wins over a part of it, and nothing is left.
      {{{0, 5, "Sofia", "NAME", true}},
       "Laura Pérez at 555 0100",
       "[NAME_9] at [PHONE_1]",
       2,
       {{"NAME", 1}, {"PHONE", 1}},
       0},
      {{{5, 11, "[NAME_2]", "NAME", false}}, "Frau Pérez", "Frau [NAME_2]", 1, {{"NAME", 1}}, 1},
      // A cell without a letter (an id) is not searched for known values.
      {{{0, 5, "80331", "ADDRESS", true}}, "10115", "10115", 0, {}, 0},
  };
  for (const Case& c : cases) {
    // A new executor for each case, or tallies and texts would add up.
    MentionExecutor ex;
    ex.found = c.found;
    freeTextPass pass(ex, replacer);
    auto out = pass.Apply("S", "notes", 0, c.text);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->Text, c.want) << c.text;
    EXPECT_EQ(out->Count, c.count) << c.text;
    EXPECT_EQ(ex.tallied, c.tallied) << c.text;
    ASSERT_EQ(ex.texts.size(), c.recorded) << c.text;
    if (c.recorded > 0) {
      // The whole cell is recorded before and after the change, not just the mention.
      EXPECT_EQ(ex.texts[0], (tabular::ValuePair{"S", "notes", "", c.text, c.want}));
    }
  }
}

}  // namespace
}  // namespace velisk::rewrite
