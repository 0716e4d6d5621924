#include "lite/core/finding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace velisk::lite {
namespace {

TEST(Label, ComparesAndOrdersLikeItsText) {
  const std::vector<std::string> texts = {"regex:iban", "NAME",  "",  "regex:ib",   "label:x",
                                          "Name",       "NAMEX", "é", "regex:iban2"};
  for (const std::string& a : texts) {
    const Label la = a;
    EXPECT_EQ(la.str(), a);
    EXPECT_EQ(la.empty(), a.empty());
    EXPECT_TRUE(la == a.c_str() && la == std::string_view(a)) << a;
    for (const std::string& b : texts) {
      const Label lb = std::string_view(b);
      EXPECT_EQ(la == lb, a == b) << a << " / " << b;
      EXPECT_EQ(la < lb, a < b) << a << " / " << b;
      EXPECT_EQ(la < b, a < b) << a << " / " << b;
      EXPECT_EQ(la != b.c_str(), a != b) << a << " / " << b;
    }
  }
  EXPECT_EQ(Label(), Label(""));
  EXPECT_EQ(Label().str(), "");

  // Sorting labels gives the order of their texts, whatever order they
  // were first made in.
  std::vector<Label> labels(texts.rbegin(), texts.rend());
  std::sort(labels.begin(), labels.end());
  std::vector<std::string> sorted = texts;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(labels.size(), sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(labels[i], sorted[i]);
}

TEST(Label, JoinsWithStringsLikeAString) {
  const Label t = "NAME";
  const std::string s = "x";
  EXPECT_EQ("[" + t + "]", "[NAME]");
  EXPECT_EQ(t + ' ' + s, "NAME x");
  EXPECT_EQ(s + t, "xNAME");
  EXPECT_EQ(std::string(s) + t, "xNAME");
  EXPECT_EQ(t + t, "NAMENAME");
  EXPECT_EQ('<' + t + '>', "<NAME>");
  EXPECT_EQ(std::string_view("<") + t, "<NAME");
  EXPECT_EQ(t + std::string_view(">"), "NAME>");
  std::string grown = "a";
  grown += t;
  EXPECT_EQ(grown, "aNAME");
  const std::string& ref = t;
  EXPECT_EQ(&ref, &Label("NAME").str());  // one stored text, no copy
}

TEST(Label, ThreadsShareOneStoredTextPerText) {
  const std::vector<std::string> texts = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"};
  std::vector<std::vector<const std::string*>> seen(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (size_t i = 0; i < texts.size(); ++i) {
          const std::string& text = texts[(i + t) % texts.size()];
          if (round == 0) seen[t].push_back(&Label(text).str());
          EXPECT_EQ(Label(text), text);
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string* first = &Label(texts[i]).str();
    for (size_t t = 0; t < seen.size(); ++t)
      EXPECT_EQ(seen[t][(i + texts.size() - t) % texts.size()], first) << texts[i];
  }
}

TEST(Label, TextsAlikeAtTheirEndsAndMiddleStayApart) {
  // Of one length, with the same first, middle and last bytes, asked in
  // turns: each label still reads back its own text.
  std::vector<std::string> texts;
  for (char a : {'x', 'y', 'z'}) {
    for (char b : {'p', 'q'}) texts.push_back(std::string("r") + a + "m" + b + "e");
  }
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string& text = texts[(i * 5 + static_cast<size_t>(round)) % texts.size()];
      ASSERT_EQ(Label(text).str(), text);
      for (const std::string& other : texts) EXPECT_EQ(Label(text) == Label(other), text == other);
    }
  }
}

TEST(Label, ManyTextsKeepTheirNumbersAcrossChunks) {
  // More texts than one chunk holds, made by several threads at once, some
  // shared between them; every label reads back its own text.
  std::vector<std::vector<Label>> made(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < made.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2500; ++i) {
        made[t].push_back(Label("chunk:" + std::to_string(i % 2 == 0 ? i : i * 10 + int(t))));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (size_t t = 0; t < made.size(); ++t) {
    for (int i = 0; i < 2500; ++i) {
      const std::string text = "chunk:" + std::to_string(i % 2 == 0 ? i : i * 10 + int(t));
      ASSERT_EQ(made[t][i].str(), text);
      ASSERT_EQ(made[t][i], Label(text));
      if (i % 2 == 0) {
        ASSERT_EQ(made[t][i], made[0][i]);
      } else if (t > 0) {
        ASSERT_NE(made[t][i], made[0][i]);
      }
    }
  }
}

TEST(Finding, LabelsAndClusterShareOneWord) {
  // Type, Source, Locale and Cluster fill 16 bytes together; a member order
  // that pads them out makes every finding larger.
  EXPECT_EQ(sizeof(Finding), 64 + sizeof(std::string));
}

TEST(RoleMap, ReadsAndWritesLikeAMap) {
  // Each row writes its keys in the given order; the map must come out
  // the same as a std::map given the same writes.
  const std::vector<std::vector<std::pair<std::string, std::string>>> rows = {
      {},
      {{"iban", "1"}},
      {{"street", "Calle Mayor 5"}, {"postcodeCity", "28013 Madrid"}},
      {{"b", "2"}, {"a", "1"}, {"c", "3"}, {"a", "again"}},
      {{"k", ""}, {"k", "v"}},
  };
  for (const auto& writes : rows) {
    RoleMap got;
    std::map<std::string, std::string> want;
    for (const auto& [k, v] : writes) {
      got[k] = v;
      want[k] = v;
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(got.empty(), want.empty());
    std::vector<std::pair<std::string, std::string>> order(got.begin(), got.end());
    EXPECT_EQ(order, (std::vector<std::pair<std::string, std::string>>(want.begin(), want.end())));
    for (const auto& [k, v] : want) {
      ASSERT_NE(got.find(k), got.end()) << k;
      EXPECT_EQ(got.at(k), v);
      EXPECT_EQ(got.count(k), 1u);
    }
    EXPECT_EQ(got.find("missing"), got.end());
    EXPECT_EQ(got.count("missing"), 0u);
    EXPECT_THROW(got.at("missing"), std::out_of_range);
    EXPECT_EQ(RoleMap(want), got);
  }
  RoleMap r = std::map<std::string, std::string>{{"plate", "1"}};
  EXPECT_FALSE(r == (std::map<std::string, std::string>{{"plate", "2"}}));
  EXPECT_FALSE(r == (std::map<std::string, std::string>{{"plate", "1"}, {"x", "1"}}));
  // Copies are deep, and a map emptied by erase can be written again.
  RoleMap copy = r;
  copy["plate"] = "2";
  RoleMap assigned;
  assigned = copy;
  assigned["x"] = "1";
  EXPECT_EQ(r, (std::map<std::string, std::string>{{"plate", "1"}}));
  EXPECT_EQ(copy, (std::map<std::string, std::string>{{"plate", "2"}}));
  EXPECT_EQ(assigned.size(), 2u);
  EXPECT_FALSE(copy == assigned);
  EXPECT_EQ(r.erase("plate"), 1u);
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r.begin(), r.end());
  EXPECT_EQ(r.erase("plate"), 0u);
  EXPECT_EQ(r, RoleMap());
  r["street"] = "Calle Mayor 5";
  EXPECT_EQ(r, (std::map<std::string, std::string>{{"street", "Calle Mayor 5"}}));
}

}  // namespace
}  // namespace velisk::lite
