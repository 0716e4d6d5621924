#include "lite/recognizers/phone.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <re2/re2.h>

#include <gtest/gtest.h>

#include "lite/recognizers/dates.h"

namespace velisk::lite {
namespace {

// What nextPhoneCandidate finds, as an expression.
constexpr std::string_view kCandidate = R"(\+?\(?\d[\d \t().\-/]{5,}\d)";

// The candidates one after the other, from the end of the last one.
std::vector<std::pair<size_t, size_t>> Candidates(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t pos = 0;
  while (const auto c = nextPhoneCandidate(text, pos)) {
    out.emplace_back(c->start, c->end);
    pos = c->end;
  }
  return out;
}

std::vector<std::pair<size_t, size_t>> ExpressionCandidates(std::string_view text) {
  static const RE2 re(re2::StringPiece(kCandidate.data(), kCandidate.size()));
  std::vector<std::pair<size_t, size_t>> out;
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece m;
  for (size_t pos = 0;
       pos < text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, &m, 1);) {
    const size_t start = m.data() - text.data();
    out.emplace_back(start, start + m.size());
    pos = start + m.size();
  }
  return out;
}

TEST(PhoneCandidates, FindWhatTheExpressionFinds) {
  using V = std::vector<std::pair<size_t, size_t>>;
  const std::pair<std::string_view, V> cases[] = {
      {"+34 612 345 678.", {{0, 15}}},
      {"(+34) 612", {{1, 9}}},  // "+" after "(": the match starts at "+"
      {"+(91) 123 4567", {{0, 14}}},
      {"tel 12345 -- 9", {{4, 14}}},  // backs off to the last digit
      {"123456", {}},
      {"1234567", {{0, 7}}},
      {"12 34 5-", {{0, 7}}},  // five bytes between the first and last digit
      {"12 34-", {}},
      {"1.2.3.4.5.6.7/8+1234567", {{0, 15}, {15, 23}}},
      {"++1234567", {{1, 9}}},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(ExpressionCandidates(text), want) << text;
    EXPECT_EQ(Candidates(text), want) << text;
  }
  const std::string_view bytes = "0123456789  \t().-/+a\n,";
  std::mt19937 rng(5);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = std::uniform_int_distribution<int>(0, 40)(rng); n > 0; --n) {
      text += bytes[std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng)];
    }
    ASSERT_EQ(Candidates(text), ExpressionCandidates(text)) << text;
  }
}

TEST(PhoneLibraryInput, ScoresAsTheCandidateAsWritten) {
  const std::pair<std::string_view, std::string_view> layouts[] = {
      {"+34 612 345 678", "+34612345678"},       {"(212) 736-5000", "2127365000"},
      {"+44 (0)20 7946.0018", "+4402079460018"}, {"6646 / 07552-9", "6646075529"},
      {"612\t345 678", "612\t345 678"},  // the library refuses a tab: kept as written
      // Longer than the block the bytes are gathered in, a tab in it or not.
      {"+34 612 345 678 / 91 234 56 78 / 600 111 222", "+34612345678912345678600111222"},
      {"612 345 678 / 91 234 56 78 / 600\t111", "612 345 678 / 91 234 56 78 / 600\t111"},
  };
  for (const auto& [candidate, input] : layouts) EXPECT_EQ(phoneLibraryInput(candidate), input);

  // Candidates of every layout, led by trunk, international and country
  // prefixes, scored as written and as handed over, for every region list.
  const std::vector<std::vector<std::string>> regionLists = {
      localeRegions(std::vector<std::string>{}),
      localeRegions(std::vector<std::string>{"es", "es_MX", "pt_PT", "pt_BR"}),
      localeRegions(std::vector<std::string>{"fr", "it", "de", "sv", "en_ZA"}),
  };
  const std::string_view leads[] = {"", "", "", "0", "00", "011", "1", "34", "44", "0034", "0044"};
  const std::string_view layout = " ().-/\t";
  std::mt19937 rng(11);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (int round = 0; round < 1500; ++round) {
    std::string c = pick(4) == 0 ? "+" : "";
    if (pick(5) == 0) c += '(';
    c += leads[pick(std::size(leads))];
    c += static_cast<char>('0' + pick(10));
    for (size_t n = 6 + pick(10); n > 0; --n) {
      c += pick(3) == 0 ? layout[pick(pick(10) == 0 ? layout.size() : layout.size() - 1)]
                        : static_cast<char>('0' + pick(10));
    }
    c += static_cast<char>('0' + pick(10));
    const std::string input = phoneLibraryInput(c);
    for (const auto& regions : regionLists) {
      ASSERT_EQ(phoneLibraryScore(input, regions), phoneLibraryScore(c, regions))
          << c << " read as " << input;
    }
  }
}

