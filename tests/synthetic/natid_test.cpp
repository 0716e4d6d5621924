/*
 * Checks that the look-alike made for a national identifier is again valid for its kind, is laid
 * out like the original and comes out the same for the same seed. A table pairs originals with the
 * detector's validators, and a Python script gives a second verdict on the compact forms.
 * natIDLikeIn is given text with a label and a locale, while natIDFlatLike and zaTaxFlatLike are
 * called without a locale, which lets the tests show which kind was chosen. The last test pins the
 * number sequence of natRand.
 */
#include "synthetic/natid.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "base/process.h"
#include "lite/validators/validators.h"
#include "lite/validators/validators_za.h"
#include "synthetic/chars.h"
#include "synthetic/natrand.h"

namespace velisk::synthetic {
namespace {

using lite::ValidationResult;

struct KindCase {
  const char* kind;  // python-stdnum module in stdnum_valid.py, or "" when it has none
  const char* locale;
  const char* original;
  ValidationResult (*ours)(std::string_view);  // the detector's validator
};

// Some kinds have two rows because their forms differ: a CIF may end in a digit or a letter, and a
// personnummer may have a year of two or four digits. The locale matters where one string fits
// several kinds.
const KindCase kKinds[] = {
    {"dni", "es", "12.345.678-z", lite::validateDNI},
    {"cif", "es", "A-58818501", lite::validateCIF},
    {"cif", "es", "Q2826000H", lite::validateCIF},
    {"", "es", "28/12345678/40", lite::validateSpanishSSN},
    {"nie", "es", "X-1234567-L", lite::validateNIE},
    {"cpf", "pt_BR", "529.982.247-25", lite::validateCPF},
    {"cf", "it", "RSSMRA85T10A562S", lite::validateCodiceFiscale},
    {"nif_pt", "pt", "123 456 789", lite::validateNIF},
    {"nir", "fr", "1 85 05 78 006 084 91", lite::validateNIR},
    {"steuer_id", "de", "86 095 742 719", lite::validateSteuerID},
    {"personnummer", "sv", "811218-9876", lite::validatePersonnummer},
    {"personnummer", "sv", "19811218-9876", lite::validatePersonnummer},
    {"", "en_GB", "ab 12 34 56 c", lite::validateNINO},
    {"za_id", "en_ZA", "800101 5009 087", lite::validateZAIDValue},
    {"za_tax", "en_ZA", "0001339050", lite::validateZATaxRefValue},
    {"", "en_ZA", "2001/123456/07", lite::validateZACompanyRegValue},
};

// Declares that no word is a name, for cases where a name in the label plays no part.
const NamePredicate kNoNames = [](std::string_view) { return false; };

bool IsSep(char c) { return c == ' ' || c == '+' || c == '-' || c == '.' || c == '/'; }

// Separators in the same places, and letters in the same case.
void ExpectSameLayout(std::string_view original, std::string_view like) {
  // Guards the indexing of like below. A fatal assertion leaves only this helper, so the calling
  // test carries on after it.
  ASSERT_EQ(original.size(), like.size()) << original << " -> " << like;
  for (size_t i = 0; i < original.size(); ++i) {
    char o = original[i], l = like[i];
    EXPECT_EQ(IsSep(o), IsSep(l)) << original << " -> " << like << " at " << i;
    if (IsSep(o)) {
      EXPECT_EQ(o, l);
    }
    if (std::islower(static_cast<unsigned char>(o))) {
      EXPECT_FALSE(std::isupper(static_cast<unsigned char>(l)));
    }
  }
}

// Hands the values to one Python run as kind=value arguments and reads back one line for each
// verdict, a key and a flag with a tab between them.
std::map<std::string, bool> StdnumVerdicts(
    const std::vector<std::pair<std::string, std::string>>& values) {
  base::ProcessOptions opt;
  opt.path = "/usr/bin/python3";
  opt.args = {VELISK_SOURCE_DIR "/tests/fixtures/synthetic/stdnum_valid.py"};
  for (const auto& [kind, value] : values) opt.args.push_back(kind + "=" + value);
  opt.stdout_mode = base::Stdio::kPipe;
  auto p = base::Process::Start(opt);
  if (!p) {
    // FAIL() would not compile here, because it returns void from a function that returns a map.
    ADD_FAILURE() << "start python3: " << p.error().message();
    return {};
  }
  std::string out;
  char buf[65536];
  // Reads to the end of the output before Wait. In the other order a child that fills the pipe
  // would block on its write while the parent waits for it to exit.
  for (ssize_t n; (n = read((*p)->stdout_fd(), buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  base::ExitStatus st = (*p)->Wait();
  EXPECT_TRUE(st.Success()) << st.String()
                            << " (is python3-stdnum installed? scripts/setup installs it)";
  std::map<std::string, bool> verdicts;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the last tab. A flag other than "1" counts as a rejection.
    size_t t = line.rfind('\t');
    verdicts[line.substr(0, t)] = line.substr(t + 1) == "1";
  }
  return verdicts;
}

TEST(NatID, EveryKindGivesAValidLookAlikeInTheOriginalsLayout) {
  std::vector<std::pair<std::string, std::string>> forStdnum;
  for (const KindCase& k : kKinds) {
    // Two hundred seeds for each row, with negative ones and zero among them.
    for (int64_t seed = -20; seed < 180; ++seed) {
      LookAlike like = natIDLikeIn(seed, k.original, kNoNames, k.locale);
      ASSERT_TRUE(like.ok) << k.original << " seed " << seed;
      EXPECT_NE(like.text, k.original);
      ExpectSameLayout(k.original, like.text);
      EXPECT_EQ(k.ours(like.text), ValidationResult::Valid) << k.original << " -> " << like.text;
      // A second call with the same arguments must agree, so the result cannot depend on earlier
      // calls.
      EXPECT_EQ(natIDLikeIn(seed, k.original, kNoNames, k.locale).text, like.text) << "repeatable";
      // An empty kind skips only the Python verdict; the detector's validator has already run.
      if (*k.kind) {
        std::string compact;  // stdnum takes only some separators
        for (char ch : like.text) {
          if (!IsSep(ch))
            compact += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        forStdnum.emplace_back(k.kind, compact);
      }
    }
  }
  for (const auto& [key, valid] : StdnumVerdicts(forStdnum))
    EXPECT_TRUE(valid) << "stdnum rejects " << key;
  // The map keeps one entry for each key, so a lost line or a repeated key makes it smaller than
  // the list. Two seeds giving the same number for one kind could therefore fail here as well.
  EXPECT_EQ(StdnumVerdicts(forStdnum).size(), forStdnum.size());
}

TEST(NatID, KeepsTheFactsTheKindCarries) {
  struct Kept {
    const char* original;
    const char* locale;
    size_t at;  // compact index kept
    size_t len;
  };
  const Kept kept[] = {
      {"A58818501", "es", 0, 1},          // organisation letter
      {"281234567840", "es", 0, 2},       // province
      {"Y1234567X", "es", 0, 1},          // NIE prefix
      {"123456789", "pt", 0, 1},          // first digit
      {"285057800608441", "fr", 0, 1},    // sex
      {"8001015009087", "en_ZA", 10, 2},  // citizenship and the digit after it
      {"2001/123456/07", "en_ZA", 0, 4},  // registration year
  };
  for (const Kept& k : kept) {
    for (int64_t seed : {5, 6, 7}) {
      LookAlike like = natIDLikeIn(seed, k.original, kNoNames, k.locale);
      ASSERT_TRUE(like.ok) << k.original;
      // The same offsets serve both strings because no separator stands before or within the kept
      // part. For the registration number the range is 0 to 3, ahead of the first slash.
      EXPECT_EQ(like.text.substr(k.at, k.len), std::string(k.original).substr(k.at, k.len))
          << like.text;
    }
  }
  // A CIF keeps the kind of its control character; a woman's codice fiscale
  // keeps a day above 40; a personnummer keeps the parity of its sex digit.
  EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(natIDFlatLike(8, "Q2826000H").text.back())));
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(natIDFlatLike(8, "A58818501").text.back())));
  for (int64_t seed = 1; seed < 20; ++seed) {
    // The day stands at indices 9 and 10, and a woman's is the day of birth plus 40. The 50 here
    // means the 10th, so the first digit of the day has to stay at 4 or above.
    std::string cf = natIDFlatLike(seed, "RSSMRA85T50A562W").text;
    ASSERT_EQ(cf.size(), 16u);
    EXPECT_GE(cf[9], '4') << cf;
    EXPECT_EQ(cf[11], 'A');
    std::string pn = natIDFlatLike(seed, "8112189876").text;
    // Index 8 is the sex digit, 7 in the original and so odd, which marks a man.
    EXPECT_EQ((pn[8] - '0') % 2, 1) << pn;
    std::string za = natIDFlatLike(seed, "8001015009087").text;
    // Index 6 opens the sex sequence of a South African ID, where 5 to 9 stands for a man.
    EXPECT_GE(za[6], '5') << za;
  }
}

TEST(NatID, OverlapsResolveInTestOrderAndByLocale) {
  // 39603062022 passes both the CPF and the Steuer-ID tests; the CPF wins.
  ASSERT_TRUE(isCPFFlat("39603062022"));
  ASSERT_TRUE(isSteuerIDFlat("39603062022"));
  for (int64_t seed : {3, 4, 5}) {
    EXPECT_EQ(lite::validateCPF(natIDFlatLike(seed, "39603062022").text), ValidationResult::Valid);
  }
  // A tax reference is one only under the South African locales.
  LookAlike za = natIDLikeIn(3, "0001339050", kNoNames, "af-za");
  ASSERT_TRUE(za.ok);
  EXPECT_EQ(lite::validateZATaxRefValue(za.text), ValidationResult::Valid) << za.text;
  EXPECT_FALSE(natIDLikeIn(3, "0001339050", kNoNames, "en").ok);
  // Ten digits that are both a tax reference and a personnummer: the tax
  // reference under en_ZA, the personnummer elsewhere.
  ASSERT_TRUE(isZATaxFlat("9001011239") && isPersonnummerFlat("9001011239"));
  std::string asTax = natIDLikeIn(3, "9001011239", kNoNames, "en_ZA").text;
  std::string asPnr = natIDLikeIn(3, "9001011239", kNoNames, "sv").text;
  // Comparing with the direct call for the same seed shows which kind was chosen, which a validity
  // check alone could not, as the original passes both tests.
  EXPECT_EQ(asTax, zaTaxFlatLike(3, "9001011239").text);
  EXPECT_EQ(asPnr, natIDFlatLike(3, "9001011239").text);
  EXPECT_NE(asTax, asPnr);
  // A registration number needs its two slashes.
  EXPECT_FALSE(zaTaxFlatLike(3, "200112345607").ok);
}

TEST(NatID, SameCompactFormSameCharactersWhateverTheLayout) {
  std::string spaced = natIDFlatLike(11, "12 345 678 Z").text;
  std::string bare = natIDFlatLike(11, "12345678z").text;
  std::string flat;
  for (char c : spaced) {
    if (c != ' ') flat += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::string up;
  for (char c : bare) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The seed and the bare upper-case characters decide the result; spaces and case are put back
  // afterwards from the original, so stripping them here must give equal strings.
  EXPECT_EQ(flat, up);
  EXPECT_TRUE(std::islower(static_cast<unsigned char>(bare.back())));
  EXPECT_NE(natIDFlatLike(12, "12345678Z").text, natIDFlatLike(11, "12345678Z").text);
}

TEST(NatID, LabelsStayAndOtherWordsAreScrambled) {
  // Matches one exact spelling, so Nino is treated as a person's name while NINO in capitals
  // remains the label.
  const NamePredicate nino = [](std::string_view w) { return w == "Nino"; };
  struct Case {
    const char* text;
    const char* keptHead;  // the label kept as written
    bool scrambledWord;    // a word before the label was replaced
  };
  const Case cases[] = {
      {"DNI: 12345678Z.", "DNI: ", false},
      {"Nº de identificación 12345678Z", "Nº de identificación ", false},
      {"N° 12345678Z", "N° ", false},
      {"Juan DNI 12345678Z", " DNI ", true},
      {"Nino NINO AB123456C", " NINO ", true},
  };
  for (const Case& c : cases) {
    LookAlike like = natIDLikeIn(4, c.text, nino, "es");
    ASSERT_TRUE(like.ok) << c.text;
    std::string_view text = c.text;
    std::string_view got = like.text;
    // The offset found in the original is used on the result too, which works only if a replaced
    // word keeps its length. In "Juan DNI 12345678Z" it is 4, the length of Juan.
    size_t at = text.find(c.keptHead);
    ASSERT_NE(at, std::string_view::npos);
    EXPECT_EQ(got.substr(at, std::strlen(c.keptHead)), c.keptHead) << got;
    if (c.scrambledWord) {
      EXPECT_NE(got.substr(0, at), text.substr(0, at)) << got;
      EXPECT_EQ(got.substr(0, at).size(), at) << got;
      // The replacement for Juan or Nino follows its pattern, a capital and then small letters.
      EXPECT_TRUE(std::isupper(static_cast<unsigned char>(got[0])));
      EXPECT_TRUE(std::islower(static_cast<unsigned char>(got[1])));
    }
    // A closing full stop is kept when there is one and not added when there is none.
    EXPECT_EQ(got.back() == '.', text.back() == '.');
  }
  // De as a label particle is never taken for a name.
  const NamePredicate all = [](std::string_view) { return true; };
  EXPECT_EQ(natLabelLike(4, "Nº De ", all), "Nº De ");
  EXPECT_EQ(natLabelLike(4, ": ", all), ": ");
}

TEST(NatID, DeclinesWhatIsNoIdentifier) {
  // 12345678 leaves 14 when divided by 23, which calls for the letter Z, so A is refused. The
  // others hold a colon or comma inside the number, another number before it, a digit after the
  // control letter, or no identifier.
  for (const char* text : {"", "hello", "12345678A", "12345678:Z", "1234,5678Z", "ref 7 12345678Z",
                           "Ticket 12 DNI 12345678Z", "12345678Z9", "ÑÑÑ"}) {
    EXPECT_FALSE(natIDLikeIn(1, text, kNoNames, "es").ok) << text;
  }
  // A label word in another script is scrambled within its own script.
  LookAlike greek = natIDLikeIn(9, "Αριθμός 12345678Z", kNoNames, "es");
  ASSERT_TRUE(greek.ok);
  // Decoded to code points first, since a Greek letter takes two bytes in UTF-8 and byte indices
  // would cut it.
  std::u32string label = Runes(greek.text.substr(0, greek.text.find(' ')));
  EXPECT_EQ(label.size(), 7u);
  EXPECT_NE(FromRunes(label), "Αριθμός");
  EXPECT_TRUE(label[0] >= U'Α' && label[0] <= U'Ω');
  // The accented ό lies outside the range α to ω, so its replacement has to be a plain letter.
  for (size_t i = 1; i < label.size(); ++i) EXPECT_TRUE(label[i] >= U'α' && label[i] <= U'ω');
}

TEST(NatRand, FixedSequenceForOneSeedAndKey) {
  natRand a(42, "12345678Z"), b(42, "12345678Z"), c(43, "12345678Z");
  // Lists of fifty draws are compared because single draws below ten would often agree by chance,
  // even for different seeds.
  std::vector<int> da, db, dc;
  for (int i = 0; i < 50; ++i) {
    da.push_back(a.draw(10));
    db.push_back(b.draw(10));
    dc.push_back(c.draw(10));
  }
  EXPECT_EQ(da, db);
  EXPECT_NE(da, dc);
  // The documented generator: SplitMix64 from (fnv1a64(key) with the top bit
  // cleared) XOR seed.
  uint64_t state = (fnv1a64("k") & ~(uint64_t{1} << 63)) ^ 7u;
  state += 0x9E3779B97F4A7C15ull;
  // The state is advanced before it is mixed, so the first output already contains the increment.
  // The sums and products wrap modulo 2^64, which is well defined for unsigned integers.
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  EXPECT_EQ(natRand(7, "k").next(), z ^ (z >> 31));
  std::vector<int> p = natRand(1, "p").perm(10);
  // Sorting must give 0 to 9, which shows that each index occurs exactly once.
  std::sort(p.begin(), p.end());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[static_cast<size_t>(i)], i);
}

}  // namespace
}  // namespace velisk::synthetic
