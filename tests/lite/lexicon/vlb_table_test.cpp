/*
 * Tests reading of a compact sorted key-value table from images made in two ways. image() goes
 * through the writer, so ordering, normalising and packing are tested along with reading, while
 * rawImage() lays out bytes by hand for damaged bodies. The bytes go to parseVLB, and the
 * resulting table is asked through Get and each. The larger tests take the walk as their
 * reference: they collect what each yields and hold the answers of Get against it.
 */
#include "lite/lexicon/vlb_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "tiny_fixture.h"
#include "vlbgen/vlb_writer.h"

namespace velisk::lite {
namespace {

using testing::bytes;

// A failed write is reported here and leaves the caller an empty image, which parseVLB refuses.
// EXPECT is used because ASSERT needs a void function.
std::string image(std::vector<tools::VlbEntry> entries, int vw = 1,
                  base::OrderedJson meta = base::OrderedJson::object()) {
  tools::VlbOptions opt;
  opt.vw = vw;
  opt.meta = std::move(meta);
  auto out = tools::writeVLB(std::move(entries), opt);
  EXPECT_TRUE(out.has_value()) << out.error().message();
  return out.value_or("");
}

// 40 keys over three blocks, with shared prefixes and keys that are
// prefixes of others.
std::vector<tools::VlbEntry> sampleEntries() {
  std::vector<tools::VlbEntry> e;
  // The list is not quite in byte order: "joão" stands ahead of "josé", yet its 0xC3 byte sorts
  // after 's', so a sorted walk also shows that the writer orders its entries.
  const char* keys[] = {"ann",   "anna",  "annabel", "anne",   "annette", "b",      "bea",    "beatriz",
                        "ben",   "benno", "bo",      "carla",  "carlos",  "carmen", "césar",  "d'arcy",
                        "dan",   "dana",  "daniel",  "daniela", "dario",  "eva",    "evelyn", "ezra",
                        "fé",    "félix", "gabriel", "gómez",  "h",       "hanna",  "hans",   "ida",
                        "ines",  "inés",  "jo",      "joão",   "josé",    "zoë",    "ångström", "łukasz"};
  int v = 1;
  for (const char* k : keys) e.push_back({k, std::string(1, static_cast<char>(v++))});
  return e;
}

TEST(VlbTable, RoundTripFindsEveryKeyAndWalksInOrder) {
  std::string img = image(sampleEntries(), 1, {{"kind", "test"}, {"unk", 180}});
  auto t = parseVLB(img);
  ASSERT_TRUE(t.has_value()) << t.error().message();
  EXPECT_EQ(t->n, 40u);
  EXPECT_EQ(t->nb, 3u);
  EXPECT_EQ(t->bs, 16);
  EXPECT_DOUBLE_EQ(t->metaFloat("unk"), 180);

  std::vector<std::string> walked;
  t->each([&](std::string_view k, std::string_view v) {
    walked.emplace_back(k);
    auto got = t->Get(k);
    ASSERT_TRUE(got.has_value()) << k;
    EXPECT_EQ(*got, v);
  });
  ASSERT_EQ(walked.size(), 40u);
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
  EXPECT_EQ(std::set<std::string>(walked.begin(), walked.end()).size(), 40u);
}

TEST(VlbTable, BlockSearchEdges) {
  std::string img = image(sampleEntries());
  auto t = parseVLB(img);
  ASSERT_TRUE(t.has_value());
  // First keys of the blocks are found by the block search itself.
  for (uint32_t b = 0; b < t->nb; ++b) EXPECT_TRUE(t->Get(t->firstKey(b)).has_value()) << b;
  // Sorted by bytes, the blocks open with "ann", "dan" and "ines", so "dani" is looked for in the
  // second, between "dana" and "daniel".
  struct Case {
    const char* key;
    bool found;
  } cases[] = {
      {"ann", true},      {"anna", true},   {"annab", false},  // "ann" and "anna" are passed over
      {"a", false},       {"", false},      {"aaa", false},    // before the first key
      {"dani", false},    {"daniel", true}, {"darío", false},  // between blocks' first keys
      {"łukasz", true},   {"zzz", false},   {"\xff", false},   // after the last key
      {"inés", true},     {"ines", true},   {"ANNA", false},   // lookups take the key as given
  };
  for (const auto& c : cases) EXPECT_EQ(t->Get(c.key).has_value(), c.found) << c.key;
}

TEST(VlbTable, WriterStoresNfcLowerCaseAndRejectsCollisions) {
  // "Jose" + combining acute, upper case: stored as "josé".
  std::string img = image({{"JOSE\xcc\x81", "a"}, {"Ana", "b"}});
  auto t = parseVLB(img);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->Get("josé").value_or(""), "a");
  EXPECT_EQ(t->Get("ana").value_or(""), "b");