TEST(PhoneLibraryScore, DigitsReadWithoutParseScoreAsParsed) {
  // Digits, plain or after a "+", are read from the metadata without the
  // library's parse; they score as the library's own steps score them, in
  // each region of the locale table, NL and DK. The leads open the regions' international,
  // trunk and country prefixes, a leading zero after a calling code, or a
  // prefix of one; a trunk digit leaves numbers of possible and impossible
  // lengths; an international prefix is followed by a calling code, and a
  // calling code by several zeros (or only zeros).
  std::vector<std::string> regions = localeRegions(std::vector<std::string>{
      "es", "fr", "it", "sv", "de", "en", "af", "es_MX", "pt_BR", "pt_PT"});
  ASSERT_EQ(regions.size(), 11u);
  regions.insert(regions.end(), {"NL", "DK"});
  const std::string_view leads[] = {
      "31",  "310", "45",  "450", "",     "",      "",     "",     "0",         "00",
      "01",  "06",  "011", "1",   "10",   "9",     "90",   "34",   "340",       "33",
      "330", "39",  "390", "46",  "460",  "49",    "490",  "44",   "440",       "27",
      "270", "52",  "520", "521", "55",   "550",   "559",  "351",  "3510",      "2",
      "3",   "35",  "4",   "5",   "7",    "8",     "03",   "04",   "044",       "045",
      "05",  "09",  "91",  "020", "0044", "01144", "0934", "3900", "390000000", "4500"};
  std::mt19937 rng(13);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (int round = 0; round < 1600; ++round) {
    const std::string plus = pick(2) == 0 ? "+" : "";
    std::string digits(leads[pick(std::size(leads))]);
    for (size_t n = 5 + pick(10); n > 0; --n) digits += static_cast<char>('0' + pick(10));
    const std::string input = plus + digits;
    for (const std::string& region : regions) {
      const std::vector<std::string> one = {region};
      ASSERT_EQ(phoneLibraryScore(input, one), phoneLibraryScorePlain(input, one))
          << input << " in " << region;
    }
  }
  // Every three-digit opening, so a prefix the library adds is met whatever
  // digit it opens with; after a "+" the region does not matter.
  for (int lead = 0; lead < 1000; ++lead) {
    std::string digits = std::to_string(1000 + lead).substr(1);
    for (size_t n = 4 + pick(9); n > 0; --n) digits += static_cast<char>('0' + pick(10));
    const std::vector<std::string> us = {"US"};
    ASSERT_EQ(phoneLibraryScore("+" + digits, us), phoneLibraryScorePlain("+" + digits, us))
        << digits;
    for (const std::string& region : regions) {
      const std::vector<std::string> one = {region};
      ASSERT_EQ(phoneLibraryScore(digits, one), phoneLibraryScorePlain(digits, one))
          << digits << " in " << region;
    }
  }
}

