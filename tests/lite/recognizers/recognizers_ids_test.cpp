// The identifier, plate and bank-code rows of the registry on short texts:
// which pattern finds what, with which score, and which gates keep a
// recognizer from running.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/context.h"
#include "lite/engine.h"
#include "lite/recognizers/recognizers.h"
#include "lite/recognizers/registry.h"
#include "lite/validators/validators_extra.h"

namespace velisk::lite {
namespace {

// The registry is built on the first call and then shared by the tests of the program. The
// reference stays valid until exit, which lets RCSTownAsTheBoundedExpression keep a raw pointer to
// one of its recognizers.
const std::vector<RecognizerPtr>& Registry() {
  static const std::vector<RecognizerPtr> registry = defaultRecognizers();
  return registry;
}

// Runs the whole registry, not one recognizer, so locale and context gates decide as they do for
// mixed text. Each call builds its own Scan, so one case leaves nothing behind for the next.
std::vector<Finding> Find(const std::string& text, const std::vector<std::string>& locales) {
  Scan scan(text, locales);
  return runRecognizers(base::Background(), Registry(), scan);
}

// One expectation about one pattern. An empty text matches a finding of that source with whatever
// bytes, so an absent row with empty text claims that the pattern found nothing at all in the
// case.
struct Want {
  std::string source;  // "regex:" + pattern name
  std::string text;    // the finding's bytes
  double score;        // < 0: the finding must be absent
};

// One text scanned once under its locales. Findings that no want mentions are ignored, so a row
// doesn't prove that other patterns stay silent; that needs a want with kAbsent.
struct Case {
  std::vector<std::string> locales;
  std::string text;
  std::vector<Want> wants;
};

// DetectCases compares with this exact value, so an absent row must use the constant. Another
// negative number would be taken as a score to be found.
constexpr double kAbsent = -1;

// Returns void because the ASSERT_NE inside leaves the function with a plain return. A missing
// finding therefore ends the whole table at that row, while a wrong score or offset is reported
// and the loop goes on.
void DetectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::vector<Finding> found = Find(c.text, c.locales);
    for (const Want& w : c.wants) {
      const Finding* hit = nullptr;
      // There is no break, so when several findings fit, the last one is compared. Give the text
      // in the want if a pattern can hit more than once with different bytes.
      for (const Finding& f : found)
        if (f.Source == w.source && (w.text.empty() || f.Text == w.text)) hit = &f;
      if (w.score == kAbsent) {
        // The streamed message is evaluated only when the expectation fails, and then hit is not
        // null, so reading hit->Text here never follows a null pointer.
        EXPECT_EQ(hit, nullptr) << c.text << ": unexpected " << w.source << " " << hit->Text;
        continue;
      }
      ASSERT_NE(hit, nullptr) << c.text << ": no " << w.source << " over \"" << w.text << "\"";
      EXPECT_DOUBLE_EQ(hit->Score, w.score) << c.text << ": " << w.source;
      // Start and End are byte offsets into the original text with End exclusive. Accented letters
      // before a finding count as two bytes each: in the row with the accented Spanish word for a
      // plate, the number starts one byte later than its character position.
      EXPECT_EQ(c.text.substr(static_cast<size_t>(hit->Start),
                              static_cast<size_t>(hit->End - hit->Start)),
                hit->Text);
    }
  }
}

// The four families fill registry positions 14 to 93 completely, in order.
TEST(IdRecognizers, FamiliesFillTheirRegistryPositions) {
  // These views may point into the recognizers, so families is declared in the same scope and
  // keeps them until the comparison is done.
  std::vector<std::string_view> names;
  std::vector<std::vector<RecognizerPtr>> families;
  families.push_back(idRecognizers());
  families.push_back(extraIDRecognizers());
  families.push_back(plateRecognizers());
  families.push_back(bankRecognizers());
  for (const auto& family : families)
    for (const RecognizerPtr& r : family) names.push_back(r->Name());
  // The sum is 80, the number of positions from 14 to 93. It is asserted first because the loop
  // indexes registryOrder by names.size(); the last index is 13 + 79 = 92, which is position 93
  // counted from one.
  ASSERT_EQ(names.size(), 24u + 41u + 9u + 6u);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], registryOrder[13 + i]) << i;
}

