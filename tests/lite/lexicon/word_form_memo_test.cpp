#include "lite/lexicon/word_form_memo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "lite/lexicon/tiny.h"

namespace velisk::lite {
namespace {

TEST(WordFormMemo, FindsWhatWasAddedWithItsKey) {
  wordFormMemo memo;
  memo.begin(7);
  // Forms that are prefixes of each other, bytes above ASCII, a key longer
  // than its surface and an empty key.
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"Ana", "ana"}, {"An", "an"}, {"Anna", "anna"}, {"MARÍA", "maría"}, {"\xc4\xb0", "i\xcc\x87"},
      {"x", ""}};
  std::vector<wordForm*> kept;
  for (const auto& [surface, key] : forms) {
    EXPECT_EQ(memo.find(surface), nullptr) << surface;
    wordForm* f = memo.add(surface, key);
    ASSERT_NE(f, nullptr) << surface;
    f->sets = static_cast<uint8_t>(kept.size() + 1);
    kept.push_back(f);
  }
  for (size_t i = 0; i < forms.size(); ++i) {
    wordForm* f = memo.find(forms[i].first);
    EXPECT_EQ(f, kept[i]) << forms[i].first;  // forms stay put
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->surface(), forms[i].first);
    EXPECT_EQ(f->key(), forms[i].second);
    EXPECT_EQ(f->sets, i + 1);
  }
  EXPECT_EQ(memo.find("ana"), nullptr);  // surfaces are told apart by case
  EXPECT_EQ(memo.size(), forms.size());
}

// Forms of every length around the hash's eight-byte steps: each is found,
// and none of its one-byte changes, cuts or extensions is.
TEST(WordFormMemo, TellsApartFormsThatDifferInOneByte) {
  wordFormMemo memo;
  memo.begin(3);
  std::vector<std::string> forms;
  for (size_t n = 1; n <= 25; ++n) {
    std::string f;
    for (size_t k = 0; k < n; ++k) f.push_back(static_cast<char>('a' + (k * 7 + n) % 26));
    ASSERT_NE(memo.add(f, f + "!"), nullptr) << f;
    forms.push_back(f);
  }
  for (const std::string& f : forms) {
    ASSERT_NE(memo.find(f), nullptr) << f;
    EXPECT_EQ(memo.find(f)->key(), f + "!");
    for (size_t k = 0; k < f.size(); ++k) {
      for (char c : {'A', '\xc3', '\0'}) {
        std::string near = f;
        near[k] = c;
        EXPECT_EQ(memo.find(near), nullptr) << f << " at " << k;
      }
    }
    EXPECT_EQ(memo.find(f + "a"), nullptr) << f;
    if (f.size() > 1) {
      EXPECT_EQ(memo.find(f.substr(0, f.size() - 1)), nullptr) << f;
    }
    EXPECT_EQ(memo.find(std::string(f) + '\0'), nullptr) << f;
  }
}

// Enough same-length forms that some share a hash whatever the hash is:
// only the byte comparison tells them apart.
TEST(WordFormMemo, TellsApartFormsWithTheSameHash) {
  wordFormMemo memo(1 << 19);
  memo.begin(1);
  const auto word = [](size_t n) {
    std::string w(4, 'a');
    for (char& c : w) {
      c = static_cast<char>('a' + n % 26);
      n /= 26;
    }
    return w;
  };
  constexpr size_t kWords = 26 * 26 * 26 * 26;
  for (size_t n = 0; n < kWords; n += 2) ASSERT_NE(memo.add(word(n), ""), nullptr) << word(n);
  for (size_t n = 1; n < kWords; n += 2) EXPECT_EQ(memo.find(word(n)), nullptr) << word(n);
  EXPECT_NE(memo.find(word(kWords - 2)), nullptr);
}

TEST(WordFormMemo, KeepsFormsAcrossCallsOfOneOwnerOnly) {
  wordFormMemo memo;
  const uint32_t first = memo.begin(1);
  ASSERT_NE(memo.add("Rosa", "rosa"), nullptr);
  const uint32_t second = memo.begin(1);
  EXPECT_NE(second, first);
  EXPECT_NE(second, 0u);
  EXPECT_NE(memo.find("Rosa"), nullptr);  // the same owner's next text
  memo.begin(2);                          // another model's tables: nothing of the first is kept
  EXPECT_EQ(memo.find("Rosa"), nullptr);
  EXPECT_EQ(memo.size(), 0u);
}