TEST(PhoneLibraryScore, RareReadingsScoreAsParsed) {
  // Readings that random digits seldom give, each with whether it reaches the
  // library's parse (digits never do), so that every case keeps to its path.
  struct Case {
    std::string_view input, region;
    bool parsed;
  };
  const Case cases[] = {
      // After an international prefix: "00", US "011", MX "00" and "09".
      {"0034612345678", "ES", false},
      {"00440207946000", "GB", false},
      {"01144207946000", "US", false},
      {"0034612345678", "MX", false},
      {"0934612345678", "MX", false},
      // "00" then 0 is no international prefix; "00" is none in US, and in BR
      // a carrier code follows it.
      {"000441234567", "GB", false},
      {"0044207946000", "US", false},
      {"0034612345678", "BR", false},
      // The region's own code, when the whole is too long for the region or
      // reads better without it.
      {"34612345678", "ES", false},
      {"12125550123", "US", false},
      {"346123456", "ES", false},
      {"11234567890", "US", false},
      {"15512345678", "MX", false},
      // A trunk digit dropped before a rest that is possible or too long, and
      // kept before one that is not; after the region's own code the library
      // has dropped it before that test.
      {"0123456789", "FR", false},
      {"0207946000012", "GB", false},
      {"012736461", "FR", false},
      {"+46053358595084", "SE", false},
      {"46053358595084", "SE", false},
      {"46032357910064", "SE", false},
      // A BR trunk and carrier code, which the transform rule replaces by the
      // number after them, or a trunk alone.
      {"01511987654321", "BR", false},
      {"901511987654321", "BR", false},
      {"0211987654321", "BR", false},
      {"011987654321", "BR", false},
      // After a "+" and no calling code, the digits read again without it.
      {"+0044207946000", "GB", false},
      {"+011442079460000", "US", false},
      // Only zeros, whose last digit is no leading zero.
      {"0000000", "IT", false},
      // A tab, and more digits than any reading of the metadata takes.
      {"612 345\t678", "ES", true},
      {"1234567890123456789012345", "ES", true},
  };
  for (const auto& [input, region, parsed] : cases) {
    const std::string in(input);
    const std::vector<std::string> one = {std::string(region)};
    const uint64_t before = phoneLibraryQuestions().parse;
    const double score = phoneLibraryScore(in, one);
    EXPECT_EQ(phoneLibraryQuestions().parse - before, parsed ? 1u : 0u) << in << " in " << region;
    EXPECT_EQ(score, phoneLibraryScorePlain(in, one)) << in << " in " << region;
  }
}

TEST(PhoneLibraryScore, NumbersOfEveryRegionScoreAsThePlainLibrary) {
  // Openings of valid numbers, with tails of every length around the valid
  // ones, so that most readings are possible and many valid: of each table
  // region, and of the regions sharing a calling code with one (NANPA
  // members, the Crown dependencies, the Vatican), which are valid numbers
  // but not of the code's first region.
  const std::string_view openings[] = {
      "1212736", "1650253",   "1268460", "1876512",   "1204234",   "1787234", "1340642",
      "1441295", "120",       "442079",  "447700900", "441624756", "447624",  "441534456",
      "447797",  "441481256", "447781",  "39066982",  "3906123",   "39347",   "3902",
      "34612",   "3491",      "34800",   "3319",      "336",       "3380",    "4930",
      "49151",   "49800",     "468",     "4670",      "2782",      "2711",    "27861",
      "5255",    "55119",     "5511312", "35121",     "35191",     "3120",    "316",
      "4532",    "4520",      "7495",    "8613"};
  std::vector<std::string> regions = localeRegions(std::vector<std::string>{
      "es", "fr", "it", "sv", "de", "en", "af", "es_MX", "pt_BR", "pt_PT"});
  regions.insert(regions.end(), {"NL", "DK"});
  std::mt19937 rng(17);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (std::string_view opening : openings) {
    for (size_t tail = 0; tail <= 10; ++tail) {
      for (int round = 0; round < 3; ++round) {
        std::string digits(opening);
        for (size_t n = tail; n > 0; --n) digits += static_cast<char>('0' + pick(10));
        const std::string international = "+" + digits;
        const std::vector<std::string> us = {"US"};
        ASSERT_EQ(phoneLibraryScore(international, us), phoneLibraryScorePlain(international, us))
            << international;
        // The digits after a calling code of any length, and after a trunk
        // zero, read nationally in each region.
        for (const std::string& national :
             {digits.substr(1), digits.substr(2), digits.substr(3), "0" + digits.substr(2)}) {
          for (const std::string& region : regions) {
            const std::vector<std::string> one = {region};
            ASSERT_EQ(phoneLibraryScore(national, one), phoneLibraryScorePlain(national, one))
                << national << " in " << region;
          }
        }
      }
    }
  }
}

