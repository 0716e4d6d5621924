// National bank account and routing codes that are not IBANs: the Spanish
// CCC, the Portuguese NIB, the French RIB, the Mexican CLABE, the US routing
// number and the Swedish Bankgiro number.
#include "lite/core/pattern.h"
#include "lite/recognizers/number_shapes.h"
#include "lite/recognizers/recognizers.h"
#include "lite/validators/validators_extra.h"

namespace velisk::lite {
// Builds one recognizer per national code, all of type ACCOUNT and told apart by name and locale.
// Each entry joins a regex and its low base score with context words, a validator and a Pre
// condition on digits. The number given to hasDigitRun is never above the digits that the shortest
// match of its regex holds, and it has to follow any change to the regex.
std::vector<RecognizerPtr> bankRecognizers() {
  std::vector<RecognizerPtr> out;
  out.push_back(MakePattern({
      .RName = "es_ccc",
      .Type = "ACCOUNT",
      .Locale = {"es", "ca", "eu", "gl"},
      .Patterns = {{"es_ccc",
                    R"(\b\d{4}[ \-]?\d{4}[ \-]?\d{2}[ \-]?\d{10}\b)"
                    R"(|\b\d{4}[ \-]\d{4}[ \-]\d{2}[ \-]\d{4}[ \-]\d{6}\b)",
                    0.3}},
      .Context = {"cuenta", "ccc", "c.c.c", "domiciliacion", "compte", "entidad"},
      .Validate = validateCCC,
      .Pre = hasDigitRun(20),
  }));
  // The group sizes and joiners given to findDigitGroups repeat the regex (4 + 4 + 11 + 2 = 21
  // digits, joined by a blank or a dot), so the two must be changed together.
  out.push_back(MakePattern({
      .RName = "pt_nib",
      .Type = "ACCOUNT",
      .Locale = {"pt_PT"},
      .Patterns =
          {Pattern("pt_nib", R"(\b\d{4}[ .]?\d{4}[ .]?\d{11}[ .]?\d{2}\b)", 0.3)
               .FoundBy(findDigitGroups<DigitGroups{.digits = {4, 4, 11, 2}, .join = {' ', '.'}}>)},
      .Context = {"nib", "conta", "transferencia"},
      .Validate = validateNIB,
      .Pre = hasDigitRun(21),
  }));
  // The eleven-character account part may hold capitals, so only the first 5 + 5 digits are sure
  // to come before a letter; hence 10 here and not 23, the full length.
  out.push_back(MakePattern({
      .RName = "fr_rib",
      .Type = "ACCOUNT",
      .Locale = {"fr"},
      .Patterns = {{"fr_rib", R"(\b\d{5} ?\d{5} ?[0-9A-Z]{11} ?\d{2}\b)", 0.3}},
      .Context = {"rib", "releve d'identite bancaire", "compte", "banque", "guichet"},
      .Validate = validateRIB,
      .Pre = hasDigitRun(10),
  }));
  out.push_back(MakePattern({
      .RName = "mx_clabe",
      .Type = "ACCOUNT",
      .Locale = {"es_MX"},
      .Patterns =
          {Pattern("mx_clabe", R"(\b\d{3}[ \-]?\d{3}[ \-]?\d{11}[ \-]?\d\b)", 0.3)
               .FoundBy(findDigitGroups<DigitGroups{.digits = {3, 3, 11, 1}, .join = {' ', '-'}}>)},
      .Context = {"clabe", "interbancaria", "spei", "transferencia", "cuenta"},
      .Validate = validateCLABE,
      .Pre = hasDigitRun(18),
      .NeedsContext = true,
  }));
  out.push_back(MakePattern({
      .RName = "us_aba",
      .Type = "ACCOUNT",
      .Locale = {"en", "en_US"},
      .Patterns = {Pattern("us_aba", R"(\b(?:0\d|1[0-2]|2[1-9]|3[0-2]|6[1-9]|7[0-2]|80)\d{7}\b)", 0.05)
                       .FoundBy(findABA)},
      .Context = {"routing", "aba", "rtn", "transit number"},
      .Validate = validateABA,
      .Pre = hasDigitRun(9),
      .NeedsContext = true,
  }));
  // Three digits, a hyphen and four more make the shortest match, so 7 is the highest digit count
  // that still fits both lengths.
  out.push_back(MakePattern({
      .RName = "se_bankgiro",
      .Type = "ACCOUNT",
      .Locale = {"sv"},
      .Patterns = {{"se_bankgiro", R"(\b\d{3,4}-\d{4}\b)", 0.05}},
      .Context = {"bankgiro", "bg-nr", "bg nr"},
      .Validate = validateLuhnWeak,
      .Pre = hasDigitRun(7),
      .NeedsContext = true,
  }));
  return out;
}

}  // namespace velisk::lite