// Rows come in pairs that differ in one respect, to pin down what decides. For the DNI, 12345678
// leaves 14 on division by 23, which is Z in the letter table: Z scores 1.0, A is dropped, and the
// valid text under "de" gives nothing. The dotted SSN and the passport show the context gate,
// where the same number disappears once the word before it is gone.
TEST(IdRecognizers, NationalIdentifiers) {
  DetectCases({
      {{"es"}, "DNI 12345678Z", {{"regex:es_dni", "12345678Z", 1.0}}},
      {{"es"}, "DNI 12345678A", {{"regex:es_dni", "", kAbsent}}},
      {{"de"}, "DNI 12345678Z", {{"regex:es_dni", "", kAbsent}}},
      {{"es"}, "nie x1234567l", {{"regex:es_nie", "x1234567l", 1.0}}},
      {{"es"}, "CIF B12345674", {{"regex:es_cif", "B12345674", 1.0}}},
      {{"es"}, "CIF K1234567A", {{"regex:es_cif", "", kAbsent}}},
      {{"pt_PT"}, "NIF 501964843", {{"regex:pt_nif", "501964843", 1.0}}},
      {{"pt_PT"}, "NIF 401964843", {{"regex:pt_nif", "", kAbsent}}},
      {{"pt_BR"}, "CPF 11144477735", {{"regex:br_cpf_bare", "11144477735", 1.0}}},
      {{"pt_BR"}, "CPF 111.444.777-35", {{"regex:br_cpf", "111.444.777-35", 1.0}}},
      {{"pt_BR"}, "CNPJ 12.ABC.345/01DE-35", {{"regex:br_cnpj", "12.ABC.345/01DE-35", 1.0}}},
      {{"fr"}, "NIR 2 84 07 75 110 135 39", {{"regex:fr_nir", "2 84 07 75 110 135 39", 1.0}}},
      {{"it"}, "CF RSSMRA85T10A562S", {{"regex:it_cf", "RSSMRA85T10A562S", 1.0}}},
      {{"it"}, "P.IVA 07643520567", {{"regex:it_piva", "07643520567", 1.0}}},
      {{"en"}, "NHS 943 476 5919", {{"regex:uk_nhs", "943 476 5919", 1.0}}},
      {{"en"}, "SSN 123-45-6780", {{"regex:us_ssn", "123-45-6780", 1.0}}},
      {{"en"}, "SSN 078-05-1120", {{"regex:us_ssn", "", kAbsent}}},
      {{"en"}, "ssn 123.45.6780", {{"regex:us_ssn_dots", "123.45.6780", 0.05}}},
      {{"en"}, "no words 123.45.6780", {{"regex:us_ssn_dots", "", kAbsent}}},
      {{"en"}, "ITIN 912-93-1234", {{"regex:us_itin", "", kAbsent}}},
      {{"en"}, "ITIN 912-94-1234", {{"regex:us_itin", "912-94-1234", 0.4}}},
      {{"es_MX"}, "CURP HEGG560427MVZRRL04", {{"regex:mx_curp", "HEGG560427MVZRRL04", 1.0}}},
      {{"de"}, "Reisepass C01X00T47", {{"regex:passport", "", kAbsent}}},
      {{"fr"}, "passeport AB1234567", {{"regex:passport", "AB1234567", 0.05}}},
      {{"fr"}, "AB1234567", {{"regex:passport", "", kAbsent}}},
  });
}

TEST(IdRecognizers, CompanyIdentifiersCarryTheCompanyRole) {
  // Both locales go into one scan, so the French VAT number and the German register entry are
  // found together. The VAT key holds: 303265045 leaves 74 on division by 97, and (12 + 3 * 74)
  // mod 97 is 40.
  std::vector<Finding> found = Find("TVA FR40303265045 et HRB 12345", {"fr", "de"});
  int company = 0;
  for (const Finding& f : found) {
    if (f.Source == "regex:eu_vat" || f.Source == "regex:de_hr") {
      EXPECT_EQ(f.Roles.at("company_id"), "1") << f.Source;
      ++company;
    }
  }
  // Without this count the test would pass on an empty result, since the role is checked only
  // inside the loop.
  EXPECT_EQ(company, 2);
}