TEST(PhoneLibraryScore, ExampleNumbersAndTheirNeighboursScoreAsThePlainLibrary) {
  // The example number of every type of every region, after a "+" (read for
  // its calling code whatever the region) and as dialled in its region, and
  // numbers a digit or two away from each (changed, left out or added), valid
  // and invalid, of possible lengths and not, score as the library scores
  // them: every region's prefixes, lengths and patterns are met.
  const std::vector<PhoneExample> examples = phoneLibraryExamples();
  ASSERT_GT(examples.size(), 1000u);
  const std::vector<std::string> us = {"US"};
  std::mt19937 rng(19);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const auto near = [&](std::string number) {
    const size_t first = number.starts_with('+') ? 1 : 0;
    for (size_t edits = 1 + pick(2); edits > 0 && number.size() > first + 1; --edits) {
      const size_t at = first + pick(number.size() - first);
      const char digit = static_cast<char>('0' + pick(10));
      switch (pick(4)) {
        case 0:
          number.erase(at, 1);
          break;
        case 1:
          number.insert(at, 1, digit);
          break;
        default:
          number[at] = digit;
      }
    }
    return number;
  };
  size_t valid = 0, asked = 0;
  for (const PhoneExample& e : examples) {
    const std::vector<std::string> own = {e.region};
    for (int round = 0; round < 12; ++round) {
      const std::string international = round == 0 ? e.international : near(e.international);
      const double score = phoneLibraryScorePlain(international, us);
      valid += score == 0.55;
      ++asked;
      ASSERT_EQ(phoneLibraryScore(international, us), score)
          << international << " near " << e.international;
      if (e.region == "001") continue;
      const std::string national = round == 0 ? e.national : near(e.national);
      ASSERT_EQ(phoneLibraryScore(national, own), phoneLibraryScorePlain(national, own))
          << national << " in " << e.region << " near " << e.national;
    }
  }
  // Enough of the numbers stay valid for both answers to be met often.
  EXPECT_GT(valid, asked / 5);
}

base::Time At(int y, unsigned m, unsigned d) {
  return base::Time(std::chrono::sys_days{std::chrono::year{y} / m / d} + std::chrono::hours(12));
}

TEST(PhoneRegions, FollowTheLocalesThenUSAndGB) {
  using V = std::vector<std::string>;
  const std::pair<V, V> cases[] = {
      {{}, {"US", "GB"}},
      {{"es"}, {"ES", "US", "GB"}},
      {{"en"}, {"US", "GB"}},
      {{"en_GB", "es", "ca"}, {"GB", "ES", "US"}},
      {{"es_MX", "pt_BR"}, {"MX", "BR", "US", "GB"}},
      {{"pt", "nl", "af", "en_ZA"}, {"ZA", "US", "GB"}},
      {{"pt_PT", "sv", "de", "fr", "it"}, {"PT", "SE", "DE", "FR", "IT", "US", "GB"}},
      // Only whole locales of the table count, whatever bytes they share.
      {{"e", "esp", "es_MX_x", "en_GBR", "english", std::string("\0es", 3), "ES", ""},
       {"US", "GB"}},
  };
  for (const auto& [locales, want] : cases) EXPECT_EQ(localeRegions(locales), want);
}

