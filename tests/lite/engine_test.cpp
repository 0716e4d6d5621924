/*
 * Checks the engine end to end: what it finds in a letter, how the config filters it, and how it
 * bears cancelled contexts, odd bytes, large texts and threads. Two properties get most of the
 * care. DetectEach must give every text the findings Detect gives it alone, which is tried on
 * seeded random batches and on texts around kBatchBytes. runRecognizers must hand findings on for
 * judgement in parts of the right size without changing their order, which is tried with a
 * recognizer that makes findings by count.
 */
#include "lite/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <thread>

#include "lite/context_boost.h"
#include "lite/core/pattern.h"
#include "lite/fusion.h"
#include "lite/recognizers/recognizers.h"

namespace velisk::lite {
namespace {

// Holds one identifier of each of five types, in the order in which the first test wants them
// back. The card number and the IBAN are expected at 1.0, the URL and the IP at 0.6, which lets a
// threshold tell them apart.
const std::string kLetter =
    "Dear Ms Lopez,\n"
    "please write to ana.lopez@example.com or see https://example.org/claims/7 from 10.0.0.12.\n"
    "Card: 4111 1111 1111 1111. IBAN: ES91 2100 0418 4502 0005 1332.\n";

std::unique_ptr<Engine> NewEngine() {
  // An empty path also gives a working engine, so these tests need no files.
  auto e = Engine::New("");
  EXPECT_TRUE(e.has_value());
  return std::move(*e);
}

TEST(Engine, DetectsTheGenericIdentifiersOfALetter) {
  auto engine = NewEngine();
  Config generic;  // other families may find more in the letter
  generic.IncludeTypes = {"EMAIL", "URL", "IP", "CARD", "ACCOUNT"};
  auto found = engine->Detect(base::Background(), kLetter, generic);
  ASSERT_TRUE(found.has_value());
  struct Want {
    const char* type;
    const char* text;
    double score;
    const char* source;
  } want[] = {
      {"EMAIL", "ana.lopez@example.com", 1.0, "regex:email"},
      {"URL", "https://example.org/claims/7", 0.6, "regex:url_scheme"},
      {"IP", "10.0.0.12", 0.6, "regex:ipv4"},
      {"CARD", "4111 1111 1111 1111", 1.0, "regex:card"},
      {"ACCOUNT", "ES91 2100 0418 4502 0005 1332", 1.0, "regex:iban_spaced"},
  };
  // The count is checked first because the loop indexes both lists together; it also rules out
  // extra findings.
  ASSERT_EQ(found->size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const Finding& f = (*found)[i];
    EXPECT_EQ(f.Type, want[i].type);
    EXPECT_EQ(f.Text, want[i].text);
    // Start and End are byte offsets into the input with End exclusive, so cutting the text there
    // must give back Text.
    EXPECT_EQ(f.Text, kLetter.substr(static_cast<size_t>(f.Start), static_cast<size_t>(f.End - f.Start)));
    EXPECT_EQ(f.Score, want[i].score) << f.Text;
    EXPECT_EQ(f.Source, want[i].source);
  }
}

// The IPv4 tail of a mapped IPv6 address is no finding of its own.
TEST(Engine, MappedIPv6IsOneFinding) {
  auto engine = NewEngine();
  const std::string text = "Host ::ffff:203.0.113.5 up, then ::1 and 10.0.0.12.";
  auto found = engine->Detect(base::Background(), text, Config{});
  ASSERT_TRUE(found.has_value());
  std::vector<std::string> ips;
  for (const Finding& f : *found) {
    if (f.Type == "IP") ips.push_back(f.Text);
  }
  EXPECT_EQ(ips, (std::vector<std::string>{"::ffff:203.0.113.5", "::1", "10.0.0.12"}));
}

TEST(Engine, ConfigFilters) {
  auto engine = NewEngine();
  Config only;
  // The blanks and the lower case are deliberate: the name must still match the type EMAIL.
  only.IncludeTypes = {" email "};
  auto found = engine->Detect(base::Background(), kLetter, only);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].Type, "EMAIL");

  Config strict = only;
  strict.IncludeTypes = {"EMAIL", "URL", "IP", "CARD", "ACCOUNT"};
  strict.Threshold = 0.9;  // drops the 0.6 URL and IP
  found = engine->Detect(base::Background(), kLetter, strict);
  ASSERT_TRUE(found);
  // Five identifiers less the URL and the IP leave the email, the card and the account.
  EXPECT_EQ(found->size(), 3u);
}