// Check digits decide many of these pairs. For NSS 28/1234567/42, 281234567 leaves 42 on division
// by 97, so an ending of 40 is refused. For the SPI, 3012345678 leaves 167 on division by 511,
// while 4012345678 leaves 250. The RCS and SIRET rows want two sources over the same or nested
// bytes, so runRecognizers must keep overlapping findings of different recognizers.
TEST(IdRecognizers, FurtherIdentifiersSouth) {
  DetectCases({
      {{"es"}, "DNI 12.345.678-Z", {{"regex:es_dni_dotted", "12.345.678-Z", 1.0}}},
      {{"es"}, "DNI 12.345.678-A", {{"regex:es_dni_dotted", "", kAbsent}}},
      {{"es_MX"}, "DNI 12.345.678-Z", {{"regex:es_dni_dotted", "", kAbsent}}},
      {{"es"}, "NIE X-1234567-L", {{"regex:es_nie_sep", "X-1234567-L", 1.0}}},
      {{"es"}, "NIE X1234567L", {{"regex:es_nie_sep", "", kAbsent}}},
      {{"es"}, "NSS 28-12345678-40", {{"regex:es_nss_hyphen", "28-12345678-40", 1.0}}},
      {{"es"}, "NSS 28/1234567/42", {{"regex:es_nss_11", "28/1234567/42", 1.0}}},
      {{"es"}, "NSS 28/1234567/40", {{"regex:es_nss_11", "", kAbsent}}},
      {{"es"}, "CUPS ES0021000000000001RK", {{"regex:es_cups", "ES0021000000000001RK", 1.0}}},
      {{"es"},
       "CUPS ES 0021 0000 0000 0001 RK 0F",
       {{"regex:es_cups", "ES 0021 0000 0000 0001 RK 0F", 1.0}}},
      {{"es"}, "CUPS ES0021000000000001RL", {{"regex:es_cups", "", kAbsent}}},
      {{"es"}, "ref 9872023VH5797S0001WX", {{"regex:es_catastro", "9872023VH5797S0001WX", 1.0}}},
      {{"es"}, "ref 9872023VH5797S", {{"regex:es_catastro_parcel", "9872023VH5797S", 0.05}}},
      {{"es_MX"}, "NSS: 12345678903", {{"regex:mx_nss", "12345678903", 0.05}}},
      {{"es_MX"}, "numero 12345678903", {{"regex:mx_nss", "", kAbsent}}},
      {{"es_MX"}, "GOMZMR80010109H400", {{"regex:mx_clave_elector", "GOMZMR80010109H400", 1.0}}},
      {{"es_MX"}, "GOMZMR80010133H400", {{"regex:mx_clave_elector", "", kAbsent}}},
      {{"pt_PT"}, "contribuinte 501 964 843", {{"regex:pt_nif_spaced", "501 964 843", 0.3}}},
      {{"pt_PT"}, "contribuinte 501 964 844", {{"regex:pt_nif_spaced", "", kAbsent}}},
      {{"pt_BR"}, "CRM/SP 123.456", {{"regex:br_professional", "CRM/SP 123.456", 0.6}}},
      {{"pt_BR"}, "suspenso 700000000000005", {{"regex:br_cns", "700000000000005", 0.05}}},
      {{"fr"},
       "RCS Paris B 732 829 320",
       {{"regex:fr_rcs", "732 829 320", 1.0}, {"regex:fr_siren", "732 829 320", 0.05}}},
      {{"fr"}, "SIREN 732 829 320", {{"regex:fr_siren", "732 829 320", 0.05}}},
      {{"fr"},
       "SIRET 732 829 320 00017",
       {{"regex:fr_siret", "732 829 320 00017", 0.05}, {"regex:fr_siren", "732 829 320", 0.05}}},
      {{"fr"}, "SPI 30 12 345 678 167", {{"regex:fr_spi", "30 12 345 678 167", 1.0}}},
      {{"fr"}, "SPI 40 12 345 678 167", {{"regex:fr_spi", "", kAbsent}}},
      {{"it"}, "POD IT001E12345678", {{"regex:it_pod", "IT001E12345678", 0.6}}},
      {{"it"},
       "tessera 80380 00000 00000 00001",
       {{"regex:it_ts", "80380 00000 00000 00001", 0.5}}},
  });
}

