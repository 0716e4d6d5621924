// The default gazetteer pack compiled into the executable, and which pack an
// engine takes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "base/context.h"
#include "lite/engine.h"
#include "lite/lexicon/gazetteer.h"

namespace velisk::lite {
namespace {

// Looks up known terms in the built-in pack, checks which pack Engine::New settles on, runs
// detection with the built-in pack, and last feeds the gzip reader half a file.
// defaultGazetteers() hands out one shared object, so the engine tests compare addresses: the same
// pointer means the built-in pack is in use, another one means a pack read from a folder, and null
// means gazetteers are off.
const std::string kFixturePack = std::string(VELISK_SOURCE_DIR) + "/tests/fixtures/lite/gazetteer";

TEST(DefaultGazetteers, ShipRealNamesPlacesAndInstitutions) {
  auto g = defaultGazetteers();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g, defaultGazetteers());  // loaded once, shared
  for (const char* name : {"Siobhan", "Niamh", "Aitor", "Montserrat"})
    EXPECT_TRUE(g->given.contains(name)) << name;
  for (const char* name : {"Naidoo", "Puig", "Etxeberria", "Thabo"})
    EXPECT_TRUE(g->surname.contains(name)) << name;
  for (const char* name : {"Mr", "Frau", "Sra"}) {
    EXPECT_FALSE(g->given.contains(name)) << name;  // titles are no names
    EXPECT_FALSE(g->surname.contains(name)) << name;
  }
  for (const char* place : {"Logroño", "Johannesburg", "Vila Nova de Gaia", "Catalonia"})
    EXPECT_TRUE(g->cities.contains(place)) << place;
  EXPECT_FALSE(g->cities.contains("Allan"));  // a place, but a person's name first
  EXPECT_TRUE(g->institutions.contains("Universidad de León"));
  EXPECT_TRUE(g->given.built() && g->surname.built() && g->cities.built() &&
              g->institutions.built());
}

TEST(DefaultGazetteers, EngineTakesTheFolderPackElseTheDefault) {
  // A folder that does not exist is no error: New still succeeds and falls back to the shared
  // pack.
  auto fallback = Engine::New("/nonexistent");
  ASSERT_TRUE(fallback);
  EXPECT_EQ((*fallback)->gazetteers(), defaultGazetteers().get());

  auto downloaded = Engine::New(kFixturePack);
  ASSERT_TRUE(downloaded);
  ASSERT_NE((*downloaded)->gazetteers(), nullptr);
  EXPECT_NE((*downloaded)->gazetteers(), defaultGazetteers().get());
  // A different address alone would not show what was loaded; this term shows that the folder's
  // content was read.
  EXPECT_TRUE((*downloaded)->gazetteers()->institutions.contains("Universidad de Parla"));

  // The folder is the one that loaded just above, so the null pointer comes from the option alone.
  auto off = Engine::New(kFixturePack, EngineOptions{.gazetteers = false});
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)->gazetteers(), nullptr);
}

TEST(DefaultGazetteers, FindsPeopleWhoseNamesNoGeneratorLists) {
  auto engine = Engine::New("");
  ASSERT_TRUE(engine);
  const std::string text =
      "Dear Ms Naidoo,\n\nThank you for your letter. Siobhan Naidoo and Aitor Etxeberria will "
      "attend the "
      "hearing; please send the papers to 7500 Sandton.\n";
  auto found = (*engine)->Detect(base::Background(), text, Config{});
  ASSERT_TRUE(found);
  std::vector<std::string> names;
  for (const Finding& f : *found)
    if (f.Type == "NAME") names.push_back(f.Text);
  // Only these two must be present as whole texts; further NAME findings, such as one from the
  // greeting, do not fail the test.
  for (const char* want : {"Siobhan Naidoo", "Aitor Etxeberria"})
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end())
        << want << " in " << ::testing::PrintToString(names);
}

// A gzip file cut short loads the lines before the cut and reports an error.
TEST(DefaultGazetteers, TruncatedGzipKeepsTheTermsBeforeTheCut) {
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += "Name" + std::to_string(i) + "\t" + std::to_string(i) + "\n";
  // The gzip header and trailer are larger than the zlib wrapper compressBound allows for; the 32
  // spare bytes let a single Z_FINISH call reach Z_STREAM_END.
  uLongf size = compressBound(static_cast<uLong>(text.size())) + 32;
  std::string gz(size, '\0');
  z_stream zs{};
  // Adding 16 to the window bits makes deflate write a gzip wrapper instead of a zlib one.
  ASSERT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(text.data());
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(gz.data());
  zs.avail_out = static_cast<uInt>(gz.size());
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // Without this trim, half of the buffer's size would not be half of the compressed stream.
  gz.resize(zs.total_out);
  deflateEnd(&zs);

  gazGroup whole;
  ASSERT_TRUE(loadGazBytes("names_given_x.txt.gz", gz, whole));
  EXPECT_EQ(whole.size(), 20000u);

  gazGroup cut;
  auto st =
      loadGazBytes("names_given_x.txt.gz", std::string_view(gz).substr(0, gz.size() / 2), cut);
  EXPECT_FALSE(st);
  // The bounds are loose because the number of lines half the bytes yield depends on the
  // compression; Name0, the first line, must survive.
  EXPECT_GT(cut.size(), 1000u);
  EXPECT_LT(cut.size(), 20000u);
  EXPECT_TRUE(cut.contains("Name0"));
}

}  // namespace
}  // namespace velisk::lite