  // Both spellings in the first call normalise to "josé" and cannot share a table; a two-byte
  // value under the default options and an empty key are refused as well.
  tools::VlbOptions opt;
  EXPECT_FALSE(tools::writeVLB({{"José", "a"}, {"JOSÉ", "b"}}, opt).has_value());
  EXPECT_FALSE(tools::writeVLB({{"x", "ab"}}, opt).has_value());
  EXPECT_FALSE(tools::writeVLB({{"", "a"}}, opt).has_value());
}

TEST(VlbTable, BlockWithoutSharedPrefixes) {
  std::string img = image({{"alpha", "1"}, {"bravo", "2"}, {"charlie", "3"}});
  auto t = parseVLB(img);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->Get("bravo").value_or(""), "2");
  EXPECT_EQ(t->Get("charlie").value_or(""), "3");
}

TEST(VlbTable, EmptyMetaAndEmptyTable) {
  std::string img = image({});
  auto t = parseVLB(img);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->nb, 0u);
  EXPECT_FALSE(t->Get("x").has_value());
  EXPECT_DOUBLE_EQ(t->metaFloat("unk"), 0);
  EXPECT_TRUE(t->metaStrings("countries").empty());
  int visits = 0;
  t->each([&](std::string_view, std::string_view) { ++visits; });
  EXPECT_EQ(visits, 0);

  auto m = parseVLB(image({{"a", "1"}}, 1, {{"countries", {"ES", "MX"}}, {"kind", "x"}, {"n", "12"}}));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->metaStrings("countries"), (std::vector<std::string>{"ES", "MX"}));
  EXPECT_TRUE(m->metaStrings("kind").empty());
  EXPECT_DOUBLE_EQ(m->metaFloat("n"), 0);  // a string is not a number
  EXPECT_FALSE(m->metaHasNumber("n"));
}

TEST(VlbTable, HeaderErrors) {
  // The patches below rely on the fixed 20-byte header: block size at byte 5, nb at bytes 12 to 15
  // and the meta JSON from byte 20.
  std::string good = image({{"a", "1"}}, 1, {{"k", 1}});
  std::string badMagic = good;
  badMagic[3] = '2';
  std::string zeroBlock = good;
  zeroBlock[5] = 0;
  std::string manyBlocks = good;
  // nb is little-endian, so 0x10 in its second byte turns 1 into 4097, an index of 16388 bytes.
  manyBlocks[13] = 0x10;  // nb far beyond the image
  std::string badJson = good;
  badJson[20] = 'x';
  struct Case {
    const char* what;
    std::string img;
  } cases[] = {
      {"empty", ""},
      {"short", good.substr(0, 19)},
      {"magic", badMagic},
      {"block size 0", zeroBlock},
      {"index past end", manyBlocks},
      {"meta past end", good.substr(0, 24)},
      {"meta json", badJson},
  };
  for (const auto& c : cases) EXPECT_FALSE(parseVLB(c.img).has_value()) << c.what;
  EXPECT_EQ(parseVLB("VLB0xxxxxxxxxxxxxxxxxxxx").error().message(), "lite: bad tiny table");
}