// City answers are kept under one number for as long as the texts' lists
// have one owner; any other owner, none, or a new owner in the place of one
// that is gone, starts a number of its own.
TEST(WordFormMemo, CityAnswersLastWhileTheirOwnerDoes) {
  wordFormMemo memo;
  auto a = std::make_shared<int>(1), b = std::make_shared<int>(2);
  memo.begin(1);
  const uint32_t first = memo.citiesOf(a);
  EXPECT_NE(first, 0u);
  memo.begin(1);
  EXPECT_EQ(memo.citiesOf(a), first);
  memo.begin(2);  // another model's forms: the number still stands for a's answers
  EXPECT_EQ(memo.citiesOf(a), first);
  memo.begin(2);
  const uint32_t other = memo.citiesOf(b);
  EXPECT_NE(other, first);
  memo.begin(2);
  EXPECT_NE(memo.citiesOf(a), first);  // a again, after b: asked anew
  memo.begin(2);
  const uint32_t none = memo.citiesOf(nullptr);
  memo.begin(2);
  EXPECT_NE(memo.citiesOf(nullptr), none);  // no owner: a number per text
  // An owner that is gone, and a new one where it was.
  memo.begin(2);
  const uint32_t gone = memo.citiesOf(a);
  a.reset();
  auto c = std::make_shared<int>(3);
  memo.begin(2);
  EXPECT_NE(memo.citiesOf(c), gone);
}

// A new form of a key kept before starts with that form's table bytes, and
// only those: its surface, sets and scores are its own.
TEST(WordFormMemo, FormsOfOneKeyShareTheirTableBytes) {
  wordFormMemo memo;
  memo.begin(1);
  wordForm* rosa = memo.add("Rosa", "rosa");
  ASSERT_NE(rosa, nullptr);
  rosa->flags = wordForm::kNamesKnown | wordForm::kNamed | wordForm::kCity;
  rosa->given = 40;
  rosa->family = 3;
  rosa->nameTerm = -2.5;
  rosa->tablesKnown = 0b101;
  rosa->tablesFound = 0b100;
  rosa->lower[2] = 9;
  rosa->capital[2] = 11;
  rosa->sets = 4;
  rosa->scoreTags[0] = 1;
  const auto tables = [](const wordForm& f) {
    return std::tuple(f.flags & ~wordForm::kCity, f.given, f.family, f.nameTerm, f.tablesKnown,
                      f.tablesFound, f.lower[2], f.capital[2]);
  };
  memo.begin(1);  // a later text of the same owner
  for (const char* surface : {"ROSA", "rosa"}) {
    wordForm* f = memo.add(surface, "rosa");
    ASSERT_NE(f, nullptr) << surface;
    EXPECT_EQ(tables(*f), tables(*rosa)) << surface;
    EXPECT_EQ(f->flags & wordForm::kCity, 0) << surface;
    EXPECT_EQ(f->sets, 0) << surface;
    EXPECT_EQ(f->scoreTags[0], 0) << surface;
    EXPECT_EQ(f->surface(), surface);
  }
  for (const auto& [surface, key] :
       {std::pair{"Rosas", "rosas"}, {"Ros", "ros"}, {"Rosa.", "rosa."}}) {
    wordForm* f = memo.add(surface, key);
    ASSERT_NE(f, nullptr) << surface;
    EXPECT_EQ(f->flags, 0) << surface;
    EXPECT_EQ(f->tablesKnown, 0) << surface;
  }
  memo.begin(2);  // another model's tables
  wordForm* f = memo.add("ROSA", "rosa");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->flags, 0);
  EXPECT_EQ(f->tablesKnown, 0);
}

TEST(WordFormMemo, RefusesFormsWhenFullUntilTheNextBegin) {
  wordFormMemo memo(16);
  ASSERT_EQ(memo.maxForms(), 12u);
  memo.begin(1);
  for (int i = 0; i < 12; ++i) ASSERT_NE(memo.add("w" + std::to_string(i), "k"), nullptr) << i;
  EXPECT_EQ(memo.add("w12", "k"), nullptr);
  // What is kept stays found for the rest of the text.
  for (int i = 0; i < 12; ++i) EXPECT_NE(memo.find("w" + std::to_string(i)), nullptr) << i;
  memo.begin(1);  // a memo that filled up starts over
  EXPECT_EQ(memo.size(), 0u);
  EXPECT_EQ(memo.find("w0"), nullptr);
  EXPECT_NE(memo.add("w12", "k"), nullptr);
}

TEST(WordFormMemo, LongFormsAreNotKept) {
  wordFormMemo memo;
  memo.begin(1);
  const std::string longest(255, 'a'), over(256, 'a');
  EXPECT_NE(memo.add(longest, longest), nullptr);
  EXPECT_EQ(memo.add(over, "a"), nullptr);
  EXPECT_EQ(memo.add("b", over), nullptr);
  EXPECT_EQ(memo.find(over), nullptr);
  EXPECT_EQ(memo.find(longest)->key(), longest);
}

TEST(WordFormMemo, HoldsEveryTableOfTheNameModel) {
  EXPECT_LE(tinyLangs.size(), wordForm::kTables);
}

TEST(WordFormMemo, OnePerThread) {
  wordFormMemo* mine = &wordFormMemo::ofThisThread();
  wordFormMemo* theirs = nullptr;
  std::thread([&] { theirs = &wordFormMemo::ofThisThread(); }).join();
  EXPECT_NE(mine, theirs);
}

}  // namespace
}  // namespace velisk::lite