TEST(NumberOfYear, NumberSlashYearUpToNextYear) {
  base::FakeClock clock(At(2026, 6, 1));
  const std::pair<const char*, bool> cases[] = {
      {"123/2019", true},   {" 0/2020 ", true},  {"00/2020", true},   {"2027/2027", true},
      {"06/2020", false},   {"123/2028", false}, {"123/1899", false}, {"123 / 2019", false},
      {"a123/2019", false}, {"", false},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(NumberOfYear(value, clock), want) << value;
  clock.Set(At(2027, 1, 1));
  EXPECT_TRUE(NumberOfYear("123/2028", clock));
}

struct PhoneCase {
  std::string text;
  std::vector<std::string> locales;
  std::string want;  // the finding's text, empty for none
  double score = 0;
};

void ExpectPhones(const PhoneRecognizer& r, const std::vector<PhoneCase>& cases) {
  for (const auto& c : cases) {
    const auto got = r.Recognize(Scan(c.text, c.locales));
    if (c.want.empty()) {
      EXPECT_TRUE(got.empty()) << c.text << " gave " << (got.empty() ? "" : got[0].Text);
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.text;
    EXPECT_EQ(got[0].Text, c.want) << c.text;
    EXPECT_EQ(c.text.substr(got[0].Start, got[0].End - got[0].Start), c.want) << c.text;
    EXPECT_DOUBLE_EQ(got[0].Score, c.score) << c.text;
    EXPECT_EQ(got[0].Type, "PHONE");
    EXPECT_EQ(got[0].Source, "phone");
  }
}

TEST(PhoneRecognizer, FindsNumbersOfEveryRegionInTheirFormats) {
  PhoneRecognizer r;
  ExpectPhones(
      r, {
             {"Tel 600 123 456", {"es"}, "600 123 456", 0.55},
             {"llame al 91 234 56 78.", {"es"}, "91 234 56 78", 0.55},
             {"Tel +34 912 345 678", {}, "+34 912 345 678", 0.55},
             {"call (212) 736-5000 now", {"en"}, "(212) 736-5000", 0.55},
             {"call 212.736.5000", {"en_US"}, "212.736.5000", 0.55},
             {"ring 020 7946 0018", {"en_GB"}, "020 7946 0018", 0.55},
             {"ring +44 20 7946 0018", {}, "+44 20 7946 0018", 0.55},
             {"Tel. 030 12345678", {"de"}, "030 12345678", 0.55},
             {"Handy 0151 23456789", {"de"}, "0151 23456789", 0.55},
             {"+49 30 1234567", {}, "+49 30 1234567", 0.55},
             {"tél 01 23 45 67 89", {"fr"}, "01 23 45 67 89", 0.55},
             {"tél 06.12.34.56.78", {"fr"}, "06.12.34.56.78", 0.55},
             {"tel 06 1234 5678", {"it"}, "06 1234 5678", 0.55},
             {"cell 347-1234567", {"it"}, "347-1234567", 0.55},
             {"telemóvel 912 345 678", {"pt_PT"}, "912 345 678", 0.55},
             {"tel 21 234 5678", {"pt_PT"}, "21 234 5678", 0.55},
             {"celular (11) 91234-5678", {"pt_BR"}, "(11) 91234-5678", 0.55},
             {"+55 11 3123-4567", {}, "+55 11 3123-4567", 0.55},
             {"tel 55 1234 5678", {"es_MX"}, "55 1234 5678", 0.55},
             {"+52 55 1234 5678", {}, "+52 55 1234 5678", 0.55},
             {"tel 08-123 456 78", {"sv"}, "08-123 456 78", 0.55},
             {"mobil 070-123 45 67", {"sv"}, "070-123 45 67", 0.55},
             {"+46 70 123 45 67", {}, "+46 70 123 45 67", 0.55},
             {"+27 82 123 4567", {}, "+27 82 123 4567", 0.55},
             // The South-African national format is tried with ZA although no locale implies it.
             {"tel 011 123 4567", {}, "011 123 4567", 0.55},
             {"tel (021) 123 4567", {"de"}, "(021) 123 4567", 0.55},
             // Only possible in the regions tried.
             {"Tel 600 123 456", {}, "600 123 456", 0.4},
             {"07700 900123", {"en_GB"}, "07700 900123", 0.4},
         });
}

TEST(PhoneRecognizer, RejectsWhatIsNoPhone) {
  PhoneRecognizer r;
  ExpectPhones(r, {
                      {"call 612 345", {"es"}, ""},        // 6 digits
                      {"1234567890123456", {}, ""},        // 16 digits
                      {"pedido 0612345678A", {"es"}, ""},  // glued to a letter
                      {"Ref. X600123456", {"es"}, ""},     // glued to a letter before
                      {"Reglamento (UE) 2016/679", {"es"}, ""},
                      {"Directiva 2006/112", {"es"}, ""},
                      {"Real Decreto-ley 1234/2019", {"es"}, ""},
                      {"nacido el 12/03/1985", {"es"}, ""},
                      {"12.03.1985 (15:30)", {"es"}, ""},
                      {"2020-12-12 612 345 678", {"es"}, ""},  // dates of ten and six bytes
                      {"1/1/11 612 345 678", {"es"}, ""},
                      {"expediente 123/2019", {"es"}, ""},
                      {"expte 2019/123456/07", {"es"}, ""},
                      {"1.234.567 €", {"es"}, ""},
                      {"€ 1 234 567", {"es"}, ""},
                      {"R 1 234 567", {"en_ZA"}, ""},
                      {"total 1.234.567,89", {"es"}, ""},
                      {"1 234 567 euros", {"es"}, ""},
                      {"USD 212 736 5000", {"en"}, ""},
                      {"212 736 5000 dollars", {"en"}, ""},
                      {"ID 8001015009087", {"en_ZA"}, ""},
                      {"ID 800101 5009 087", {"en_ZA"}, ""},
                      {"ID 800101-5009-087", {"en_ZA"}, ""},
                      {"ordre 999 99 99 99 99", {"fr"}, ""},  // neither valid nor possible anywhere
                  });
}

TEST(PhoneRecognizer, AmountsAndLegalReferencesAnswerAsTheirExpressions) {
  // Cheap tests of the bytes around a candidate spare most searches; with
  // them, amountAround and legalReferenceBefore answer as the expressions
  // alone do, on random words, signs, blanks and digits around a number.
  const RE2 moneyAfter(
      R"((?i)^(?:,\d{1,2})?\s*(?:de\s+)?(?:€|\$|£|eur\b|euros?\b|usd\b|gbp\b|chf\b|sek\b|zar\b|)"
      R"(rand\b|kr\b|d[oó]lares\b|dollars?\b|pounds?\b|libras\b|reais\b|francs?\b|francos\b|)"
      R"(kronor\b|coronas\b))");
  const RE2 currencyBefore(R"((?i)(?:€|\$|£|\beur|\busd|\bgbp|\bchf|\bsek|\bzar)\s*$)");
  const RE2 randBefore(R"(\bR\s?$)");
  const RE2 dotThousands(R"(^\d{1,3}(?:\.\d{3})+$)");
  const RE2 decimalCommaAfter(R"(^,\d{2}(?:\D|$))");
  const RE2 legal(
      R"((?i)(?:\b(?:reglamento|regulation|r[eè]glement|regolamento|regulamento|verordnung|)"
      R"(directiva|directive|direttiva|diretiva|richtlinie|ley(?:\s+org[aá]nica)?|)"
      R"(lei(?:\s+org[aâ]nica)?|loi(?:\s+organique)?|legge|gesetz|decreto(?:[\s-]+(?:ley|lei|legge))?|)"
      R"(decree|d[eé]cret|ordonnance|art[ií]culos?|articles?|articolo|artigo|artikel|arts?\.)|)"
      R"(\((?:ue|ce|cee|eu|ec|eec)\))\s*(?:\((?:ue|ce|cee|eu|ec|eec)\)\s*)?)"
      R"((?:(?:n\.?\s?[º°o]|nr|n[úu]m|no)\.?\s*)?$)");
  const auto found = [](const RE2& re, std::string_view s) {
    return RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), re);
  };
  const std::string_view words[] = {
      "EUR", "eur", "euros", "$", "€", "£", "USD", "zar", "R", "r", "rand", "kr", "dólares",
      "Dollar", "pounds", "francs", "Kronor", "coronas", "chf", "SEK", "gbp", "de", "DE", "ley",
      "Ley Orgánica", "Loi", "art.", "Arts.", "artículos", "Articles", "gesetz", "decreto-ley",
      "Décret", "(UE)", "(ue) (CE)", "nº", "n.º", "nr", "núm", "No.", "n°", "tel", "call", "ref",
      "ſ", "K", "dos", "x", ":", ",", ",5", ",50", ".", " ", "\t", "\n", "  ", "1.234", "12",
      "Ley núm. ", "art. n.º ", "Decreto nr. ", "Loi no. ", "Tel. ", "arts. ",
      // every currency word, in some of its spellings
      "euro", "Franc", "francos", "reais", "LIBRAS", "dolares", "dollars", "pound", "ZAR", "Chf",
      "de ", "dé", "eurx", "us", "kronorx",
      // characters past ASCII that do, may or do not stand for letters of them
      "\u212A", "\u212Ar", "\u212Aronor", "se\u212A", "SE\u212A", "\u017Fek", "u\u017Fd",
      "eur\u017F", "dÓlares", "dólareſ", "İ", "ı", "ö", "é", "—", "“", "€uro", "£x",
      // every legal word, in some of its spellings, and number signs
      "reglamento", "Regulation", "règlement", "REGOLAMENTO", "regulamento", "Verordnung",
      "directiva", "Directive", "direttiva", "diretiva", "richtlinie", "lei", "Loi organique",
      "ley organica", "legge", "decree", "ordonnance", "articulo", "artigo", "Artikel",
      "decreto legge", "Decreto - Lei", "(EEC)", "(eu)", "n. o", "N o", "N.O", "nr.", "num", "o",
      // look-alikes, glued words, other blanks and folding letters past ASCII
      "xley", "_", "9", "\v", "\f", "\r\n", "(ue)(CE)", "(ce", "ue)", "n.\tº", "n\n°", "nUm",
      "decreto-\nley", "Decreto--legge", "ley\tOrgánica", "art", "arts", "reglamentos", "articleſ",
      "arti\u212Ael", "ordonnanCE", "Gesetz:"};
  std::mt19937 rng(41);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const auto some = [&](size_t most) {
    std::string out;
    for (size_t n = pick(most + 1); n > 0; --n) out += words[pick(std::size(words))];
    return out;
  };
  const std::string_view numbers[] = {"612 345 678", "1.234.567",   "12.345",  "600123456",
                                      "1.2345678",   "12.345.6789", "1234.567"};
  size_t amounts = 0, legals = 0;
  for (int round = 0; round < 30000; ++round) {
    const std::string before = some(4), number(numbers[pick(std::size(numbers))]);
    const std::string text = before + number + some(4);
    const size_t start = before.size(), end = start + number.size();
    const std::string_view t(text);
    const std::string_view after = t.substr(end, 24);
    const size_t from = start >= 8 ? start - 8 : 0;
    const std::string_view near = t.substr(from, start - from);
    const bool amount =
        found(moneyAfter, after) || found(currencyBefore, near) || found(randBefore, near) ||
        (after.starts_with(',') && found(dotThousands, t.substr(start, end - start)) &&
         found(decimalCommaAfter, after));
    amounts += amount;
    ASSERT_EQ(amountAround(text, start, end), amount) << text;
    const size_t legalFrom = start >= 48 ? start - 48 : 0;
    const std::string_view legalBefore = t.substr(legalFrom, start - legalFrom);
    const bool reference = found(legal, legalBefore);
    legals += reference;
    ASSERT_EQ(legalReferenceBefore(legalBefore), reference) << text;
  }
  EXPECT_GT(amounts, 4000u);
  EXPECT_GT(legals, 2000u);
}