// fr_rcs reads its town with a cheap expression and checks the town's
// length and class by hand: on random texts it must find what the bounded
// expression finds.
TEST(IdRecognizers, RCSTownAsTheBoundedExpression) {
  // The reference with the bound written into the expression: a capital A to Z, then 1 to 30 code
  // points of letters, apostrophes, hyphens or spaces, taken lazily. In "RCS Paris B 732 829 320"
  // the town is "Paris", "B " is the optional section and the finding is the number. Name, score
  // and validator must stay equal to those of the registry row, because Source and Score are
  // compared below.
  const PatternRecognizer plain(
      PatternDef{.RName = "fr_rcs",
                 .Type = "ID",
                 .Locale = {"fr"},
                 .Patterns = {{"fr_rcs",
                               R"(\bR\.?C\.?S\.?\s+[A-Z][\p{L}'\- ]{1,30}?\s+(?:[AB]\s+)?)"
                               R"((\d{3}\s?\d{3}\s?\d{3})\b)",
                               0.5, 1}},
                 .Validate = validateSIRENLabelled,
                 .Needs = {"RCS", "R.C.S"},
                 .roles = {{"company_id", "1"}}});
  // Borrowed from the static registry, so it needs no release. The assertion after the loop stops
  // the test if the row is renamed, before the pointer is used.
  const Recognizer* fast = nullptr;
  for (const RecognizerPtr& r : Registry())
    if (r->Name() == "fr_rcs") fast = r.get();
  ASSERT_NE(fast, nullptr);
  // Towns of 1 to ~40 code points, letters or not, with or without accents,
  // so that the bound and the class both decide; labels inside towns, so
  // that a refused match holds the start of the next one.
  const std::vector<std::string> labels = {"RCS ", "R.C.S. ", "RC.S\t", "R.C.S\n", "RCS"};
  // The accented capital and the lower-case x fall outside A to Z, so a town starting with them
  // must be refused although both are letters.
  const std::vector<std::string> initials = {"P", "S", "\xc3\x89", "x", "L"};
  // Accented letters and the sharp s belong to the class; the euro sign, the no-break space and
  // the digit do not. The two-byte letters also make a limit counted in bytes differ from one
  // counted in code points.
  const std::vector<std::string> town = {"aris",
                                         "aint-\xc3\x89tienne",
                                         " l'Ain",
                                         "aaaaaaaa",
                                         "\xc3\xa9\xc3\xa8",
                                         "\xe2\x82\xac",
                                         "\xc2\xa0",
                                         "\xc3\x9f",
                                         " ",
                                         "-",
                                         "'",
                                         "7",
                                         "B",
                                         "RCS Lyon"};
  // The empty gap glues the number to the town, so a match then needs whitespace from the town's
  // own last piece.
  const std::vector<std::string> gaps = {" ", "  ", "\n", " B ", " A\n", "\t", ""};
  // 732829320 has a Luhn sum of 40 and passes, 732829321 gives 41 and fails, and "12 345" is too
  // short for the expression. The newline inside the last number is allowed by the optional
  // whitespace between groups.
  const std::vector<std::string> numbers = {"732 829 320", "732829320", "000 000 000",
                                            "732 829 321", "12 345",    "732\n829 320"};
  // The fixed seed makes a build produce the same texts on each run, so a failure can be repeated;
  // the failing text is printed with it.
  std::mt19937 rng(7);
  size_t found = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    // One to three entries share a text, so a refused match can overlap the label of the next
    // entry and the search must resume at the right place.
    for (int part = 0, parts = 1 + static_cast<int>(rng() % 3); part < parts; ++part) {
      text += labels[rng() % labels.size()] + initials[rng() % initials.size()];
      for (size_t k = 0, n = rng() % 14; k < n; ++k) text += town[rng() % town.size()];
      text += gaps[rng() % gaps.size()] + numbers[rng() % numbers.size()] + " ";
    }
    // Both recognizers are called directly, without a Scan or locales, so the comparison covers
    // just their own matching and validation.
    const std::vector<Finding> want = recognizeText(plain, text);
    const std::vector<Finding> got = recognizeText(*fast, text);
    found += want.size();
    // Fatal on purpose: the loop below indexes want by the size of got.
    ASSERT_EQ(got.size(), want.size()) << text;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].Start, want[k].Start) << text;
      EXPECT_EQ(got[k].End, want[k].End) << text;
      EXPECT_EQ(got[k].Score, want[k].Score) << text;
      EXPECT_EQ(got[k].Source, want[k].Source) << text;
    }
  }
  // Two recognizers that find nothing would agree on every text. This floor proves that the random
  // texts yield enough real matches for the comparison to mean something.
  EXPECT_GT(found, 500u);
}