TEST(Engine, CancelledContextFails) {
  auto engine = NewEngine();
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // Cancelled before the call, so the outcome does not depend on timing.
  cancel();
  auto found = engine->Detect(ctx, kLetter, Config{});
  ASSERT_FALSE(found.has_value());
  EXPECT_TRUE(base::Is(found.error(), base::ErrCanceled));
  // The batch call must fail as a whole with the same error, not return empty lists for its texts.
  auto each = engine->DetectEach(ctx, {kLetter, kLetter}, Config{});
  ASSERT_FALSE(each.has_value());
  EXPECT_TRUE(base::Is(each.error(), base::ErrCanceled));
}

TEST(Engine, BadInput) {
  auto engine = NewEngine();
  // The explicit length is needed because the third byte is a NUL, where the string would
  // otherwise end. It counts 21 written bytes and the literal's closing NUL, 22 in all. The two
  // long runs, of one digit and of one letter, have no word breaks.
  for (std::string text : {std::string(), std::string("\xff\xfe\x00 ana@example.com \xc3", 22),
                           std::string(100000, '4'), std::string(2000000, 'a')}) {
    auto found = engine->Detect(base::Background(), text, Config{});
    ASSERT_TRUE(found.has_value());
    for (const Finding& f : *found) {
      // Holds for whatever is found: no empty spans, none past the end, and Text still equal to
      // the bytes at its offsets, even next to broken UTF-8.
      ASSERT_LT(f.Start, f.End);
      ASSERT_LE(f.End, static_cast<int64_t>(text.size()));
      EXPECT_EQ(f.Text, text.substr(static_cast<size_t>(f.Start), static_cast<size_t>(f.End - f.Start)));
    }
  }
}

// The generic recognizers, the context boost and fusion over 10 MB.
TEST(Engine, TenMegabytes) {
  // The first line holds nothing to find and the second an email and a card, so each copy adds
  // exactly two findings.
  const std::string block =
      "the quick brown fox jumps over the lazy dog and keeps running far away\n"
      "Write to ana.lopez@example.com, card 4111 1111 1111 1111.\n";
  std::string text;
  while (text.size() < (size_t{10} << 20)) text += block;
  // The text is built from whole copies, so the division leaves no remainder.
  const size_t blocks = text.size() / block.size();
  // The stages are called by hand here, in order: recognize, boost by context, then fuse. That
  // leaves out the engine's other recognizers, which could add findings and upset the exact count.
  const auto generic = genericRecognizers();
  Scan scan(text);
  auto findings = runRecognizers(base::Background(), generic, scan);
  boostByContext(scan, findings);
  auto found = std::make_optional(fuse(std::move(findings), Config{}));
  ASSERT_EQ(found->size(), 2 * blocks);
  const Finding& last = found->back();
  // The last finding is the card of the last copy: the bytes of all copies before it plus the
  // card's place within one. A drift in the offsets over the 10 MB would show here.
  EXPECT_EQ(last.Start, static_cast<int64_t>((blocks - 1) * block.size() + block.find("4111")));
  EXPECT_EQ(last.Text, "4111 1111 1111 1111");
}

TEST(Engine, ConcurrentDetect) {
  auto engine = NewEngine();
  // The count from a single thread is the reference for the others.
  const size_t want = engine->Detect(base::Background(), kLetter, Config{})->size();
  std::vector<std::thread> threads;
  // Sized before the threads start and never grown, so each thread can write its own slot without
  // a lock.
  std::vector<size_t> counts(4);
  for (size_t i = 0; i < counts.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) counts[i] = engine->Detect(base::Background(), kLetter, Config{})->size();
    });
  }
  for (auto& t : threads) t.join();
  for (size_t c : counts) EXPECT_EQ(c, want);
}

// Every field of a finding, on one line.
std::string Line(const Finding& f) {
  std::string roles;
  for (const auto& [k, v] : f.Roles) roles += k + "=" + v + ";";
  // Scores go through std::to_string, which keeps six decimals, so 0.6 reads 0.600000 and smaller
  // differences do not show. Of triggers only its presence is compared.
  return f.Type + "|" + f.Source + "|" + f.Locale + "|" + std::to_string(f.Cluster) + "|" +
         std::to_string(f.Start) + "-" + std::to_string(f.End) + "|" + f.Text + "|" +
         std::to_string(f.Score) + "|" + roles + "|" + (f.triggers ? "t" : "-");
}

