// National identity, tax and social-security numbers of Spain, Portugal,
// Brazil, Sweden, France, Italy, Germany, the United Kingdom, the United
// States and Mexico, European VAT numbers and a generic passport number.
#include "lite/core/pattern.h"
#include "lite/recognizers/number_shapes.h"
#include "lite/recognizers/recognizers.h"
#include "lite/text/ascii.h"
#include "lite/validators/validators.h"
#include "lite/validators/validators_extra.h"

namespace velisk::lite {
namespace {

// The role map shared by the entries here whose numbers can name a company: es_cif, br_cnpj and
// eu_vat. It is built during static initialization, so idRecognizers must not be called from
// another file's static initializer, which might run first.
const std::map<std::string, std::string> kCompany = {{"company_id", "1"}};

// A dotted SSN may be dropped but never confirmed: valid becomes neutral.
ValidationResult validateUSSSNWeak(std::string_view v) {
  ValidationResult r = validateUSSSN(v);
  // Valid alone is rewritten; every other result of validateUSSSN passes through as it came, so a
  // refusal still stands.
  return r == ValidationResult::Valid ? ValidationResult::Neutral : r;
}

// The middle group of an ITIN: 50 to 88, 90 to 92 or 94 to 99.
bool itinMiddle(std::string_view itin) {
  // Index 3 tells the spellings apart: in 912-70-1234 it is a separator, so the group starts at 4;
  // in 912701234 it is a digit, so it starts at 3. Both give "70". The argument must be a whole
  // 3-2-4 match, since a shorter one would put the index or substr out of range.
  const std::string_view middle = itin.substr(isDigit(itin[3]) ? 3 : 4, 2);
  // Both sides are two digits, so comparing them as text orders them as numbers, and the second
  // range needs no upper bound. 89 falls between the ranges and is refused.
  return (middle >= "50" && middle <= "88") || (middle >= "90" && middle != "93");
}

}  // namespace

// Builds a new list on each call. The fields of an entry must stay in their declaration order, as
// C++20 designated initializers demand. Where a pattern has FoundBy, the expression and the finder
// state the same shape twice, so a change to one has to be made in the other too.
std::vector<RecognizerPtr> idRecognizers() {
  // "en" stands in both the US and the UK list, so the entries of both countries name plain
  // English.
  const std::vector<std::string> en_us = {"en", "en_US"};
  const std::vector<std::string> en_gb = {"en", "en_GB"};
  const std::vector<std::string> ssn_words = {"ssn", "social security"};
  std::vector<RecognizerPtr> out;
  // Takes at most one space or hyphen before the letter; digits grouped with dots are left to
  // es_dni_dotted in ids_extra.cpp.
  out.push_back(MakePattern({
      .RName = "es_dni",
      .Type = "ID",
      .Locale = {"es"},
      .Patterns = {{"es_dni", R"(\b\d{8}[ -]?[A-Za-z]\b)", 0.5}},
      .Context = {"dni", "documento", "identidad"},
      .Validate = validateDNI,
  }));
  out.push_back(MakePattern({
      .RName = "es_nie",
      .Type = "ID",
      .Locale = {"es"},
      .Patterns = {{"es_nie", R"(\b[XYZxyz]\d{7}[ -]?[A-Za-z]\b)", 0.5}},
      .Context = {"nie", "extranjero", "residencia"},
      .Validate = validateNIE,
  }));
  // The letter class has no K, L or M, which es_nif_klm in ids_extra.cpp takes. The last character
  // may be a digit or a letter from A to J.
  out.push_back(MakePattern({
      .RName = "es_cif",
      .Type = "ID",
      .Locale = {"es"},
      .Patterns = {{"es_cif", R"(\b[ABCDEFGHJNPQRSUVW]\d{7}[0-9A-J]\b)", 0.4}},
      .Context = {"cif", "empresa", "sociedad"},
      .Validate = validateCIF,
      .roles = kCompany,
  }));
  // Each separator is optional on its own, so 281234567840, 28/12345678/40 and 28 1234567840 all
  // fit the 2-8-2 groups.
  out.push_back(MakePattern({
      .RName = "es_ssn",
      .Type = "ID",
      .Locale = {"es"},
      .Patterns = {Pattern("es_ssn", R"(\b\d{2}[ /]?\d{8}[ /]?\d{2}\b)", 0.3)
                       .FoundBy(
                           findDigitGroups<DigitGroups{.digits = {2, 8, 2}, .join = {' ', '/'}}>)},
      .Context = {"seguridad social", "nss", "afiliacion"},
      .Validate = validateSpanishSSN,
  }));
  // Bit n of first admits n as the leading digit: 0b1101101110 has bits 1, 2, 3, 5, 6, 8 and 9
  // set, the same digits as the class [1235689]. Edit the mask and the class together.
  out.push_back(MakePattern({
      .RName = "pt_nif",
      .Type = "ID",
      .Locale = {"pt_PT", "pt_BR"},
      .Patterns = {Pattern("pt_nif", R"(\b[1235689]\d{8}\b)", 0.3)
                       .FoundBy(
                           findDigitGroups<DigitGroups{.digits = {9}, .first = 0b1101101110}>)},
      .Context = {"nif", "contribuinte", "nipc"},
      .Validate = validateNIF,
  }));
  out.push_back(MakePattern({
      .RName = "pt_cc",
      .Type = "ID",
      .Locale = {"pt_PT"},
      .Patterns = {{"pt_cc", R"(\b\d{8}[ ]?\d[ ]?[A-Z0-9]{2}\d\b)", 0.4}},
      .Context = {"cartao de cidadao", "cc", "bilhete"},
      .Validate = validatePTCC,
  }));
  // The dotted form is recognizable by its punctuation, while the bare one is any eleven digits, a
  // shape that it_piva and de_steuerid share under other locales.
  out.push_back(MakePattern({
      .RName = "br_cpf",
      .Type = "ID",
      .Locale = {"pt_BR"},
      .Patterns = {{"br_cpf", R"(\b\d{3}\.\d{3}\.\d{3}-\d{2}\b)", 0.5},
                   Pattern("br_cpf_bare", R"(\b\d{11}\b)", 0.1)
                       .FoundBy(findDigitGroups<DigitGroups{.digits = {11}}>)},
      .Context = {"cpf", "cadastro de pessoas"},
      .Validate = validateCPF,
  }));
  // The first twelve characters (2 + 3 + 3 + 4) may be letters or digits, but the last two must be
  // digits. The bare form therefore also fits any fourteen capitals and digits that end in two
  // digits, which leaves validateCNPJAlnum to tell them apart.
  out.push_back(MakePattern({
      .RName = "br_cnpj",
      .Type = "ID",
      .Locale = {"pt_BR"},
      .Patterns = {{"br_cnpj", R"(\b[0-9A-Z]{2}\.[0-9A-Z]{3}\.[0-9A-Z]{3}/[0-9A-Z]{4}-\d{2}\b)", 0.5},
                   {"br_cnpj_bare", R"(\b[0-9A-Z]{12}\d{2}\b)", 0.4}},
      .Context = {"cnpj"},
      .Validate = validateCNPJAlnum,
      .roles = kCompany,
  }));
  // The sign before the last four digits is required. Six or eight digits may precede it, but not
  // seven, because the word boundary leaves no digit outside the match.
  out.push_back(MakePattern({
      .RName = "se_personnummer",
      .Type = "ID",
      .Locale = {"sv"},
      .Patterns = {Pattern("se_personnummer", R"(\b(?:\d{2})?\d{6}[-+]\d{4}\b)", 0.4)
                       .FoundBy(findPersonnummer)},
      .Context = {"personnummer", "personnr", "person nr"},
      .Validate = validatePersonnummer,
  }));
  // One alternation with a branch per country prefix and no Locale. ES has three shapes: K, L and
  // M are in the first letter class, but that branch ends in 0-9 or A-J, so the third is needed
  // for K1234567L and for the X, Y and Z forms. GB and XI take nine digits or twelve, and SE must
  // end in 01.
  out.push_back(MakePattern({
      .RName = "eu_vat",
      .Type = "ID",
      .Patterns = {Pattern(
                       "eu_vat",
                       R"(\b(?:ES[ \-]?(?:[A-HJ-NP-SUVW][ \-]?\d{7}[ \-]?[0-9A-J]|\d{8}[ \-]?[A-Z])"
                       R"(|[XYZKLM][ \-]?\d{7}[ \-]?[A-Z])|PT[ \-]?\d{3}[ .]?\d{3}[ .]?\d{3})"
                       R"(|IT[ \-]?\d{11}|FR[ \-]?[0-9A-HJ-NP-Z]{2}[ .]?\d{3}[ .]?\d{3}[ .]?\d{3})"
                       R"(|DE[ \-]?\d{3}[ .]?\d{3}[ .]?\d{3}|SE[ \-]?\d{6}[ \-]?\d{4}[ \-]?01)"
                       R"(|(?:GB|XI)[ \-]?\d{3} ?\d{4} ?\d{2}(?: ?\d{3})?|ATU[ \-]?\d{8})"
                       R"(|BE[ \-]?[01]\d{3}[ .]?\d{3}[ .]?\d{3}|NL[ \-]?\d{9} ?B\d{2})"
                       R"(|CHE[ \-]?\d{3}\.?\d{3}\.?\d{3}(?:\s?(?:MWST|TVA|IVA))?)\b)",
                       0.3)
                       .BeginningAt(nextVATStart)},
      .Context = {"vat", "tva", "ust", "moms", "iva", "tax", "umsatzsteuer", "mwst", "uid",
                  "momsreg", "intracommunautaire", "intracomunitari", "nif-iva", "partita iva"},
      .Validate = validateEUVAT,
      .Pre = [](const Scan& s) { return hasVATStart(s); },
      .roles = kCompany,
  }));
  // The two digits after the year group may be 01 to 12 or 20 to 99, so 00 and 13 to 19 never
  // match. The next group also admits 2A and 2B, which is why a plain digit-group finder would not
  // fit here.
  out.push_back(MakePattern({
      .RName = "fr_nir",
      .Type = "ID",
      .Locale = {"fr"},
      .Patterns = {{"fr_nir",
                    R"(\b[1-478][ .]?\d{2}[ .]?(?:0[1-9]|1[0-2]|[2-9]\d)[ .]?(?:\d{2}|2[AB]))"
                    R"([ .]?\d{3}[ .]?\d{3}[ .\-]{0,3}\d{2}\b)",
                    0.5}},
      .Context = {"securite sociale", "nir", "ins", "insee", "secu", "carte vitale", "assure"},
      .Validate = validateNIR,
  }));
  // The joined form takes either case, the spaced ones capitals only. The last alternative is
  // sixteen single characters with a space between each pair; it fixes no order of letters and
  // digits, so that check is left to validateCodiceFiscale.
  out.push_back(MakePattern({
      .RName = "it_cf",
      .Type = "ID",
      .Locale = {"it"},
      .Patterns = {{"it_cf", R"(\b[A-Za-z]{6}\d{2}[A-Za-z]\d{2}[A-Za-z]\d{3}[A-Za-z]\b)", 0.5},
                   {"it_cf_spaced",
                    R"(\b[A-Z]{3} [A-Z]{3} \d{2}[A-Z]\d{2} [A-Z]\d{3}[A-Z]\b)"
                    R"(|\b(?:[A-Z0-9] ){15}[A-Z0-9]\b)",
                    0.5}},
      .Context = {"codice fiscale", "cf"},
      .Validate = validateCodiceFiscale,
  }));
  out.push_back(MakePattern({
      .RName = "it_piva",
      .Type = "ID",
      .Locale = {"it"},
      .Patterns = {Pattern("it_piva", R"(\b\d{11}\b)", 0.1)
                       .FoundBy(findDigitGroups<DigitGroups{.digits = {11}}>)},
      .Context = {"partita iva", "p.iva", "p. iva", "vat"},
      .Validate = validatePIVA,
  }));
  // The grouped forms are 2+3+3+3 and 3+3+3+2, eleven digits each like the bare one. The pre-check
  // of eleven must therefore count digits across separators, or the grouped forms would be lost.
  out.push_back(MakePattern({
      .RName = "de_steuerid",
      .Type = "ID",
      .Locale = {"de"},
      .Patterns = {Pattern("de_steuerid", R"(\b\d{11}\b)", 0.1)
                       .FoundBy(findDigitGroups<DigitGroups{.digits = {11}}>),
                   {"de_steuerid_spaced",
                    R"(\b[1-9]\d[ ./]\d{3}[ ./]\d{3}[ ./]\d{3}\b|\b[1-9]\d{2} \d{3} \d{3} \d{2}\b)",
                    0.3}},
      .Context = {"steuer", "idnr", "steuerliche", "steueridentifikationsnummer"},
      .Validate = validateSteuerID,
      .Pre = hasDigitRun(11),
  }));
  // The class leaves out A, B, D, E, I, O, Q, S and U. Plain numbers of nine or ten digits fit
  // too, so validation and context words carry the decision.
  out.push_back(MakePattern({
      .RName = "de_idcard",
      .Type = "ID",
      .Locale = {"de"},
      .Patterns = {Pattern("de_idcard", R"(\b[CFGHJKLMNPRTVWXYZ0-9]{9}\d?\b)", 0.1)
                       .FoundBy(findGermanIDCard)},
      .Context = {"personalausweis", "ausweis", "passnummer"},
      .Validate = validateGermanIDCard,
  }));
  out.push_back(MakePattern({
      .RName = "uk_nhs",
      .Type = "ID",
      .Locale = en_gb,
      .Patterns = {Pattern("uk_nhs", R"(\b\d{3}[ -]?\d{3}[ -]?\d{4}\b)", 0.3)
                       .FoundBy(
                           findDigitGroups<DigitGroups{.digits = {3, 3, 4}, .join = {' ', '-'}}>)},
      .Context = {"nhs", "health"},
      .Validate = validateNHS,
  }));
  // The first letter cannot be D, F, I, Q, U or V, and the second cannot be O either. Both cases
  // are spelled out in the classes, so mixed case matches as well.
  out.push_back(MakePattern({
      .RName = "uk_nino",
      .Type = "ID",
      .Locale = en_gb,
      .Patterns = {Pattern("uk_nino",
                           R"(\b[A-CEGHJ-PR-TW-Za-ceghj-pr-tw-z][A-CEGHJ-NPR-TW-Za-ceghj-npr-tw-z])"
                           R"([ \-]?\d{2}[ \-]?\d{2}[ \-]?\d{2}[ \-]?[A-Da-d]\b)",
                           0.4)
                       .FoundBy(findNINO)},
      .Context = {"national insurance", "nino"},
      .Validate = validateNINO,
  }));
  out.push_back(MakePattern({
      .RName = "us_ssn",
      .Type = "ID",
      .Locale = en_us,
      .Patterns = {Pattern("us_ssn", R"(\b\d{3}[- ]?\d{2}[- ]?\d{4}\b)", 0.4)
                       .FoundBy(
                           findDigitGroups<DigitGroups{.digits = {3, 2, 4}, .join = {'-', ' '}}>)},
      .Context = ssn_words,
      .Validate = validateUSSSN,
  }));
  // The dots are mandatory in the expression, hence joinRequired: without it the finder would
  // follow the optional separators of us_ssn and take nine bare digits. Dotted numbers have many
  // other uses, so the weak validator is paired with NeedsContext.
  out.push_back(MakePattern({
      .RName = "us_ssn_dots",
      .Type = "ID",
      .Locale = en_us,
      .Patterns = {Pattern("us_ssn_dots", R"(\b\d{3}\.\d{2}\.\d{4}\b)", 0.05)
                       .FoundBy(findDigitGroups<DigitGroups{
                                    .digits = {3, 2, 4}, .join = {'.'}, .joinRequired = true}>)},
      .Context = ssn_words,
      .Validate = validateUSSSNWeak,
      .NeedsContext = true,
  }));
  out.push_back(MakePattern({
      .RName = "us_ssn_bare",
      .Type = "ID",
      .Locale = en_us,
      .Patterns = {Pattern("us_ssn_bare", R"(\b\d{9}\b)", 0.05)
                       .FoundBy(findDigitGroups<DigitGroups{.digits = {9}}>)},
      .Context = ssn_words,
      .Validate = validateUSSSN,
  }));
  // There is no Validate here, so the range of the middle group is enforced by the expression and,
  // for the finder, by itinMiddle; the two must agree. The mask 1 << 9 admits 9 alone as the first
  // digit.
  out.push_back(MakePattern({
      .RName = "us_itin",
      .Type = "ID",
      .Locale = en_us,
      .Patterns =
          {Pattern("us_itin", R"(\b9\d{2}[- ]?(?:5\d|6\d|7\d|8[0-8]|9[0-2]|9[4-9])[- ]?\d{4}\b)",
                   0.4)
               .FoundBy(findDigitGroups<
                        DigitGroups{.digits = {3, 2, 4}, .join = {'-', ' '}, .first = 1 << 9},
                        itinMiddle>)},
      .Context = {"itin", "taxpayer"},
  }));
  // The joined forms check month and day; the separated one takes any six digits there and leaves
  // the date to validateCURP. Capitals and small letters have separate patterns, so a mixed-case
  // string matches neither.
  out.push_back(MakePattern({
      .RName = "mx_curp",
      .Type = "ID",
      .Locale = {"es_MX"},
      .Patterns = {Pattern("mx_curp",
                           R"(\b[A-Z][AEIOUX][A-Z]{2}\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01]))"
                           R"([HM][A-Z]{2}[B-DF-HJ-NP-TV-Z]{3}[A-Z0-9]\d\b)",
                           0.5)
                       .FoundBy(findCURP),
                   {"mx_curp_sep",
                    R"(\b[A-Z][AEIOUX][A-Z]{2}[ \-]\d{6}[ \-][HM][A-Z]{2}[B-DF-HJ-NP-TV-Z]{3})"
                    R"([ \-]?[A-Z0-9]\d\b)",
                    0.5},
                   {"mx_curp_lower",
                    R"(\b[a-z][aeioux][a-z]{2}\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01]))"
                    R"([hm][a-z]{2}[b-df-hj-np-tv-z]{3}[a-z0-9]\d\b)",
                    0.5}},
      .Context = {"curp"},
      .Validate = validateCURP,
  }));
  // Three or four leading letters give 12 or 13 characters besides separators: 3 + 6 + 3 or 4 + 6
  // + 3.
  out.push_back(MakePattern({
      .RName = "mx_rfc",
      .Type = "ID",
      .Locale = {"es_MX"},
      .Patterns = {{"mx_rfc", R"(\b[A-Za-zÑñ&]{3,4}[ \-]?\d{6}[ \-]?[A-Za-z0-9]{3}\b)", 0.4}},
      .Context = {"rfc"},
      .Validate = validateRFC,
  }));
  // The pre-check asks for five digits, not six, because 12AB34567 has no longer run than its last
  // five. There is no validator and the shapes are common, so NeedsContext is set.
  out.push_back(MakePattern({
      .RName = "passport_generic",
      .Type = "ID",
      .Patterns = {{"passport", R"(\b[A-Z]{1,3}\d{6,8}\b|\b\d{2}[A-Z]{2}\d{5}\b)", 0.05}},
      .Context = {"passport", "pasaporte", "passaporte", "passeport", "passaporto", "reisepass",
                  "paspoort"},
      .Pre = hasDigitRun(5),
      .NeedsContext = true,
  }));
  return out;
}

}  // namespace velisk::lite