TEST(IdRecognizers, FurtherIdentifiersNorth) {
  // A passport's second machine-readable line, 44 characters long. The final 0 is the check digit
  // over the line's other fields, so the row that swaps it for 1 must find nothing.
  const std::string td3 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
  std::string name_line = "P<UTOERIKSSON<<ANNA<MARIA";
  // The 25 characters are padded with 19 fillers to the 44 that a line of this format has.
  name_line.resize(44, '<');
  // A failed check does not always remove a finding. The VIN with X in ninth place scores 1.0, and
  // with 1 there it is still reported at 0.1, while a run of 17 digits is dropped. Spacing matters
  // too: the same South African number scores 1.0 when grouped and 0.3 when glued.
  DetectCases({
      {{"de"}, "Rentenversicherung 65 170839 J 003", {{"regex:de_rvnr", "65 170839 J 003", 0.3}}},
      {{"de"}, "Rentenversicherung 65 170839 J 004", {{"regex:de_rvnr", "", kAbsent}}},
      {{"de"}, "Nummer 65 170839 J 003", {{"regex:de_rvnr", "", kAbsent}}},
      {{"de"}, "Krankenkasse A123456780", {{"regex:de_kvnr", "A123456780", 0.1}}},
      {{"de"}, "Finanzamt 181/815/08155", {{"regex:de_stnr", "181/815/08155", 0.05}}},
      {{"de"}, "HRB 12345", {{"regex:de_hr", "HRB 12345", 0.5}}},
      {{"en"}, "DE98ZZZ09999999999", {{"regex:sepa_ci", "DE98ZZZ09999999999", 1.0}}},
      {{"en"}, "DE98ZZZ09999999998", {{"regex:sepa_ci", "", kAbsent}}},
      {{"sv"}, "19811218-9876", {{"regex:se_pnr12", "19811218-9876", 1.0}}},
      {{"sv"}, "811218 9876", {{"regex:se_pnr10", "811218 9876", 0.05}}},
      {{"sv"}, "811218-9876", {{"regex:se_pnr10", "", kAbsent}}},
      {{"sv"}, "orgnr 556036-0793", {{"regex:se_orgnr", "556036-0793", 0.05}}},
      {{"en"}, "UTR 11234 56789", {{"regex:uk_utr", "11234 56789", 0.05}}},
      {{"en"}, "EIN 12-3456789", {{"regex:us_ein", "12-3456789", 0.05}}},
      {{"en"}, "continue 12-3456789", {{"regex:us_ein", "12-3456789", 0.05}}},
      {{"en"}, "EIN 00-1234567", {{"regex:us_ein", "", kAbsent}}},
      {{"en"}, "MBI 1EG4-TE5-MK73", {{"regex:us_mbi", "1EG4-TE5-MK73", 0.5}}},
      {{"en"}, "licence MORGA753116SM9IJ", {{"regex:uk_dl", "MORGA753116SM9IJ", 0.6}}},
      {{"en"}, "NPI 1234567893", {{"regex:us_npi", "1234567893", 0.05}}},
      {{"en_ZA"}, "800101 5009 087", {{"regex:za_id_spaced", "800101 5009 087", 1.0}}},
      {{"en_ZA"}, "8001015009087", {{"regex:za_id", "8001015009087", 0.3}}},
      {{"en_ZA"}, "8001015009088", {{"regex:za_id", "", kAbsent}}},
      {{"en_ZA"}, "SARS 0123456782", {{"regex:za_tax_ref", "0123456782", 0.3}}},
      {{"en_ZA"}, "VAT 4123456784", {{"regex:za_vat", "4123456784", 0.3}}},
      {{"en_ZA"}, "2001/123456/07", {{"regex:za_company_reg", "2001/123456/07", 0.5}}},
      {{"en_ZA"}, "2001/123456/05", {{"regex:za_company_reg", "", kAbsent}}},
      {{"en_ZA"}, "B2001123456", {{"regex:za_company_reg_short", "B2001123456", 0.1}}},
      {{"de"}, "1M8GDM9AXKP042788", {{"regex:vin", "1M8GDM9AXKP042788", 1.0}}},
      {{"de"}, "1M8GDM9A1KP042788", {{"regex:vin", "1M8GDM9A1KP042788", 0.1}}},
      {{"de"}, "12345678901234567", {{"regex:vin", "", kAbsent}}},
      {{"sv"}, "IMEI 49-015420-323751-8", {{"regex:imei", "49-015420-323751-8", 0.05}}},
      {{"fr"}, td3, {{"regex:mrz_td3_line2", td3, 1.0}}},
      {{"fr"}, td3.substr(0, 43) + "1", {{"regex:mrz_td3_line2", "", kAbsent}}},
      {{"fr"}, name_line, {{"regex:mrz_name_line", "", 0.7}}},
  });
}