// Texts detected together, in batches of random sizes, get exactly the
// findings each gets alone, whatever the settings.
TEST(Engine, DetectEachGivesEveryTextItsOwnFindings) {
  auto engine = NewEngine();
  // The pieces mix languages, identifiers and repeated names such as Ana López, so that findings,
  // locales or name clusters leaking from one text of a batch into another would change a line.
  const std::vector<std::string> pieces = {
      "Estimada Sra. Ana López García:\n",
      "Le escribimos desde Calle Mayor 5, 28013 Madrid.\n",
      "Tel. +34 612 345 678, DNI 12345678Z, nacida el 12/03/1985.\n",
      "IBAN: ES91 2100 0418 4502 0005 1332. ",
      "Cher M. Jean Dupont, votre dossier chez Acme SARL est clos.\n",
      "Sehr geehrter Herr Hans Müller, Ihr Termin am 3. Mai 2024 steht.\n",
      "Dear Mr John Smith, call 020 7946 0958 or mail john.smith@example.com.\n",
      "Ana López llamó. López dijo que ANA vendría. ",
      "Nombre: Pedro Sánchez\nTeléfono: 699 111 222\n",
      "Card 4111 1111 1111 1111 from 10.0.0.12, see https://example.org/x.\n",
      "el la de que y en los se del las un por con para ",
      "Matrícula 1234 BCD, póliza 556677. ",
  };
  // Left at its defaults: with no Locales given, the engine has to settle them for each text.
  Config identified;
  Config spanish;
  spanish.Locales = {"es", "ca"};
  Config ensemble;
  ensemble.Ensemble = true;
  ensemble.Threshold = 0.2;
  Config strict;
  strict.Sensitivity = "low";
  strict.Threshold = 0.6;
  strict.ExcludeTypes = {"phone"};
  const auto expectAsAlone = [&](const std::vector<std::string>& texts, const Config& cfg) {
    // The views point into texts, which the caller keeps alive for the whole call.
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    auto each = engine->DetectEach(base::Background(), views, cfg);
    ASSERT_TRUE(each.has_value());
    ASSERT_EQ(each->size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      auto alone = engine->Detect(base::Background(), texts[i], cfg);
      ASSERT_TRUE(alone.has_value());
      std::vector<std::string> want, got;
      for (const Finding& f : *alone) want.push_back(Line(f));
      for (const Finding& f : (*each)[i]) got.push_back(Line(f));
      // An assertion inside the lambda ends only that call, so the remaining batches are still
      // compared.
      ASSERT_EQ(got, want) << texts[i].substr(0, 200);
    }
  };
  // The fixed seed gives the same batches on every run, so a failure can be repeated.
  std::mt19937 rng(61);
  for (const Config& cfg : {identified, spanish, ensemble, strict}) {
    for (int round = 0; round < 12; ++round) {
      // One to nine texts, each of up to seven pieces.
      std::vector<std::string> texts(1 + rng() % 9);
      for (std::string& t : texts) {
        const int n = static_cast<int>(rng() % 8);  // some texts are empty
        for (int k = 0; k < n; ++k) t += pieces[rng() % pieces.size()];
      }
      expectAsAlone(texts, cfg);
    }
  }
  // Texts of more than kBatchBytes together go through in runs, and a text
  // longer than that alone.
  std::string big;
  // Stops at the first piece that takes it past the limit, so it is too long to share a run with
  // another text.
  for (size_t k = 0; big.size() <= Engine::kBatchBytes; ++k) big += pieces[k % pieces.size()];
  // Two of these exceed the limit together, since 2 * (kBatchBytes / 2 + 7) is more than
  // kBatchBytes, though each fits alone. The cut falls at a fixed byte and may split a character.
  const std::string half = big.substr(0, Engine::kBatchBytes / 2 + 7);
  // Small, half and oversized texts alternate, so runs must end for both reasons and the results
  // must still line up with their texts.
  expectAsAlone({pieces[0], half, pieces[2], half, big, pieces[5], big, half}, identified);
  EXPECT_TRUE(engine->DetectEach(base::Background(), {}, Config{})->empty());
}

// A recognizer that finds n one-byte findings, tagged, from a given start.
class countedRecognizer : public Recognizer {
 public:
  countedRecognizer(size_t n, int64_t from, std::string tag) : n_(n), from_(from), tag_(tag) {}
  // Returns a reference, so the empty list has to be a member rather than a temporary.
  const std::vector<std::string>& Locales() const override { return none_; }
  std::string_view Name() const override { return tag_; }
  std::vector<std::string> Types() const override { return {"ID"}; }
  std::vector<Finding> Recognize(const Scan&) const override {
    std::vector<Finding> out(n_);
    for (size_t i = 0; i < n_; ++i) {
      out[i].Type = "ID";
      out[i].Source = tag_;
      // Consecutive starts make every finding recognizable by its Start alone.
      out[i].Start = from_ + static_cast<int64_t>(i);
      out[i].End = out[i].Start + 1;
    }
    return out;
  }

