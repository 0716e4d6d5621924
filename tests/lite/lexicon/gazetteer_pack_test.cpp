// The small realistic pack of tests/fixtures/lite/gazetteer through the
// gazetteers and the whole engine.
#include <gtest/gtest.h>

#include <string>

#include "base/context.h"
#include "lite/engine.h"
#include "lite/lexicon/gazetteer.h"

namespace velisk::lite {
namespace {

// Runs one Spanish letter through a pack read from disk, first with Recognize alone and then, with
// a closing sentence added, through the whole engine. The first test pins each raw finding, the
// second only how the engine clusters one person's mentions.
const std::string kPack = std::string(VELISK_SOURCE_DIR) + "/tests/fixtures/lite/gazetteer";

const char* const kLetter =
    "Estimada María García:\n"
    "Le escribimos desde la Universidad de Parla sobre su solicitud.\n"
    "Dirección: Calle Mayor 3, 28980 Parla\n"
    "Mark the date; Dear Mark, thanks.\n";

TEST(GazetteerPack, LoadsAndFindsNamesInstitutionsAndCities) {
  auto g = loadGazetteers(kPack);
  ASSERT_TRUE(g) << g.error().message();
  EXPECT_GT((*g)->given.size(), 1000u);
  EXPECT_GT((*g)->surname.size(), 1000u);  // read through gzip
  EXPECT_TRUE((*g)->cities.contains("Johannesburg"));

  std::vector<std::string> got;
  // Comparing whole vectors pins the order too: names, then institutions, then cities, so Mark
  // comes second though it stands last in the letter. Parla counts as a city once, beside 28980.
  for (const Finding& f : (*g)->Recognize(kLetter)) got.push_back(f.Type + " " + f.Text + " " + f.Source);
  const std::vector<std::string> want = {
      "NAME María García gazetteer:name_bigram",
      "NAME Mark gazetteer:name",  // flagged as a word: only after "Dear"
      "ORG Universidad de Parla gazetteer:institution",
      "ADDRESS Parla gazetteer:city",
  };
  EXPECT_EQ(got, want);
}

TEST(GazetteerPack, EngineGroupsTheMentionsOfOnePerson) {
  auto engine = Engine::New(kPack);
  ASSERT_TRUE(engine.has_value());
  ASSERT_NE((*engine)->gazetteers(), nullptr);
  Config config;
  config.Locales = {"es"};
  const std::string text = std::string(kLetter) + "Atentamente, el equipo. García firmó el 3 de mayo.\n";
  auto found = (*engine)->Detect(base::Background(), text, config);
  ASSERT_TRUE(found.has_value());
  int64_t cluster = 0;
  std::vector<std::string> mentions;
  for (const Finding& f : *found) {
    if (f.Type != "NAME" || f.Text.find("García") == std::string::npos) continue;
    mentions.push_back(f.Text);
    // Zero means no mention seen yet; the first mention sets the cluster the later one must share.
    if (cluster == 0) cluster = f.Cluster;
    EXPECT_EQ(f.Cluster, cluster) << f.Text;
  }
  EXPECT_EQ(mentions, (std::vector<std::string>{"María García", "García"}));
  // Needed because mentions that all had cluster 0 would pass the equality check above.
  EXPECT_GT(cluster, 0);
}

}  // namespace
}  // namespace velisk::lite
