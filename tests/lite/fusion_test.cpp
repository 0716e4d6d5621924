#include "lite/fusion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "finding_builders.h"

namespace velisk::lite {
namespace {

using testing::F;

struct Pair {
  const char* name;
  Finding kept;
  Finding incoming;
  bool incoming_wins;
};

TEST(ResolveOverlap, Rules) {
  Finding address_lf = F("ADDRESS", 0, 20, 0.9, "address", std::string(10, 'a') + "\n" + std::string(9, 'b'));
  Finding name_lf = F("NAME", 0, 20, 0.6, "x", "Ana\nLopez Garcia xxxx");
  const Pair pairs[] = {
      {"address keeps inner other", F("ADDRESS", 0, 20, 0.5), F("OTHER", 5, 10, 0.9), false},
      {"address takes outer-held other", F("OTHER", 0, 10, 0.9), F("ADDRESS", 0, 20, 0.5), true},
      {"outer name within 0.15 keeps inner", F("NAME", 0, 20, 0.6), F("NAME", 5, 10, 0.7), false},
      {"outer name loses to much stronger inner", F("NAME", 0, 20, 0.6), F("NAME", 5, 10, 0.8), true},
      {"outer name with line feed loses", name_lf, F("NAME", 5, 10, 0.7), true},
      {"longer incoming name containing kept", F("NAME", 0, 5, 0.7), F("NAME", 0, 10, 0.6), true},
      {"same type higher score", F("ID", 0, 10, 0.5), F("ID", 5, 12, 0.6), true},
      {"same type lower score", F("ID", 0, 10, 0.6), F("ID", 5, 12, 0.5), false},
      {"same type equal, longer wins", F("ID", 0, 10, 0.5), F("ID", 0, 12, 0.5), true},
      {"full tie keeps first", F("ID", 0, 10, 0.5), F("ID", 0, 10, 0.5), false},
      {"org 0.59 no absorb, longer wins", F("ORG", 0, 20, 0.59), F("NAME", 0, 10, 0.59), false},
      {"org absorbs name", F("ORG", 0, 20, 0.6), F("NAME", 5, 10, 0.7), false},
      {"org below 0.6 loses to stronger name", F("ORG", 0, 20, 0.59), F("NAME", 5, 10, 0.7), true},
      {"incoming org absorbs name", F("NAME", 0, 10, 0.7), F("ORG", 0, 20, 0.6), true},
      {"address 0.7 same start does not hold name", F("ADDRESS", 0, 20, 0.7), F("NAME", 0, 10, 0.8), true},
      {"address 0.8 same start holds name", F("ADDRESS", 0, 20, 0.8), F("NAME", 0, 10, 0.9), false},
      {"address 0.5 strictly around holds name", F("ADDRESS", 0, 20, 0.5), F("NAME", 5, 10, 0.9), false},
      {"address with line feed holds nothing", address_lf, F("NAME", 5, 10, 0.95), true},
      {"confirmed account beats phone", F("PHONE", 0, 10, 0.99), F("ACCOUNT", 2, 12, 1.0), true},
      {"kept confirmed beats stronger? no: equal", F("ACCOUNT", 0, 10, 1.0), F("PHONE", 2, 12, 1.0), false},
      {"id beats phone on equal score", F("PHONE", 0, 10, 0.5), F("ID", 0, 10, 0.5), true},
      {"kept id beats phone on equal score", F("ID", 0, 10, 0.5), F("PHONE", 0, 12, 0.5), false},
      {"different types by score", F("EMAIL", 0, 10, 0.5), F("URL", 2, 12, 0.6), true},
      {"url keeps the name inside it", F("URL", 0, 30, 0.6), F("NAME", 8, 19, 0.8), false},
      {"incoming url takes the name it holds", F("NAME", 8, 19, 0.8), F("URL", 0, 30, 0.6), true},
      {"name across a url's end still by score", F("URL", 0, 12, 0.6), F("NAME", 8, 19, 0.8), true},
  };
  for (const Pair& p : pairs) EXPECT_EQ(resolveOverlap(p.kept, p.incoming), p.incoming_wins) << p.name;
}

TEST(Fuse, DropsEmptyAndZeroAndSorts) {
  auto out = fuse({F("ID", 20, 25, 0.9), F("ID", 5, 5, 0.9), F("ID", 0, 3, 0.0), F("ID", 10, 12, 0.9),
                   F("ID", 14, 12, 0.9)},
                  Config{});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Start, 10);
  EXPECT_EQ(out[1].Start, 20);
}

TEST(Fuse, ThresholdAndFiltersApplyBeforeOverlaps) {
  // A below-threshold ADDRESS no longer swallows the street address it covers.
  auto out = fuse({F("ADDRESS", 0, 40, 0.3), F("ADDRESS", 5, 25, 0.8)}, Config{});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Start, 5);

