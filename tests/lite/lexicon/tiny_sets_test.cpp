#include "lite/lexicon/tiny_sets.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace velisk::lite {
namespace {

// A key's mask is the bits of every set that holds it: each key of the
// sets, and near misses of each (a byte more or less, another last byte,
// in capitals), answer as the sets themselves, keys of several sets too.
TEST(KeyMasks, AnswerAsTheSets) {
  const std::vector<std::pair<const WordSet*, uint8_t>> sets = {
      {&tinyHonorifics, 1},   {&tinyParticles, 2},  {&nobleTitles, 4},   {&tinyConjunctions, 8},
      {&tinyClosedWords, 16}, {&tinyGreetings, 32}, {&tinyWeekdays, 64}, {&dutchWords, 128}};
  const keyMasks masks(
      keysOf({sets[0], sets[1], sets[2], sets[3], sets[4], sets[5], sets[6], sets[7]}));
  std::vector<std::string> probes = {"", "x", "dee", "de ", "DE", "\xff"};
  for (const auto& [set, bits] : sets) {
    for (std::string_view key : *set) {
      std::string k(key);
      probes.push_back(k);
      probes.push_back(k + "s");
      probes.push_back(k.substr(0, k.size() - 1));
      probes.push_back(k.substr(0, k.size() - 1) + static_cast<char>(k.back() + 1));
      for (char& c : k)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      probes.push_back(k);
    }
  }
  int several = 0;
  for (const std::string& p : probes) {
    uint8_t want = 0;
    int holders = 0;
    for (const auto& [set, bits] : sets) {
      if (inSet(*set, p)) {
        want |= bits;
        ++holders;
      }
    }
    EXPECT_EQ(masks.of(p), want) << p;
    several += holders > 1;
  }
  EXPECT_GT(several, 3);  // "de", "y", "i", "e" are in two sets or more
}

// Seeded keys of every length around the eight-byte steps of the hash,
// some kept and some only probed, in a table of few slots.
TEST(KeyMasks, SeededKeys) {
  std::mt19937 rng(20261219);
  std::vector<std::string> keys, others;
  for (int i = 0; i < 400; ++i) {
    std::string k(1 + rng() % 20, 'a');
    for (char& c : k) c = static_cast<char>('a' + rng() % 3);
    (i % 2 == 0 ? keys : others).push_back(k);
  }
  std::vector<std::pair<std::string_view, uint8_t>> rows;
  for (size_t i = 0; i < keys.size(); ++i)
    rows.emplace_back(keys[i], static_cast<uint8_t>(1u << (i % 8)));
  const keyMasks masks(rows);
  for (const std::string& p : others) {
    uint8_t want = 0;
    for (const auto& [key, bits] : rows)
      if (key == p) want |= bits;
    EXPECT_EQ(masks.of(p), want) << p;
  }
  for (const auto& [key, bits] : rows) EXPECT_TRUE(masks.of(key) & bits) << key;
}

}  // namespace
}  // namespace velisk::lite