TEST(PhoneRecognizer, NotAPhoneAnswersAsItsRulesAlone) {
  // The walk over the fields asks IsDate only where a date may stand; with
  // it, notAPhone answers as its rules do asked of every field, on random
  // digits, separators, blanks, brackets, letters and bytes past ASCII.
  base::FakeClock clock(At(2026, 6, 1));
  const RE2 yearNumberNumber(R"(^(?:18|19|20)\d{2} ?/ ?\d{6} ?/ ?\d{2}$)");
  const std::string_view pieces[] = {"12",
                                     "3",
                                     "1985",
                                     "123456",
                                     "5009087",
                                     "/",
                                     ".",
                                     "-",
                                     " ",
                                     "\t",
                                     "(",
                                     ")",
                                     "+",
                                     "Mar",
                                     "é",
                                     "x",
                                     "12/03/1985",
                                     "1/1/11",
                                     "2020-12-12",
                                     "12.03.1985 ",
                                     "123/2019",
                                     "/2020",
                                     "07",
                                     ",50",
                                     "2019/123456/07",
                                     "800101 5009 087",
                                     "1.234.567",
                                     " €"};
  std::mt19937 rng(43);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  size_t refused = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string candidate;
    for (size_t n = 1 + pick(4); n > 0; --n) candidate += pieces[pick(std::size(pieces))];
    const std::string text = "x " + candidate + " y";
    bool want = false;
    for (size_t i = 0; i < candidate.size() && !want;) {
      const size_t stop = std::min(candidate.find_first_of(" \t()", i), candidate.size());
      want = stop > i && IsDate(std::string_view(candidate).substr(i, stop - i), clock);
      i = stop + 1;
    }
    want = want ||
           (candidate.find('/') != std::string::npos &&
            (NumberOfYear(candidate, clock) || RE2::FullMatch(candidate, yearNumberNumber))) ||
           zaIDShaped(candidate) || amountAround(text, 2, 2 + candidate.size());
    refused += want;
    ASSERT_EQ(notAPhone(text, 2, 2 + candidate.size(), clock), want) << candidate;
  }
  EXPECT_GT(refused, 1500u);
  EXPECT_LT(refused, 16000u);
}