  Config cfg;
  cfg.Threshold = 0.5;
  out = fuse({F("ID", 0, 10, 0.5), F("ID", 20, 30, 0.49)}, cfg);
  ASSERT_EQ(out.size(), 1u);  // equal to the threshold stays
  EXPECT_EQ(out[0].Start, 0);

  // An excluded type cannot displace an included one.
  Config types;
  types.IncludeTypes = {" phone ", "id"};
  types.ExcludeTypes = {"ID "};
  out = fuse({F("ID", 0, 10, 1.0), F("PHONE", 2, 12, 0.9), F("EMAIL", 20, 30, 1.0)}, types);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Type, "PHONE");
}

TEST(Fuse, SensitivityRules) {
  std::vector<Finding> in = {F("OTHER", 0, 10, 0.9, "ner"), F("NAME", 20, 25, 0.5, "expand"),
                             F("NAME", 30, 35, 0.7, "expand"), F("OTHER", 40, 45, 0.9, "regex:mac")};
  auto kept = [&](const char* s) {
    Config c;
    c.Sensitivity = s;
    std::vector<int64_t> starts;
    for (const Finding& f : fuse(in, c)) starts.push_back(f.Start);
    return starts;
  };
  EXPECT_EQ(kept("high"), (std::vector<int64_t>{0, 20, 30, 40}));
  EXPECT_EQ(kept("medium"), (std::vector<int64_t>{20, 30, 40}));
  EXPECT_EQ(kept("whatever"), (std::vector<int64_t>{20, 30, 40}));
  EXPECT_EQ(kept("low"), (std::vector<int64_t>{30, 40}));
}

TEST(Fuse, SweepResolvesChains) {
  // Each winner takes the loser's place and meets the next finding.
  auto out = fuse({F("ID", 0, 10, 0.5), F("ID", 12, 20, 0.95), F("ID", 8, 14, 0.9)}, Config{});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Start, 12);
  // A dropped finding blocks nothing after it.
  out = fuse({F("ID", 0, 10, 0.9), F("ID", 8, 14, 0.5), F("ID", 12, 20, 0.5)}, Config{});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Start, 0);
  EXPECT_EQ(out[1].Start, 12);
  // Findings that touch do not overlap.
  out = fuse({F("ID", 0, 10, 0.9), F("ID", 10, 20, 0.5), F("ID", 20, 30, 0.6)}, Config{});
  EXPECT_EQ(out.size(), 3u);
}

TEST(Fuse, EveryInputOrderKeepsEachFindingWhole) {
  // Kept findings travel to their places in chains and cycles; those below
  // the threshold and those that lose an overlap stay behind. Every order of
  // the input must give the same list, each finding with its own fields.
  std::vector<Finding> in = {F("ID", 0, 4, 0.9, "a", "t0"),   F("ID", 10, 14, 0.9, "b", "t1"),
                             F("ID", 20, 24, 0.1, "c", "t2"), F("ID", 30, 34, 0.9, "d", "t3"),
                             F("ID", 31, 33, 0.5, "e", "t4"), F("ID", 40, 44, 0.9, "f", "t5")};
  const std::vector<std::string> want = {"0a t0", "10b t1", "30d t3", "40f t5"};
  std::vector<size_t> order = {0, 1, 2, 3, 4, 5};
  do {
    std::vector<Finding> shuffled;
    for (size_t i : order) shuffled.push_back(in[i]);
    std::vector<std::string> got;
    for (const Finding& f : fuse(shuffled, Config{}))
      got.push_back(std::to_string(f.Start) + f.Source + " " + f.Text);
    ASSERT_EQ(got, want);
  } while (std::next_permutation(order.begin(), order.end()));
}

