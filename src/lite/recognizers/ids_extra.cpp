// Further identifiers of Spain, Mexico, Portugal, Brazil, France and Italy:
// separated or dotted spellings of Spanish numbers, supply-point and
// cadastral references, health, social-security, tax, company and
// professional numbers.
#include "lite/recognizers/ids_extra.h"

#include <re2/re2.h>

#include <iterator>
#include <span>
#include <string_view>

#include "lite/core/built_in.h"
#include "lite/core/pattern.h"
#include "lite/recognizers/number_shapes.h"
#include "lite/recognizers/recognizers.h"
#include "lite/validators/validators.h"
#include "lite/validators/validators_extra.h"

namespace velisk::lite {
namespace {

// A separate map from the one of the same name in ids.cpp, since both have internal linkage; a
// role added to one does not reach the other.
const std::map<std::string, std::string> kCompany = {{"company_id", "1"}};

// fr_rcs's town is [\p{L}'\- ]{1,30}? before the number. Compiled as such it
// takes ~27 ms (a copy of \p{L} per repetition), so the expression takes any
// code point there, as few as it can, and this keeps the matches whose town
// (group 1) has at most 30 code points, each of that class. What comes before
// the town matches one way only, so a refused match means that the bounded
// expression has no match at its start.
bool rcsTownFits(std::span<const std::string_view> groups) {
  // Group 1 starts after the town's first capital, which the expression matches outside it: for
  // "RCS Paris 123 456 789" it is "aris". The caller must supply at least two groups, as the index
  // is not checked.
  const std::string_view town = groups[1];
  size_t points = 0;
  bool ascii = true;
  for (const char c : town) {
    const auto b = static_cast<unsigned char>(c);
    // Counts code points by skipping UTF-8 continuation bytes, which have the form 10xxxxxx.
    // "rléans" is seven bytes but six points, because the second byte of é is not counted.
    points += (b & 0xC0) != 0x80;
    ascii = ascii && b < 0x80;
  }
  // Exactly 30 points pass. This cheap test comes first, so an overlong town never reaches the
  // second expression.
  if (points > 30) return false;
  if (ascii) return true;  // the ASCII the expression takes is the class's
  // Built once, when the first town with a byte above 0x7F arrives, and initialized by one thread
  // even if several arrive together. Texts with ASCII towns alone never pay for \p{L}.
  static const RE2& town_class = *[] {
    RE2::Options opt;
    opt.set_log_errors(false);
    return &builtIn(*new RE2(R"([\p{L}'\- ]+)", opt));  // kept for the program's life
  }();
  // The whole town must fit the class. The main expression admits any code point from 0x80 up, so
  // a euro sign or an en dash gets as far as this and is refused here, while é passes.
  return RE2::FullMatch(re2::StringPiece(town.data(), town.size()), town_class);
}

}  // namespace

// Gives the southern entries first and then the northern ones, each half in its own order.
std::vector<RecognizerPtr> extraIDRecognizers() {
  std::vector<RecognizerPtr> out = extraIDRecognizersSouth();
  std::vector<RecognizerPtr> north = extraIDRecognizersNorth();
  // Moves the pointers out of north, whose elements must not be used afterwards.
  out.insert(out.end(), std::make_move_iterator(north.begin()),
             std::make_move_iterator(north.end()));
  return out;
}

// The count given to hasDigitRun or hasAlnumRun must not exceed what the shortest match of the
// entry's patterns holds, and separators between digit groups must not break the count. When a
// pattern gains a shorter spelling, lower the count with it.
std::vector<RecognizerPtr> extraIDRecognizersSouth() {
  // These are language codes: eu is Basque, not the European Union. The Spanish entries in ids.cpp
  // list "es" alone.
  const std::vector<std::string> es = {"es", "ca", "eu", "gl"};
  std::vector<RecognizerPtr> out;
  // The leading group may have one digit, so the shortest match has 1 + 3 + 3 = 7 digits; asking
  // for eight would lose it.
  out.push_back(MakePattern({
      .RName = "es_dni_dotted",
      .Type = "ID",
      .Locale = es,
      .Patterns = {{"es_dni_dotted", R"(\b\d{1,2}\.\d{3}\.\d{3}[ \-]?[A-Za-z]\b)", 0.5}},
      .Context = {"dni", "nif", "d.n.i", "documento", "identidad"},
      .Validate = validateDNI,
      .Pre = hasDigitRun(7),
  }));
  // Each alternative needs a separator, after the first letter or before the last. X1234567L, with
  // none, is left to es_nie in ids.cpp.
  out.push_back(MakePattern({
      .RName = "es_nie_sep",
      .Type = "ID",
      .Locale = es,
      .Patterns = {{"es_nie_sep", R"(\b[XYZ][ \-.]\d{7}[ \-.]?[A-Z]\b|\b[XYZ]\d{7}[\-.][A-Z]\b)",
                    0.5}},
      .Context = {"nie", "n.i.e", "extranjero", "residencia", "tie"},
      .Validate = validateNIE,
      .Pre = hasDigitRun(7),
  }));
  // Covers the three initials missing from the letter classes of es_cif and es_cif_sep. The last
  // character must be a letter here, never a digit.
  out.push_back(MakePattern({
      .RName = "es_nif_klm",
      .Type = "ID",
      .Locale = es,
      .Patterns = {{"es_nif_klm", R"(\b[KLM][ \-]?\d{7}[ \-]?[A-Z]\b)", 0.4}},
      .Context = {"nif", "dni", "identificacion fiscal"},
      .Validate = validateNIFKLM,
      .Pre = hasDigitRun(7),
  }));
  // In the dotted form the seven digits are split 2+3+2 and the control character follows
  // directly: in B12.345.678 the final 8 is the control, not part of the number.
  out.push_back(MakePattern({
      .RName = "es_cif_sep",
      .Type = "ID",
      .Locale = es,
      .Patterns = {{"es_cif_sep",
                    R"(\b[ABCDEFGHJNPQRSUVW][ \-]\d{7}[0-9A-J]\b)"
                    R"(|\b[ABCDEFGHJNPQRSUVW][ \-]?\d{2}\.\d{3}\.\d{2}[0-9A-J]\b)",
                    0.4}},
      .Context = {"cif", "nif", "empresa", "sociedad", "s.l", "s.a"},
      .Validate = validateCIF,
      .Pre = hasDigitRun(7),
      .roles = kCompany,
  }));
  // Hyphens are handled here because es_ssn joins its groups by space or slash. The second pattern
  // has a middle group of seven, so its 2 + 7 + 2 = 11 digits set the pre-check, not the twelve of
  // the first.
  out.push_back(MakePattern({
      .RName = "es_nss_sep",
      .Type = "ID",
      .Locale = es,
      .Patterns = {Pattern("es_nss_hyphen", R"(\b\d{2}-\d{8}-\d{2}\b)", 0.3)
                       .FoundBy(findDigitGroups<DigitGroups{
                                    .digits = {2, 8, 2}, .join = {'-'}, .joinRequired = true}>),
                   {"es_nss_11", R"(\b\d{2}[ /\-]\d{7}[ /\-]\d{2}\b)", 0.3}},
      .Context = {"seguridad social", "nss", "naf", "afiliacion", "s.s."},
      .Validate = validateSpanishSSN,
      .Pre = hasDigitRun(11),
  }));
  // Four groups of four make the 16 digits of the pre-check. Besides separators a match has 20
  // characters, or 22 with the optional digit and letter at the end.
  out.push_back(MakePattern({
      .RName = "es_cups",
      .Type = "ID",
      .Locale = es,
      .Patterns = {Pattern("es_cups",
                           R"(\bES[ \-]?\d{4}[ \-]?\d{4}[ \-]?\d{4}[ \-]?\d{4}[ \-]?[A-Z]{2})"
                           R"((?:[ \-]?\d[FPCRXYZ])?\b)",
                           0.5)
                       .GatedLettersAlike()},
      .Context = {"cups", "suministro"},
      .Validate = validateCUPS,
      .Needs = {"ES"},
      .Pre = hasDigitRun(16),
  }));
  // The full form has 5 + 2 + 7 + 4 + 2 = 20 characters. The parcel form is 14 long, and its
  // layout also fits the first 14 of the full form.
  out.push_back(MakePattern({
      .RName = "es_catastro",
      .Type = "ID",
      .Locale = es,
      .Patterns = {{"es_catastro",
                    R"(\b\d{5}[0-9A-Z]{2}[ \-]?[0-9A-Z]{7}[ \-]?\d{4}[ \-]?[A-Z]{2}\b)", 0.4},
                   {"es_catastro_parcel", R"(\b\d{7}[A-Z]{2}\d{4}[A-Z]\b)", 0.05}},
      .Context = {"catastral", "catastro", "finca", "parcela", "inmueble"},
      .Validate = validateCatastro,
      .Pre = hasDigitRun(4),
  }));
  // Without a validator, the month and day ranges in the expression are the main check. The length
  // is 4 + 1 + 2 + 2 + 2 + 3 = 14, the run asked for below.
  out.push_back(MakePattern({
      .RName = "es_cip_catsalut",
      .Type = "ID",
      .Locale = es,
      .Patterns = {{"es_cip_catsalut",
                    R"(\b[A-Z]{4}[01]\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01])\d{3}\b)", 0.4}},
      .Context = {"cip", "catsalut", "targeta sanitaria", "tarjeta sanitaria"},
      .Pre = hasAlnumRun(14),
  }));
  // The groups add up to 2 + 2 + 2 + 4 + 1 = 11 digits with every separator optional, so any
  // eleven bare digits fit; hence NeedsContext beside the weak checksum.
  out.push_back(MakePattern({
      .RName = "mx_nss",
      .Type = "ID",
      .Locale = {"es_MX"},
      .Patterns = {Pattern("mx_nss", R"(\b\d{2}[ \-]?\d{2}[ \-]?\d{2}[ \-]?\d{4}[ \-]?\d\b)", 0.05)
                       .FoundBy(findDigitGroups<DigitGroups{.digits = {2, 2, 2, 4, 1},
                                                            .join = {' ', '-'}}>)},
      .Context = {"nss", "imss", "seguro social", "seguridad social", "afiliacion"},
      .Validate = validateLuhnWeak,
      .Pre = hasDigitRun(11),
      .NeedsContext = true,
  }));
  // Six letters, eight digits, H or M and three digits make the 18 characters of the pre-check.
  out.push_back(MakePattern({
      .RName = "mx_clave_elector",
      .Type = "ID",
      .Locale = {"es_MX"},
      .Patterns = {{"mx_clave_elector", R"(\b[A-Z]{6}\d{8}[HM]\d{3}\b)", 0.4}},
      .Context = {"clave de elector", "ine", "ife", "credencial para votar"},
      .Validate = validateClaveElector,
      .Pre = hasAlnumRun(18),
  }));
  // The bare alternative lists just the 45 and 7x beginnings, because pt_nif in ids.cpp already
  // takes the others unspaced. The spaced alternative has to cover both sets: 212 345 678 as well
  // as 451 234 567.
  out.push_back(MakePattern({
      .RName = "pt_nif_spaced",
      .Type = "ID",
      .Locale = {"pt_PT", "pt_BR"},
      .Patterns = {Pattern("pt_nif_spaced",
                           R"(\b(?:[1235689]\d{2}|45\d|7\d{2})[ .]\d{3}[ .]\d{3}\b)"
                           R"(|\b(?:45|7\d)\d{7}\b)",
                           0.3)
                       .FoundBy(findNIFSpaced)},
      .Context = {"nif", "contribuinte", "nipc", "fiscal"},
      .Validate = validateNIFWeak,
      .Pre = hasDigitRun(9),
      .NeedsContext = true,
  }));
  out.push_back(MakePattern({
      .RName = "pt_niss",
      .Type = "ID",
      .Locale = {"pt_PT"},
      .Patterns = {{"pt_niss", R"(\b[12]\d{10}\b|\b[12]\d{2}[ .]\d{4}[ .]\d{4}\b)", 0.05}},
      .Context = {"niss", "seguranca social", "seg. social", "beneficiario"},
      .Validate = validateNISS,
      .Pre = hasDigitRun(11),
      .NeedsContext = true,
  }));
  // The mask 0b1110000110 has bits 1, 2, 7, 8 and 9 set, matching the class [1-27-9]; keep the two
  // in step.
  out.push_back(MakePattern({
      .RName = "br_cns",
      .Type = "ID",
      .Locale = {"pt_BR"},
      .Patterns =
          {Pattern("br_cns", R"(\b[1-27-9]\d{2}[ .]?\d{4}[ .]?\d{4}[ .]?\d{4}\b)", 0.05)
               .FoundBy(findDigitGroups<DigitGroups{
                            .digits = {3, 4, 4, 4}, .join = {' ', '.'}, .first = 0b1110000110}>)},
      .Context = {"cns", "cartao sus", "cartao nacional de saude", "sus"},
      .Validate = validateCNS,
      .Pre = hasDigitRun(15),
      .NeedsContext = true,
  }));
  // Eleven bare digits also fit br_cpf_bare and br_renavam under the same locale, so the context
  // words are what separates them.
  out.push_back(MakePattern({
      .RName = "br_pis",
      .Type = "ID",
      .Locale = {"pt_BR"},
      .Patterns = {{"br_pis", R"(\b\d{3}\.\d{5}\.\d{2}-\d\b|\b\d{11}\b)", 0.05}},
      .Context = {"pis", "pasep", "nit", "nis", "ctps"},
      .Validate = validatePIS,
      .Pre = hasDigitRun(11),
      .NeedsContext = true,
  }));
  // Takes nine or eleven digits but not ten. The pre-check uses the shorter length.
  out.push_back(MakePattern({
      .RName = "br_renavam",
      .Type = "ID",
      .Locale = {"pt_BR"},
      .Patterns = {{"br_renavam", R"(\b\d{11}\b|\b\d{9}\b)", 0.05}},
      .Context = {"renavam"},
      .Validate = validateRenavam,
      .Pre = hasDigitRun(9),
      .NeedsContext = true,
  }));
  // The label is part of the expression, so there are no context words. Needs must cover every
  // label: CR is in CRM, CREA and the other CR names, but not in OAB or COREN, which are listed
  // themselves. A new label without any of these needs its own entry.
  out.push_back(MakePattern({
      .RName = "br_professional",
      .Type = "ID",
      .Locale = {"pt_BR"},
      .Patterns = {{"br_professional",
                    R"(\b(?:CRM|CRO|CRF|CREA|COREN|OAB|CRP|CRN|CRMV|CRC)[ \-/]?[A-Z]{2})"
                    R"([ \-:/]*\d{1,3}\.?\d{3}(?:-?[A-Z0-9])?\b)",
                    0.6}},
      .Needs = {"CR", "OAB", "COREN"},
  }));
  // One validator serves both lengths, 14 and 9 digits. In a spaced SIRET such as 123 456 789
  // 01234 the first nine digits also match as a SIREN, because a word boundary follows 789; in the
  // joined form they do not.
  out.push_back(MakePattern({
      .RName = "fr_siren_siret",
      .Type = "ID",
      .Locale = {"fr"},
      .Patterns =
          {Pattern("fr_siret", R"(\b\d{3}[ .]?\d{3}[ .]?\d{3}[ .]?\d{5}\b)", 0.05)
               .FoundBy(findDigitGroups<DigitGroups{.digits = {3, 3, 3, 5}, .join = {' ', '.'}}>),
           Pattern("fr_siren", R"(\b\d{3}[ .]?\d{3}[ .]?\d{3}\b)", 0.05)
               .FoundBy(findDigitGroups<DigitGroups{.digits = {3, 3, 3}, .join = {' ', '.'}}>)},
      .Context = {"siren", "siret", "rcs", "r.c.s", "immatricul", "registre du commerce"},
      .Validate = validateSIRENSIRET,
      .Pre = hasDigitRun(9),
      .NeedsContext = true,
      .roles = kCompany,
  }));
  // Group 2 is the number, so in "RCS Paris B 123 456 789" the finding is "123 456 789" without
  // label, town or letter. The town repeat is lazy and has no upper bound; rcsTownFits supplies
  // the limit, and dropping it would let a label reach a number far away.
  out.push_back(MakePattern({
      .RName = "fr_rcs",
      .Type = "ID",
      .Locale = {"fr"},
      .Patterns = {{"fr_rcs",
                    R"(\bR\.?C\.?S\.?\s+[A-Z]([A-Za-z'\- \x{80}-\x{10FFFF}]+?)\s+(?:[AB]\s+)?)"
                    R"((\d{3}\s?\d{3}\s?\d{3})\b)",
                    0.5, 2, rcsTownFits}},
      .Validate = validateSIRENLabelled,
      .Needs = {"RCS", "R.C.S"},
      .roles = kCompany,
  }));
  // The mask 0b1111 admits 0 to 3 as the first digit, like [0-3]. The groups add up to 13 digits.
  out.push_back(MakePattern({
      .RName = "fr_spi",
      .Type = "ID",
      .Locale = {"fr"},
      .Patterns = {Pattern("fr_spi", R"(\b[0-3]\d[ ]?\d{2}[ ]?\d{3}[ ]?\d{3}[ ]?\d{3}\b)", 0.3)
                       .FoundBy(findDigitGroups<DigitGroups{
                                    .digits = {2, 2, 3, 3, 3}, .join = {' '}, .first = 0b1111}>)},
      .Context = {"numero fiscal", "spi", "identification fiscale", "avis d'impot", "impots"},
      .Validate = validateSPI,
      .Pre = hasDigitRun(13),
  }));
  // Neither shape has a validator, so NeedsContext is set. AB12345CD holds the shorter digit run,
  // which gives the 5.
  out.push_back(MakePattern({
      .RName = "it_cie",
      .Type = "ID",
      .Locale = {"it"},
      .Patterns = {{"it_cie3", R"(\b[A-Z]{2}\d{5}[A-Z]{2}\b)", 0.15},
                   {"it_ci_paper", R"(\b[A-Z]{2} ?\d{7}\b)", 0.05}},
      .Context = {"carta d'identita", "carta di identita", "cie", "documento di riconoscimento",
                  "documento d'identita", "passaporto", "patente"},
      .Pre = hasDigitRun(5),
      .NeedsContext = true,
  }));
  // The E splits the digits of the first form, leaving a run of eight at the least, so the
  // pre-check cannot ask for the fourteen of the second. The context words concern the second
  // form, which is digits alone.
  out.push_back(MakePattern({
      .RName = "it_pod",
      .Type = "ID",
      .Locale = {"it"},
      .Patterns = {Pattern("it_pod", R"(\bIT\d{3}E\d{8,9}\b)", 0.6).GatedLettersAlike(),
                   Pattern("it_pdr", R"(\b\d{14}\b)", 0.05)
                       .FoundBy(findDigitGroups<DigitGroups{.digits = {14}}>)},
      .Context = {"pdr", "punto di riconsegna", "fornitura gas"},
      .Pre = hasDigitRun(8),
  }));
  // The literal 80380 stands in both the expression and Needs, and the two must change together.
  // Fifteen more digits follow it, 20 in all.
  out.push_back(MakePattern({
      .RName = "it_tessera_sanitaria",
      .Type = "ID",
      .Locale = {"it"},
      .Patterns = {{"it_ts", R"(\b80380 ?\d{5} ?\d{5} ?\d{5}\b)", 0.5}},
      .Context = {"tessera sanitaria", "team", "tessera"},
      .Needs = {"80380"},
  }));
  return out;
}

}  // namespace velisk::lite