TEST(PhoneRecognizer, ZAIdentityShapeNeedsTheCheck) {
  EXPECT_TRUE(zaIDShaped("8001015009087"));
  EXPECT_TRUE(zaIDShaped("800101 5009-087"));
  EXPECT_FALSE(zaIDShaped("8001015009088"));    // check digit
  EXPECT_FALSE(zaIDShaped("800101.5009.087"));  // dots are no ID separators
  EXPECT_FALSE(zaIDShaped("800101500908"));
  EXPECT_FALSE(zaIDShaped("80010150090870"));  // a digit too many
}

TEST(PhoneRecognizer, FindingsCarryThePhoneContextWords) {
  PhoneRecognizer r;
  const std::vector<std::string> es = {"es"};
  const auto got = r.Recognize(Scan("Tel 600 123 456", es));
  ASSERT_EQ(got.size(), 1u);
  ASSERT_NE(got[0].triggers, nullptr);
  EXPECT_EQ(got[0].triggers->size(), 18u);
  EXPECT_EQ(got[0].triggers->front(), "phone");
  EXPECT_TRUE(got[0].Locale.empty());
  EXPECT_TRUE(got[0].Roles.empty());
}

TEST(PhoneRecognizer, AskTheLibraryOnlyForSurvivors) {
  PhoneRecognizer r;
  const auto before = phoneLibraryQuestions();
  const std::vector<std::string> es = {"es"}, three = {"es", "fr", "de"};
  r.Recognize(Scan("12/03/1985 and 1.234.567 € and Directiva 2006/112 and 123/2019", es));
  const auto mid = phoneLibraryQuestions();
  EXPECT_EQ(mid.parse, before.parse);
  EXPECT_EQ(mid.possible, before.possible);
  // International and invalid: read for one region only.
  r.Recognize(Scan("+34 100 123 456", three));
  const auto after = phoneLibraryQuestions();
  EXPECT_EQ(after.possible - mid.possible, 1u);
  EXPECT_EQ(after.valid - mid.valid, 1u);
  // A number of no possible length is read, but never tested for validity.
  r.Recognize(Scan("ordre 999 99 99 99 99", std::vector<std::string>{"fr"}));
  const auto last = phoneLibraryQuestions();
  EXPECT_GT(last.possible, after.possible);
  EXPECT_EQ(last.valid, after.valid);
}

}  // namespace
}  // namespace velisk::lite