// A long list made of a few lists in order (as the sources give them), whose
// runs are merged, fuses as the same findings in a random order, which are
// sorted: no two share a start, so the order they come in decides nothing.
TEST(Fuse, LongListOfRunsAsShuffled) {
  const std::vector<std::string> types = {"NAME", "ORG", "ADDRESS", "ID", "PHONE"};
  std::mt19937 rng(11);
  for (int round = 0; round < 3; ++round) {
    std::vector<int64_t> starts(40000);
    for (size_t i = 0; i < starts.size(); ++i) starts[i] = static_cast<int64_t>(i);
    std::shuffle(starts.begin(), starts.end(), rng);
    starts.resize(9000);
    std::sort(starts.begin(), starts.end());
    std::vector<std::vector<Finding>> sources(5);
    for (size_t i = 0; i < starts.size(); ++i) {
      const double score = static_cast<double>(4 + rng() % 7) / 10.0;  // none below the threshold
      sources[rng() % sources.size()].push_back(F(types[rng() % types.size()], starts[i],
                                                  starts[i] + 1 + rng() % 20, score, "regex:x",
                                                  "t" + std::to_string(i)));
    }
    std::vector<Finding> runs;
    for (const auto& source : sources) runs.insert(runs.end(), source.begin(), source.end());
    std::vector<Finding> shuffled = runs;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    std::vector<std::string> a, b;
    for (const Finding& f : fuse(runs, Config{})) a.push_back(std::string(f.Text));
    for (const Finding& f : fuse(shuffled, Config{})) b.push_back(std::string(f.Text));
    ASSERT_EQ(a, b) << round;
    ASSERT_GT(a.size(), 1000u);
  }
}

// A long list fuses as its clusters do alone, each a short list: the
// clusters lie far apart, their starts alike in the lower bits, and in each,
// findings share starts, lengths and scores, so that the order they come in
// breaks the ties.
TEST(Fuse, LongListAsItsClustersAlone) {
  const std::vector<std::string> types = {"NAME", "ORG", "ADDRESS", "ID"};
  std::mt19937 rng(5);
  std::vector<std::vector<Finding>> sources(4), clusters(1500);
  for (size_t c = 0; c < clusters.size(); ++c) {
    const auto base = static_cast<int64_t>(c) * 4096;
    for (size_t n = 3 + rng() % 4; n > 0; --n) {
      const int64_t start = base + static_cast<int64_t>(rng() % 3);
      const double score = static_cast<double>(3 + rng() % 3) / 5.0;
      sources[rng() % sources.size()].push_back(
          F(types[rng() % types.size()], start, start + 1 + static_cast<int64_t>(rng() % 4), score,
            "regex:x", std::to_string(c) + "." + std::to_string(n)));
    }
  }
  std::vector<Finding> all;
  for (const auto& source : sources) {
    for (const Finding& f : source) {
      all.push_back(f);
      clusters[static_cast<size_t>(f.Start / 4096)].push_back(f);
    }
  }
  ASSERT_GT(all.size(), 4096u);
  auto texts = [](const std::vector<Finding>& found) {
    std::vector<std::string> out;
    for (const Finding& f : found) out.push_back(f.Text);
    return out;
  };
  std::vector<std::string> want;
  for (const auto& cluster : clusters) {
    for (const std::string& t : texts(fuse(cluster, Config{}))) want.push_back(t);
  }
  EXPECT_EQ(texts(fuse(all, Config{})), want);
}

// Fuse as a sweep that holds every kept finding that may still overlap the
// next, in order of addition, resolves the next against the first of them
// it overlaps, and sorts what it keeps by start at the end.
std::vector<Finding> fuseByLiveList(const std::vector<Finding>& in, const Config& cfg) {
  std::vector<size_t> order;
  for (size_t i = 0; i < in.size(); ++i) {
    const Finding& f = in[i];
    if (f.Score > 0 && f.Start < f.End && f.Score >= effectiveThreshold(cfg) &&
        keptBySensitivity(f, cfg))
      order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    const Finding &a = in[x], &b = in[y];
    if (a.Start != b.Start) return a.Start < b.Start;
    if (a.End - a.Start != b.End - b.Start) return a.End - a.Start > b.End - b.Start;
    return a.Score > b.Score;
  });
  std::vector<size_t> kept;
  std::vector<size_t> live;  // places in kept
  for (size_t i : order) {
    const Finding& f = in[i];
    std::erase_if(live, [&](size_t at) { return in[kept[at]].End <= f.Start; });
    auto hit = std::ranges::find_if(live, [&](size_t at) { return in[kept[at]].Start < f.End; });
    if (hit == live.end()) {
      live.push_back(kept.size());
      kept.push_back(i);
    } else if (resolveOverlap(in[kept[*hit]], f)) {
      kept[*hit] = i;
    }
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [&](size_t x, size_t y) { return in[x].Start < in[y].Start; });
  std::vector<Finding> out;
  for (size_t i : kept) out.push_back(in[i]);
  return out;
}