// Builds an image by hand: one block holding the given data bytes.
std::string rawImage(int vw, uint32_t n, const std::string& data, std::vector<uint32_t> offsets = {0}) {
  std::string out = "VLB1";
  out.push_back(static_cast<char>(vw));
  out.push_back(16);
  out.append(2, '\0');
  auto le = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  le(n);
  le(static_cast<uint32_t>(offsets.size()));
  le(0);
  for (uint32_t o : offsets) le(o);
  out += data;
  return out;
}

TEST(VlbTable, CorruptBodiesAnswerNotFound) {
  // Valid: "ab"=1, then P=1 S=1 "c" -> "ac"=2.
  std::string ok = bytes({2, 'a', 'b', 1, 1, 1, 'c', 2});
  ASSERT_EQ(parseVLB(rawImage(1, 2, ok))->Get("ac").value_or(""), "\x02");
  // A prefix of 5 exceeds the two bytes of "ab", a suffix of 9 runs beyond the two bytes left, and
  // the long varint has eleven bytes of seven bits each, more than 64 bits hold.
  struct Case {
    const char* what;
    std::string img;
  } cases[] = {
      {"prefix longer than previous key", rawImage(1, 2, bytes({2, 'a', 'b', 1, 5, 1, 'c', 2}))},
      {"suffix past block end", rawImage(1, 2, bytes({2, 'a', 'b', 1, 1, 9, 'c', 2}))},
      {"key length past data", rawImage(1, 1, bytes({40, 'a', 'b'}))},
      {"value cut off", rawImage(2, 2, bytes({2, 'a', 'b', 1, 1, 1, 'c', 2}))},
      {"overlong varint", rawImage(1, 2, bytes({2, 'a', 'b', 1, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81,
                                                0x81, 0x81, 0x01, 1, 'c', 2}))},
      {"offset past data", rawImage(1, 2, ok, {0, 1000})},
      {"offsets backwards", rawImage(1, 2, ok, {5, 2})},
  };
  for (const auto& c : cases) {
    // Parsing accepts all of these, so Get and each must notice the damage while reading; the walk
    // only has to end.
    auto t = parseVLB(c.img);
    ASSERT_TRUE(t.has_value()) << c.what;
    EXPECT_FALSE(t->Get("ac").has_value()) << c.what;
    t->each([](std::string_view, std::string_view) {});
  }
}

TEST(VlbTable, MutatedImagesNeverCrash) {
  std::string good = image(sampleEntries(), 1, {{"unk", 180}});
  std::mt19937 rng(7);
  std::vector<std::string> probes;
  for (const auto& e : sampleEntries()) probes.push_back(e.key);
  probes.push_back("zzzz");
  for (int round = 0; round < 3000; ++round) {
    std::string img = good;
    int flips = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < flips; ++i) {
      // Positions start at 20 to leave the header whole, so vw stays 1 and each value seen must be
      // one byte long.
      size_t pos = 20 + rng() % (img.size() - 20);
      img[pos] = static_cast<char>(rng());
    }
    if (round % 5 == 0) img.resize(20 + rng() % (img.size() - 20));
    auto t = parseVLB(img);
    if (!t) continue;
    size_t visits = 0;
    // Pairs, not a map: a damaged image may give one key twice with different values.
    std::set<std::pair<std::string, std::string>> walked;
    t->each([&](std::string_view k, std::string_view v) {
      ++visits;
      EXPECT_EQ(v.size(), 1u);
      walked.emplace(k, v);
    });
    // An entry takes up at least its one value byte, so more visits than bytes would mean reading
    // some of them twice.
    EXPECT_LE(visits, img.size());
    // A lookup reads its block as the walk does: what it finds was walked.
    for (const auto& p : probes) {
      if (auto v = t->Get(p)) {
        EXPECT_TRUE(walked.contains({p, std::string(*v)})) << round << " " << p;
      }
    }
  }
}

