// Further identifiers of Germany, Sweden, the United Kingdom, the United
// States and South Africa, and three that belong to no country: vehicle
// identification numbers, IMEI device numbers and travel-document zones.
#include "lite/core/pattern.h"
#include "lite/recognizers/ids_extra.h"
#include "lite/recognizers/number_shapes.h"
#include "lite/text/ascii.h"
#include "lite/validators/validators.h"
#include "lite/validators/validators_extra.h"
#include "lite/validators/validators_za.h"

namespace velisk::lite {
namespace {

// Given as the roles of the six recognizers below whose number identifies a company. As a
// namespace-scope map it is built during static initialization, so extraIDRecognizersNorth() must
// not run from another file's static initializer before that.
const std::map<std::string, std::string> kCompany = {{"company_id", "1"}};

// Whether the four digits at i are a month 01 to 12 and a day 01 to 31.
bool monthDayAt(std::string_view digits, size_t i) {
  // Reads digits[i] to digits[i + 3] unchecked, so the caller must pass a view that long with
  // digits in those places. In "8002291" at 2 this gives month 02, then day 29.
  const int month = (digits[i] - '0') * 10 + (digits[i + 1] - '0');
  const int day = (digits[i + 2] - '0') * 10 + (digits[i + 3] - '0');
  // The day range is the same for every month, so 0231 passes, just as it does in the za_id
  // expressions. The two must keep accepting the same dates.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The classes of a South African identity number that its digit groups
// leave out: the month and day, and the citizenship digit 0 to 2.
bool zaIDFits(std::string_view id) { return monthDayAt(id, 2) && id[10] <= '2'; }
// The same with the blank or hyphen after the date, which must be there.
bool zaIDSpacedFits(std::string_view id) {
  // The finder's joins are optional, so id[6] is checked to be a separator. The later ones move
  // the citizenship digit: in "800101 5009087" id[11] is already that digit, while in "800101 5009
  // 08 7" id[11] is a blank and the digit is at 12.
  return !isDigit(id[6]) && monthDayAt(id, 2) && id[isDigit(id[11]) ? 11 : 12] <= '2';
}

// The two-digit prefixes an EIN opens with: for each first digit, the
// second digits it takes.
bool einPrefix(std::string_view ein) {
  // Row n holds the second digits allowed after first digit n. It restates the prefix alternatives
  // of the us_ein expression, so a change to one has to be made in both.
  static constexpr std::string_view kSeconds[] = {
      "123456",     "0123456",   "01234567", "0123456789", "012345678",
      "0123456789", "012345678", "1234567",  "012345678",  "01234589"};
  // ein[0] must be a digit, as it picks the row unchecked. "12-..." passes because row 1,
  // "0123456", holds 2; "17-..." fails.
  return kSeconds[ein[0] - '0'].find(ein[1]) != std::string_view::npos;
}

}  // namespace

// Where an entry has both an expression and findDigitGroups arguments, the two describe one shape
// and must be changed together. Shapes that many ordinary numbers share get a low score and mostly
// NeedsContext as well.
std::vector<RecognizerPtr> extraIDRecognizersNorth() {
  const std::vector<std::string> en_gb = {"en", "en_GB"};
  const std::vector<std::string> en_us = {"en", "en_US"};
  // Afrikaans is listed beside English because the South African entries carry context words in
  // both languages.
  const std::vector<std::string> za = {"en", "af", "en_ZA"};
  std::vector<RecognizerPtr> out;
  // Days 51 to 81 are days 1 to 31 with 50 added, so 65 stands for the 15th. The digit run asked
  // for is 8, not 11, because a letter splits the number after its eighth digit.
  out.push_back(MakePattern({
      .RName = "de_rvnr",
      .Type = "ID",
      .Locale = {"de"},
      .Patterns = {{"de_rvnr",
                    R"(\b\d{2} ?(?:0[1-9]|[12]\d|3[01]|5[1-9]|[67]\d|8[01])(?:0[1-9]|1[0-2])\d{2})"
                    R"( ?[A-Z] ?\d{2} ?\d\b)",
                    0.3}},
      .Context = {"versicherungsnummer", "rentenversicherung", "sozialversicherung", "rvnr", "svnr",
                  "sv-nummer", "sv-nr"},
      .Validate = validateRVNR,
      .Pre = hasDigitRun(8),
      .NeedsContext = true,
  }));
  out.push_back(MakePattern({
      .RName = "de_kvnr",
      .Type = "ID",
      .Locale = {"de"},
      .Patterns = {{"de_kvnr", R"(\b[A-Z] ?\d{3} ?\d{3} ?\d{3}\b)", 0.1}},
      .Context = {"versichertennummer", "krankenversicherung", "krankenkasse", "kvnr",
                  "gesundheitskarte", "egk", "versicherten-nr"},
      .Validate = validateKVNR,
      .Pre = hasDigitRun(9),
      .NeedsContext = true,
  }));
  // There is no validator here, so only the slashes and the required context tell such a number
  // from other digits.
  out.push_back(MakePattern({
      .RName = "de_steuernummer",
      .Type = "ID",
      .Locale = {"de"},
      .Patterns = {{"de_stnr", R"(\b\d{2,3}/\d{3,4}/\d{4,5}\b|\b\d{5}/\d{5}\b)", 0.05}},
      .Context = {"steuernummer", "steuer-nr", "st.-nr", "stnr", "st-nr", "finanzamt"},
      .Pre = hasDigitRun(10),
      .NeedsContext = true,
  }));
  // Every match opens with HRA or HRB, so Needs loses nothing. The closing \b keeps the suffix
  // from biting into a word: in "HRB 123 GmbH" the G is followed by a letter, and the match ends
  // at 123.
  out.push_back(MakePattern({
      .RName = "de_handelsregister",
      .Type = "ID",
      .Locale = {"de"},
      .Patterns = {{"de_hr", R"(\bHR[AB] ?\d{1,6}(?: [A-Z]{1,2})?\b)", 0.5}},
      .Needs = {"HRA", "HRB"},
      .roles = kCompany,
  }));
  // No locale is set, as the expression covers several countries. The Needs words drop their first
  // letter so that one entry serves both "Gläubiger" and "gläubiger"; capitals and accents that
  // differ later in the word need entries of their own.
  out.push_back(MakePattern({
      .RName = "sepa_creditor_id",
      .Type = "ID",
      .Patterns =
          {Pattern("sepa_ci",
                   R"(\b(?:DE|AT|ES|FR|IT|PT|SE|NL|BE)\d{2} ?[A-Z0-9]{3} ?[A-Z0-9]{8,20}\b)", 0.4)
               .GatedLettersAlike()
               .FoundBy(findSEPACreditorID)},
      .Context = {"glaubiger", "creditor", "acreedor", "creancier", "mandat"},
      .Validate = validateSEPACreditorID,
      .Needs = {"ZZZ", "läubiger", "LÄUBIGER", "reditor", "REDITOR", "réancier", "reancier",
                "creedor"},
      .roles = kCompany,
  }));
  // The day may run to 91 because a coordination number adds 60 to it: the 15th becomes 75. The
  // ten-digit form has no century to narrow it, hence its much lower score, and it takes a blank
  // but no hyphen.
  out.push_back(MakePattern({
      .RName = "se_pnr_bare",
      .Type = "ID",
      .Locale = {"sv"},
      .Patterns = {{"se_pnr12",
                    R"(\b(?:19|20)\d{2}(?:0[1-9]|1[0-2])(?:[0-8]\d|9[01])[ \-]?\d{4}\b)", 0.4},
                   {"se_pnr10", R"(\b\d{2}(?:0[1-9]|1[0-2])(?:[0-8]\d|9[01]) ?\d{4}\b)", 0.05}},
      .Context = {"personnummer", "personnr", "person nr", "pnr", "samordningsnummer", "fodd"},
      .Validate = validatePersonnummerBare,
      .Pre = hasDigitRun(10),
  }));
  // The third digit must be 2 or more, which keeps personal numbers out: theirs is the first digit
  // of a month, 0 or 1. A leading 16 is the optional century-like prefix of the twelve-digit form.
  out.push_back(MakePattern({
      .RName = "se_orgnr",
      .Type = "ID",
      .Locale = {"sv"},
      .Patterns = {{"se_orgnr", R"(\b(?:16)?[1-9]\d[2-9]\d{3}[ \-]?\d{4}\b)", 0.05}},
      .Context = {"org.nr", "orgnr", "org nr", "organisationsnummer", "org. nr"},
      .Validate = validateOrgnr,
      .Pre = hasDigitRun(10),
      .NeedsContext = true,
      .roles = kCompany,
  }));
  out.push_back(MakePattern({
      .RName = "uk_utr",
      .Type = "ID",
      .Locale = en_gb,
      .Patterns = {Pattern("uk_utr", R"(\b\d{5} ?\d{5}K?\b)", 0.05)
                       .GatedLettersAlike()
                       .FoundBy(findDigitGroups<DigitGroups{
                                    .digits = {5, 5}, .join = {' '}, .tail = 'K'}>)},
      .Context = {"utr", "unique taxpayer", "self assessment", "tax reference", "hmrc"},
      .Validate = validateUTR,
      .Pre = hasDigitRun(10),
      .NeedsContext = true,
  }));
  // Months 51 to 62 are 1 to 12 with 50 added, as on women's licences, so 57 is July. The 9s among
  // the letters pad short names. The part before the optional two digits is 16 characters, the run
  // Pre asks for.
  out.push_back(MakePattern({
      .RName = "uk_driving_licence",
      .Type = "ID",
      .Locale = en_gb,
      .Patterns = {{"uk_dl",
                    R"(\b[A-Z9]{5}\d(?:0[1-9]|1[0-2]|5[1-9]|6[0-2])(?:0[1-9]|[12]\d|3[01])\d)"
                    R"([A-Z9]{2}\d[A-Z]{2}(?: ?\d{2})?\b)",
                    0.6}},
      .Pre = hasAlnumRun(16),
  }));
  // joinRequired makes the hyphen compulsory, as in the expression, so nine unbroken digits are
  // not taken. einPrefix adds the prefix check that digit groups cannot express.
  out.push_back(MakePattern({
      .RName = "us_ein",
      .Type = "ID",
      .Locale = en_us,
      .Patterns = {Pattern(
                       "us_ein",
                       R"(\b(?:0[1-6]|1[0-6]|2[0-7]|3\d|4[0-8]|5\d|6[0-8]|7[1-7]|8[0-8]|9[0-58-9]))"
                       R"(-\d{7}\b)",
                       0.05)
                       .FoundBy(findDigitGroups<
                                DigitGroups{.digits = {2, 7}, .join = {'-'}, .joinRequired = true},
                                einPrefix>)},
      .Context = {"ein", "fein", "employer identification", "tax id", "tin", "federal id"},
      .Pre = hasDigitRun(9),
      .NeedsContext = true,
      .roles = kCompany,
  }));
  // The letter classes leave out B, I, L, O, S and Z, which the format does not use. With no
  // validator, this strict alternation of letters and digits carries the score.
  out.push_back(MakePattern({
      .RName = "us_mbi",
      .Type = "ID",
      .Locale = en_us,
      .Patterns = {{"us_mbi",
                    R"(\b[1-9][AC-HJKMNP-RT-Y][AC-HJKMNP-RT-Y0-9]\d-?[AC-HJKMNP-RT-Y])"
                    R"([AC-HJKMNP-RT-Y0-9]\d-?[AC-HJKMNP-RT-Y]{2}\d{2}\b)",
                    0.5}},
      .Context = {"medicare", "mbi", "beneficiary"},
  }));
  // The grouped form needs both separators: "1234-567890" matches neither alternative.
  out.push_back(MakePattern({
      .RName = "us_npi",
      .Type = "ID",
      .Locale = en_us,
      .Patterns = {{"us_npi", R"(\b[12]\d{9}\b|\b[12]\d{3}[ \-]\d{3}[ \-]\d{3}\b)", 0.05}},
      .Context = {"npi", "national provider", "provider id"},
      .Validate = validateNPI,
      .Pre = hasDigitRun(10),
      .NeedsContext = true,
  }));
  // The spaced form requires a separator after the date and the other allows none, so one spelling
  // never fits both. The two predicates restore the month, day and citizenship limits that the
  // digit groups drop.
  out.push_back(MakePattern({
      .RName = "za_id",
      .Type = "ID",
      .Locale = za,
      .Patterns =
          {Pattern("za_id_spaced",
                   R"(\b\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01])[ \-]\d{4}[ \-]?[012]\d)"
                   R"([ \-]?\d\b)",
                   0.4)
               .FoundBy(findDigitGroups<DigitGroups{.digits = {6, 4, 2, 1}, .join = {' ', '-'}},
                                        zaIDSpacedFits>),
           Pattern("za_id", R"(\b\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01])\d{4}[012]\d{2}\b)",
                   0.3)
               .FoundBy(findDigitGroups<DigitGroups{.digits = {13}}, zaIDFits>)},
      .Context = {"id number", "identity number", "id no", "sa id", "rsa id", "id", "identity",
                  "identiteitsnommer", "id-nommer", "id nommer", "identiteitsdokument",
                  "identiteit"},
      .Validate = validateZAID,
      .Pre = hasDigitRun(13),
  }));
  // Bit n of first admits first digit n: 0b1000001111 sets bits 0, 1, 2, 3 and 9, the same set as
  // [01239]. Bit 4 is clear, which leaves numbers opening with 4 to za_vat.
  out.push_back(MakePattern({
      .RName = "za_tax_ref",
      .Type = "ID",
      .Locale = za,
      .Patterns = {Pattern("za_tax_ref", R"(\b[01239]\d{9}\b)", 0.3)
                       .FoundBy(
                           findDigitGroups<DigitGroups{.digits = {10}, .first = 0b1000001111}>)},
      .Context = {"tax number", "tax no", "tax nr", "tax ref", "income tax", "tax reference",
                  "taxpayer", "sars", "irp5", "belastingnommer", "belasting nommer",
                  "belastingverwysing", "inkomstebelasting", "belastingbetaler"},
      .Validate = validateZATaxRef,
      .Pre = hasDigitRun(10),
      .NeedsContext = true,
  }));
  out.push_back(MakePattern({
      .RName = "za_vat",
      .Type = "ID",
      .Locale = za,
      .Patterns = {Pattern("za_vat", R"(\b4\d{9}\b)", 0.3)
                       .FoundBy(findDigitGroups<DigitGroups{.digits = {10}, .first = 1 << 4}>)},
      .Context = {"vat", "vat no", "vat number", "vat reg", "vat registration", "btw", "btw-nommer",
                  "btw nommer", "btw-registrasie"},
      .Validate = validateZAVAT,
      .Pre = hasDigitRun(10),
      .NeedsContext = true,
      .roles = kCompany,
  }));
  // Six is the longest unbroken digit group of the slashed form, and the short form has ten digits
  // after its letter, so both hold a run of six.
  out.push_back(MakePattern({
      .RName = "za_company_reg",
      .Type = "ID",
      .Locale = za,
      .Patterns = {{"za_company_reg", R"(\b(?:18|19|20)\d{2} ?/ ?\d{6} ?/ ?\d{2}\b)", 0.5},
                   {"za_company_reg_short", R"(\b[BKM](?:18|19|20)\d{8}\b)", 0.1}},
      .Context = {"registration number", "registration no", "reg no", "reg. no", "reg nr",
                  "company registration", "enterprise number", "cipc", "(pty) ltd", "pty",
                  "close corporation", "ck", "registrasienommer", "registrasie nommer",
                  "maatskappy"},
      .Validate = validateZACompanyReg,
      .Pre = hasDigitRun(6),
      .roles = kCompany,
  }));
  // I, O and Q are left out, as VINs do not use them. Seventeen digits alone also fit the
  // expression, hence the low score.
  out.push_back(MakePattern({
      .RName = "vin",
      .Type = "ID",
      .Patterns = {{"vin", R"(\b[A-HJ-NPR-Z0-9]{17}\b)", 0.1}},
      .Context = {"vin", "bastidor", "chasis", "chassis", "chassi", "telaio", "fahrgestell",
                  "fahrzeug-ident", "identification number", "numero de serie", "chassinummer"},
      .Validate = validateVIN,
      .Pre = hasAlnumRun(17),
  }));
  // The groups add up to 2 + 6 + 6 + 1 = 15 digits, and as the joins are optional the unbroken
  // number is found too.
  out.push_back(MakePattern({
      .RName = "imei",
      .Type = "ID",
      .Patterns =
          {Pattern("imei", R"(\b\d{2}[ \-]?\d{6}[ \-]?\d{6}[ \-]?\d\b)", 0.05)
               .FoundBy(findDigitGroups<DigitGroups{.digits = {2, 6, 6, 1}, .join = {' ', '-'}}>)},
      .Context = {"imei"},
      .Validate = validateLuhnWeak,
      .Pre = hasDigitRun(15),
      .NeedsContext = true,
  }));
  // The field widths add up to whole lines: 44 characters for TD3 and 30 for each TD1 line.
  // Expressions that can end in the filler < have no closing \b, since < is not a word character
  // and the boundary would fail at a line's end. A name line without the leading P needs two
  // trailing fillers: "MUSTER<<ANNA<<" matches, "MUSTER<<ANNA" does not.
  out.push_back(MakePattern({
      .RName = "mrz",
      .Type = "ID",
      .Patterns =
          {{"mrz_td3_line2",
            R"(\b[A-Z0-9<]{9}\d[A-Z<]{3}\d{6}\d[MFX<]\d{6}\d[A-Z0-9<]{14}[0-9<]\d\b)", 0.3},
           {"mrz_td1_line2", R"(\b\d{6}\d[MFX<]\d{6}\d[A-Z<]{3}[A-Z0-9<]{11}\d\b)", 0.3},
           {"mrz_td1_line1", R"(\b[AIC][A-Z<][A-Z<]{3}[A-Z0-9<]{9}[0-9<][A-Z0-9<]{15})", 0.3},
           Pattern(
               "mrz_name_line",
               R"(\bP[A-Z<][A-Z<]{3}[A-Z]+<<[A-Z<]{3,}|\b[A-Z]{2,}(?:<[A-Z]+)*<<[A-Z]+(?:<[A-Z]+)*<{2,})",
               0.7)
               .GatedLettersAlike()},
      .Validate = validateMRZ,
      .Needs = {"<<"},
  }));
  return out;
}

}  // namespace velisk::lite