std::vector<std::string> findingLines(const std::vector<Finding>& found) {
  std::vector<std::string> out;
  for (const Finding& f : found) {
    char score[32];
    std::snprintf(score, sizeof score, "%.17g", f.Score);
    out.push_back(std::to_string(f.Start) + " " + std::to_string(f.End) + " " + f.Type + " " +
                  score + " " + f.Source + " " + std::string(f.Text));
  }
  return out;
}

// The sweep compares each finding with the last one kept alone: it keeps
// what a sweep over every kept finding that may still overlap keeps, on
// crowded lists where findings nest, chain, touch and tie.
TEST(Fuse, AsASweepOverEveryLiveFinding) {
  const std::vector<std::string> types = {"NAME", "ORG",   "ADDRESS", "OTHER", "ID",
                                          "CARD", "PHONE", "DOB",     "URL",   "EMAIL"};
  const std::vector<std::string> sources = {"regex:x", "expand", "ner", "gazetteer:y"};
  std::mt19937 rng(17);
  for (int round = 0; round < 3000; ++round) {
    std::vector<Finding> in;
    for (size_t n = rng() % 30; n > 0; --n) {
      const auto s = static_cast<int64_t>(rng() % 60);
      const auto e = s + static_cast<int64_t>(rng() % 16);  // some empty
      const double score = static_cast<double>(rng() % 12) / 10.0;
      std::string text(static_cast<size_t>(e - s), 'x');
      if (!text.empty() && rng() % 5 == 0) text[rng() % text.size()] = '\n';
      in.push_back(F(types[rng() % types.size()], s, e, std::min(score, 1.0),
                     sources[rng() % sources.size()], text + "#" + std::to_string(n)));
    }
    ASSERT_EQ(findingLines(fuse(in, Config{})), findingLines(fuseByLiveList(in, Config{})))
        << round;
  }
}

// A fused list with findings added gets from fuseAdded what fuse gives it,
// whatever the additions overlap and whichever filters apply.
TEST(FuseAdded, AsFuseOfTheWholeList) {
  const std::vector<std::string> types = {"NAME", "ORG", "ADDRESS", "ID", "PHONE", "EMAIL"};
  Config strict;
  strict.Threshold = 0.55;
  strict.Sensitivity = "low";
  strict.ExcludeTypes = {"org"};
  std::mt19937 rng(7);
  auto random = [&](size_t n, const char* source) {
    std::vector<Finding> out;
    for (size_t i = 0; i < n; ++i) {
      const int64_t s = static_cast<int64_t>(rng() % 200);
      const double score = static_cast<double>(rng() % 12) / 10.0;
      out.push_back(F(types[rng() % types.size()], s, s + 1 + rng() % 15, std::min(score, 1.0),
                      source, "t" + std::to_string(i)));
    }
    return out;
  };
  const auto lines = findingLines;
  for (const Config& cfg : {Config{}, strict}) {
    for (int round = 0; round < 300; ++round) {
      std::vector<Finding> all = fuse(random(rng() % 40, "regex:x"), cfg);
      const size_t fused = all.size();
      for (Finding& f : random(rng() % 12, rng() % 2 ? "expand" : "regex:y")) all.push_back(f);
      ASSERT_EQ(lines(fuseAdded(all, fused, cfg)), lines(fuse(all, cfg))) << round;
      // A fused count past the end counts the whole list.
      ASSERT_EQ(lines(fuseAdded(all, all.size() + 3, cfg)), lines(fuse(all, cfg))) << round;
      // A head that is not in order is sorted with the rest.
      std::shuffle(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(fused), rng);
      ASSERT_EQ(lines(fuseAdded(all, fused, cfg)), lines(fuse(all, cfg))) << round;
    }
  }
}

TEST(ToSet, TrimsAndUpperCases) {
  EXPECT_FALSE(toSet({}));
  auto s = toSet({" name ", "Phone\t"});
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (std::set<std::string>{"NAME", "PHONE"}));
}

}  // namespace
}  // namespace velisk::lite