 private:
  size_t n_;
  int64_t from_;
  std::string tag_;
  std::vector<std::string> none_;
};

// Short lists of consecutive recognizers are judged together, up to a
// thousand findings or the next long list, which is judged alone; what a
// judgement drops is gone, and the rest keeps the recognizers' order.
TEST(Engine, RunRecognizersJudgesShortListsTogether) {
  // sizes gives the number of findings of each recognizer in turn, parts the size of each list
  // handed to the judge. In the first case 3 + 0 + 5 = 8 are judged before the long list of 1500,
  // which goes alone, then 2 before 1200, and 0 + 4 = 4 at the end. In the second, 600 + 600 =
  // 1200 passes a thousand and is judged, which leaves 10. Recognizers that find nothing cause no
  // call.
  struct Case {
    std::vector<size_t> sizes;
    std::vector<size_t> parts;
  } cases[] = {
      {{3, 0, 5, 1500, 2, 1200, 0, 4}, {8, 1500, 2, 1200, 4}},
      {{600, 600, 10}, {1200, 10}},
      {{2000}, {2000}},
      {{0, 0}, {}},
  };
  for (const Case& c : cases) {
    std::vector<RecognizerPtr> recs;
    std::vector<int64_t> kept;
    // Runs on across the recognizers, so no two findings share a start and the order of the whole
    // result can be checked.
    int64_t from = 0;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      const std::string tag = "r" + std::to_string(i);
      recs.push_back(std::make_unique<countedRecognizer>(c.sizes[i], from, tag));
      for (size_t k = 0; k < c.sizes[i]; ++k, ++from) {
        // Must mirror the rule in the judge below, which drops starts divisible by three: of 0 to
        // 7 it keeps 1, 2, 4, 5 and 7.
        if (from % 3 != 0) kept.push_back(from);
      }
    }
    std::vector<size_t> parts;
    // The judge edits the list in place; its size is noted before anything is erased.
    const std::function<void(std::vector<Finding>&)> each = [&](std::vector<Finding>& part) {
      parts.push_back(part.size());
      std::erase_if(part, [](const Finding& f) { return f.Start % 3 == 0; });
    };
    // Most starts lie far beyond these four bytes, which does no harm because the recognizer
    // ignores the scan and only Start is compared.
    Scan scan("text");
    std::vector<int64_t> got;
    for (const Finding& f : runRecognizers(base::Background(), recs, scan, each))
      got.push_back(f.Start);
    EXPECT_EQ(parts, c.parts);
    EXPECT_EQ(got, kept);
  }
}

TEST(Engine, LocaleRestrictionIsExact) {
  std::vector<RecognizerPtr> recs;
  recs.push_back(std::make_unique<PatternRecognizer>(PatternDef{
      .RName = "t", .Type = "ID", .Locale = {"es", "ca", "eu", "gl"}, .Patterns = {{"t", "X", 0.5}}}));
  const std::vector<std::string> es = {"es"};
  // es_MX shares its language with es but is not in the recognizer's list, so the recognizer must
  // not run: locales are compared whole, not by prefix.
  const std::vector<std::string> mx = {"es_MX"};
  Scan a("X", es);
  Scan b("X", mx);
  EXPECT_EQ(runRecognizers(base::Background(), recs, a).size(), 1u);
  EXPECT_TRUE(runRecognizers(base::Background(), recs, b).empty());
}

TEST(Engine, Locales) {
  auto engine = NewEngine();
  // Without a pack there is nothing to tell the language by, so even a Spanish word gives the
  // defaults.
  EXPECT_EQ(engine->DetectLocales("hola"), defaultLocales);
  Config c;
  c.Locales = {"pt_BR"};
  // Locales set in the config are taken as they are, whatever the text.
  EXPECT_EQ(engine->activeLocales("x", c), c.Locales);
  EXPECT_TRUE(localeLangs3(defaultLocales).empty());
  // Both Portuguese locales give por once, the unknown xx is left out, and the order of first
  // mention is kept.
  EXPECT_EQ(localeLangs3({"pt_BR", "pt_PT", "xx", "en"}), (std::vector<std::string>{"por", "eng"}));
  EXPECT_TRUE(IsLiteModelID("lite-v1"));
  EXPECT_TRUE(IsLiteModelID("instant-v1"));
  // Model ids are compared with their case.
  EXPECT_FALSE(IsLiteModelID("Lite-v1"));
  EXPECT_FALSE(engine->HasNER());
}

}  // namespace
}  // namespace velisk::lite