TEST(PlateRecognizers, NineCountries) {
  // The first literal is split because a hex escape swallows every hex digit after it, and the c
  // that follows would be read as part of \xAD. "1234 ABC" fails on its vowel; "2000 KWH" has only
  // consonants, yet is refused as well, so amounts of energy are not taken for plates. "IO-123-CD"
  // holds letters the French series leaves out.
  DetectCases({
      {{"es"},
       "matr\xC3\xAD"
       "cula 1234 BCD",
       {{"regex:es_plate", "1234 BCD", 0.3}}},
      {{"es"}, "el 1234 BCD", {{"regex:es_plate", "", kAbsent}}},
      {{"es"}, "coche 1234 ABC", {{"regex:es_plate", "", kAbsent}}},
      {{"es"}, "coche 2000 KWH", {{"regex:es_plate", "", kAbsent}}},
      {{"es"}, "coche M-1234-AB", {{"regex:es_plate_old", "M-1234-AB", 0.1}}},
      {{"fr"}, "AB-123-CD", {{"regex:fr_plate_siv", "AB-123-CD", 0.4}}},
      {{"fr"}, "AB123CD", {{"regex:fr_plate_siv_glued", "AB123CD", 0.1}}},
      {{"fr"}, "IO-123-CD", {{"regex:fr_plate_siv", "", kAbsent}}},
      {{"it"}, "targa AB 123 CD", {{"regex:it_plate", "AB 123 CD", 0.4}}},
      {{"pt_PT"}, "AB 12 CD", {{"regex:pt_plate_weak", "AB 12 CD", 0.1}}},
      {{"pt_PT"}, "AB-12-CD", {{"regex:pt_plate", "AB-12-CD", 0.4}}},
      {{"pt_BR"}, "placa ABC1D23", {{"regex:br_plate_mercosul", "ABC1D23", 0.4}}},
      {{"pt_PT"}, "placa ABC1D23", {{"regex:br_plate_mercosul", "", kAbsent}}},
      {{"en"}, "AB51 ABC", {{"regex:uk_plate", "AB51 ABC", 0.4}}},
      {{"en"}, "AB01 ABC", {{"regex:uk_plate", "", kAbsent}}},
      {{"de"}, "M-AB 1234", {{"regex:de_plate_hyphen", "M-AB 1234", 0.4}}},
      {{"de"}, "M-AB-1234E", {{"regex:de_plate_hyphen", "M-AB-1234E", 0.4}}},
      {{"de"}, "QQ-AB 123", {{"regex:de_plate_hyphen", "", kAbsent}}},
      {{"de"}, "nach DIN EN 1234", {{"regex:de_plate_space", "", kAbsent}}},
      {{"sv"}, "bilen ABC 123", {{"regex:se_plate", "ABC 123", 0.1}}},
      {{"sv"}, "ABC 123", {{"regex:se_plate", "", kAbsent}}},
      {{"sv"}, "bilen SEK 12A", {{"regex:se_plate", "", kAbsent}}},
      {{"en_ZA"}, "CA 123-456", {{"regex:za_plate_town", "CA 123-456", 0.4}}},
      {{"en_ZA"}, "CA 123456", {{"regex:za_plate_weak", "CA 123456", 0.1}}},
  });
  std::vector<Finding> found = Find("AB-123-CD", {"fr"});
  // Guards front(), which is undefined on an empty vector. The role is read from the first
  // finding, so for this text the plate has to come first.
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front().Roles.at("plate"), "FR");
}