// Every key of a table, and near misses of each (one byte less, one more,
// the last byte raised or lowered), answer as an ordered map of the walked
// entries does: long shared prefixes and tied block prefixes included.
void expectAnswersAsWalk(const vlbTable& t, const std::string& name) {
  std::map<std::string, std::string, std::less<>> walked;
  t.each([&](std::string_view k, std::string_view v) { walked.emplace(k, v); });
  // Equal keys would collapse in the map, so this also shows that the walk gave n distinct ones.
  ASSERT_EQ(walked.size(), t.n) << name;
  size_t misses = 0;
  for (const auto& [key, value] : walked) {
    ASSERT_EQ(t.Get(key).value_or("<none>"), value) << name << " " << key;
    // For "dan" these are "da", "dana", "dan\xff", "dao" and "dam". Cutting a byte needs a
    // non-empty key; the writer refuses empty ones.
    std::string probes[] = {key.substr(0, key.size() - 1), key + "a", key + "\xff", key, key};
    probes[3].back() = static_cast<char>(probes[3].back() + 1);
    probes[4].back() = static_cast<char>(probes[4].back() - 1);
    for (const std::string& p : probes) {
      auto it = walked.find(p);
      auto got = t.Get(p);
      ASSERT_EQ(got.has_value(), it != walked.end()) << name << " " << p;
      if (got) {
        EXPECT_EQ(*got, it->second) << name << " " << p;
      }
      misses += !got;
    }
  }
  EXPECT_GT(misses, walked.size()) << name;
}

TEST(VlbTable, ShippedTablesAnswerAsTheirWalk) {
  for (const char* name : {"names.vlb", "words_eng.vlb", "words_deu.vlb", "langid_spa.vlb"}) {
    auto t = loadTinyTable(name);
    ASSERT_TRUE(t.has_value()) << name;
    expectAnswersAsWalk(*t, name);
  }
}

// Leads of many blocks are searched by their second byte too: one-byte keys,
// second bytes on either side of a block's start, and a lead of few blocks.
TEST(VlbTable, LongLeadsAnswerAsTheirWalk) {
  std::vector<tools::VlbEntry> e;
  const char* const seconds[] = {"a", "b", "c", "m", "z", "é", "ł"};
  for (char lead : {'b', 'k', 'q'}) {
    e.push_back({std::string(1, lead), "1"});
    for (const char* second : seconds) {
      // Each of b and k gets 1 + 7 * 60 = 421 keys, about 26 blocks of 16, while q gets 15, less
      // than one block.
      const int n = lead == 'q' ? 2 : 60;
      for (int k = 0; k < n; ++k)
        e.push_back({lead + std::string(second) + std::to_string(k), "2"});
    }
  }
  std::string img = image(std::move(e));
  auto t = parseVLB(img);
  ASSERT_TRUE(t.has_value());
  // Fails if the threshold is raised past what this data reaches, instead of letting the
  // second-byte search go untested.
  ASSERT_GT(t->nb, 2 * vlbTable::kPairLeadBlocks);
  expectAnswersAsWalk(*t, "long leads");
  // "ba" is only a prefix of stored keys, "bd" falls between the second bytes c and m, and "q\xc4"
  // between the lead bytes of é and ł.
  for (const char* absent : {"a", "ba", "bb", "bd", "b\xff", "c", "kzz", "q\xc4", "\xc3"})
    EXPECT_FALSE(t->Get(absent).has_value()) << absent;
}

TEST(VlbTable, ValueCodes) {
  // The points fit 2^(code / 8) - 1: code 16 gives 4 - 1 = 3 and code 80 gives 1024 - 1 = 1023.
  EXPECT_DOUBLE_EQ(vlbCount(0), 0);
  EXPECT_NEAR(vlbCount(8), 1, 1e-12);
  EXPECT_NEAR(vlbCount(16), 3, 1e-12);
  EXPECT_NEAR(vlbCount(80), 1023, 1e-9);
  EXPECT_NEAR(vlbLogprob(8), -std::log(2.0), 1e-12);
}

}  // namespace
}  // namespace velisk::lite