TEST(BankRecognizers, AccountAndRoutingCodes) {
  // For the CCC, the weights 1, 2, 4, 8, 5, 10, 9, 7, 3, 6 give 95 over 0021000418 and 105 over
  // 0200051332; 11 minus the remainders by 11 gives 4 and 5, so 45 passes and 46 fails. The
  // routing number 011000015 sums to 20 with weights 3, 7, 1 and passes, while 131000015 gives 37.
  // The valid CLABE is still absent without its word.
  DetectCases({
      {{"es"}, "21000418450200051332", {{"regex:es_ccc", "21000418450200051332", 1.0}}},
      {{"gl"}, "2100-0418-45-0200051332", {{"regex:es_ccc", "2100-0418-45-0200051332", 1.0}}},
      {{"ca"}, "2100 0418 45 0200 051332", {{"regex:es_ccc", "2100 0418 45 0200 051332", 1.0}}},
      {{"es"}, "2100 0418 46 0200051332", {{"regex:es_ccc", "", kAbsent}}},
      {{"en"}, "21000418450200051332", {{"regex:es_ccc", "", kAbsent}}},
      {{"pt_PT"},
       "NIB 0035.0683.00000000000.66",
       {{"regex:pt_nib", "0035.0683.00000000000.66", 1.0}}},
      {{"pt_PT"}, "NIB 0035-0683-00000000000-66", {{"regex:pt_nib", "", kAbsent}}},
      {{"fr"},
       "RIB 30004 00123 000123456AB 47",
       {{"regex:fr_rib", "30004 00123 000123456AB 47", 1.0}}},
      {{"es_MX"}, "002180001234567896", {{"regex:mx_clabe", "", kAbsent}}},
      {{"es_MX"}, "CLABE 002180001234567896", {{"regex:mx_clabe", "002180001234567896", 0.3}}},
      {{"es_MX"}, "CLABE 002180001234567895", {{"regex:mx_clabe", "", kAbsent}}},
      {{"en"}, "routing 011000015", {{"regex:us_aba", "011000015", 0.05}}},
      {{"en"}, "routing 131000015", {{"regex:us_aba", "", kAbsent}}},
      {{"sv"}, "bankgiro 5050-1055", {{"regex:se_bankgiro", "5050-1055", 0.05}}},
      {{"sv"}, "bankgiro 50501055", {{"regex:se_bankgiro", "", kAbsent}}},
  });
}

}  // namespace
}  // namespace velisk::lite
