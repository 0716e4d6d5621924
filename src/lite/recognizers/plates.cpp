// Vehicle number plates of Spain, France, Italy, Portugal, Brazil, the United
// Kingdom, Germany, Sweden and South Africa. Every finding carries the role
// "plate" set to the country code.
#include "lite/core/pattern.h"
#include "lite/recognizers/number_shapes.h"
#include "lite/recognizers/recognizers.h"
#include "lite/validators/validators_plates.h"

namespace velisk::lite {
namespace {

// country is copied into the map's string, so it need not outlive the call, but it must be
// non-null and NUL-terminated.
std::map<std::string, std::string> Plate(const char* country) { return {{"plate", country}}; }

}  // namespace

// Rows are pushed in the order registryOrder gives their names, so a row added, renamed or moved
// here needs the same change there.
std::vector<RecognizerPtr> plateRecognizers() {
  const std::vector<std::string> uk_words = {"registration", "reg no", "reg.", "vehicle",
                                             "number plate", "vrn", "car"};
  std::vector<RecognizerPtr> out;
  // The newer form is four digits and three letters without vowels or Q, with or without a
  // separator: "1234 BCD" and "1234BCD" both score 0.3. The older form must have a separator after
  // its first letters, so "M-1234-AB" matches at 0.1 and "M1234AB" not at all. Pre looks at the
  // whole text, not at a candidate.
  out.push_back(MakePattern({
      .RName = "es_plate",
      .Type = "ID",
      .Locale = {"es", "ca", "eu", "gl"},
      .Patterns = {{"es_plate", R"(\b\d{4}[ \-]?[BCDFGHJKLMNPRSTVWXYZ]{3}\b)", 0.3},
                   {"es_plate_old", R"(\b[A-Z]{1,2}[ \-]\d{4}[ \-]?[A-Z]{1,2}\b)", 0.1}},
      .Context = {"matricula", "vehiculo", "coche", "turismo", "placa", "automovil", "moto",
                  "bastidor", "conductor", "furgoneta"},
      .Validate = validateESPlate,
      .Pre = [](const Scan& s) { return hasESPlateShape(s.text()); },
      .NeedsContext = true,
      .roles = Plate("ES"),
  }));
  // The letters leave out I, O and U. Two separators, which may differ, earn 0.4 ("AB-123 CD"),
  // none earns 0.1 ("AB123CD"), and a single one ("AB-123CD") fits neither pattern.
  out.push_back(MakePattern({
      .RName = "fr_plate",
      .Type = "ID",
      .Locale = {"fr"},
      .Patterns = {{"fr_plate_siv", R"(\b[A-HJ-NP-TV-Z]{2}[ \-]\d{3}[ \-][A-HJ-NP-TV-Z]{2}\b)", 0.4},
                   {"fr_plate_siv_glued", R"(\b[A-HJ-NP-TV-Z]{2}\d{3}[A-HJ-NP-TV-Z]{2}\b)", 0.1}},
      .Context = {"immatriculation", "immatricule", "vehicule", "plaque", "voiture",
                  "carte grise"},
      .roles = Plate("FR"),
  }));
  // This is the French shape with Q left out as well, so "AB-123-CD" fits both rows and
  // "AQ-123-CD" only the French one. What tells the two countries apart is the locale and the
  // context words.
  out.push_back(MakePattern({
      .RName = "it_plate",
      .Type = "ID",
      .Locale = {"it"},
      .Patterns = {{"it_plate", R"(\b[A-HJ-NPR-TV-Z]{2}[ \-]\d{3}[ \-][A-HJ-NPR-TV-Z]{2}\b)", 0.4},
                   {"it_plate_glued", R"(\b[A-HJ-NPR-TV-Z]{2}\d{3}[A-HJ-NPR-TV-Z]{2}\b)", 0.1}},
      .Context = {"targa", "veicolo", "autovettura", "auto", "vettura", "motociclo"},
      .roles = Plate("IT"),
  }));
  // Hyphens must stand in both gaps for 0.4, as in "12-AB-34"; the same groupings with spaces get
  // 0.1, and a mix such as "12-AB 34" matches nothing. The weak expression is two literals joined:
  // the group opened in the first closes in the second, so the outer \b bounds all four
  // alternatives, "AB-12-34" among them.
  out.push_back(MakePattern({
      .RName = "pt_plate",
      .Type = "ID",
      .Locale = {"pt_PT"},
      .Patterns = {{"pt_plate",
                    R"(\b(?:[A-Z]{2}-\d{2}-[A-Z]{2}|\d{2}-[A-Z]{2}-\d{2}|\d{2}-\d{2}-[A-Z]{2})\b)",
                    0.4},
                   {"pt_plate_weak",
                    R"(\b(?:[A-Z]{2} \d{2} [A-Z]{2}|\d{2} [A-Z]{2} \d{2}|\d{2} \d{2} [A-Z]{2})"
                    R"(|[A-Z]{2}-\d{2}-\d{2})\b)",
                    0.1}},
      .Context = {"matricula", "viatura", "veiculo", "automovel", "carro", "placa"},
      .roles = Plate("PT"),
  }));
  // The character after the first digit decides: a letter gives 0.4 ("ABC1D23"), a digit gives 0.1
  // ("ABC-1234"), so no plate fits both patterns.
  out.push_back(MakePattern({
      .RName = "br_plate",
      .Type = "ID",
      .Locale = {"pt_BR"},
      .Patterns = {{"br_plate_mercosul", R"(\b[A-Z]{3}[ \-]?\d[A-Z]\d{2}\b)", 0.4},
                   {"br_plate_old", R"(\b[A-Z]{3}[ \-]?\d{4}\b)", 0.1}},
      .Context = {"placa", "veiculo", "automovel", "renavam", "carro", "moto"},
      .roles = Plate("BR"),
  }));
  // The two digits run from 02 to 99, so "AB51 CDE" scores 0.4 and "AB01 CDE" is no match. Without
  // the space the same plate drops to 0.1, as does the prefix form, one letter and up to three
  // digits before the last three letters ("A123 BCD").
  out.push_back(MakePattern({
      .RName = "uk_plate",
      .Type = "ID",
      .Locale = {"en", "en_GB"},
      .Patterns = {{"uk_plate", R"(\b[A-HJ-PR-Y][A-HJ-PR-Y](?:0[2-9]|[1-9]\d) [A-HJ-PR-Z]{3}\b)", 0.4},
                   {"uk_plate_glued", R"(\b[A-HJ-PR-Y][A-HJ-PR-Y](?:0[2-9]|[1-9]\d)[A-HJ-PR-Z]{3}\b)",
                    0.1},
                   {"uk_plate_prefix", R"(\b[A-HJ-NPR-TV-Y]\d{1,3} ?[A-HJ-PR-Y][A-HJ-PR-Z]{2}\b)",
                    0.1}},
      .Context = uk_words,
      .roles = Plate("GB"),
  }));
  // A separator is required in both gaps: "M-AB 123" and "M-AB-123E" score 0.4, "M AB 123" 0.1,
  // and "M-AB123" matches neither pattern.
  out.push_back(MakePattern({
      .RName = "de_plate",
      .Type = "ID",
      .Locale = {"de"},
      .Patterns = {{"de_plate_hyphen", R"(\b[A-ZÄÖÜ]{1,3}-[A-ZÄÖÜ]{1,2}[ \-]\d{1,4}[EH]?\b)", 0.4},
                   {"de_plate_space", R"(\b[A-ZÄÖÜ]{1,3} [A-ZÄÖÜ]{1,2} \d{1,4}[EH]?\b)", 0.1}},
      .Context = {"kennzeichen", "fahrzeug", "kfz", "pkw", "amtliches", "zulassung", "wagen"},
      .Validate = validateDEPlate,
      .roles = Plate("DE"),
  }));
  // The last place takes a digit or a letter, so "ABC 123" and "ABC12D" both match. I, Q and V are
  // out throughout, and O is out in the last place, where a zero may stand.
  out.push_back(MakePattern({
      .RName = "se_plate",
      .Type = "ID",
      .Locale = {"sv"},
      .Patterns = {{"se_plate", R"(\b[A-HJ-PR-UW-Z]{3} ?\d{2}[A-HJ-NPR-UW-Z0-9]\b)", 0.1}},
      .Context = {"registreringsnummer", "regnr", "reg.nr", "reg nr", "fordon", "bil", "bilen",
                  "fordonet"},
      .Validate = validateSEPlate,
      .NeedsContext = true,
      .roles = Plate("SE"),
  }));
  // "BCD 123 GP" and "CA 123-456" score 0.4; "BCD123GP" and "CA 123456" fall to the weak pattern.
  // After a leading C or N the second letter is never O, which keeps "NO 12345" from being read as
  // a plate. findZAPlateWeak stands for the weak expression, so a change to one must be made in
  // the other. The row shares the locale "en" with the British one.
  out.push_back(MakePattern({
      .RName = "za_plate",
      .Type = "ID",
      .Locale = {"en", "af", "en_ZA"},
      .Patterns = {Pattern("za_plate_province",
                           R"(\b[B-DF-HJ-NP-TV-Z]{3} \d{3} (?:GP|MP|NW|FS|NC|EC)\b)"
                           R"(|\b[B-DF-HJ-NP-TV-Z]{2} \d{2} [B-DF-HJ-NP-TV-Z]{2} (?:GP|ZN)\b)",
                           0.4)
                       .GatedLettersAlike(),
                   Pattern("za_plate_town",
                           R"(\b(?:C[A-NP-Z][A-Z]?|N[A-NP-Z][A-Z]?) \d{1,3}-\d{3}\b)", 0.4)
                       .GatedLettersAlike(),
                   Pattern("za_plate_weak",
                           R"(\b[B-DF-HJ-NP-TV-Z]{3} ?\d{3} ?L\b)"
                           R"(|\b[B-DF-HJ-NP-TV-Z]{3}\d{3}(?:GP|MP|NW|FS|NC|EC)\b)"
                           R"(|\b(?:C[A-NP-Z][A-Z]?|N[A-NP-Z][A-Z]?) ?\d{3,6}\b)",
                           0.1)
                       .FoundBy(findZAPlateWeak)},
      .Context = {"registration", "reg no", "reg", "vehicle", "plate", "number plate",
                  "licence plate", "license plate", "car", "voertuig", "registrasienommer",
                  "nommerplaat", "motor", "kar"},
      .roles = Plate("ZA"),
  }));
  return out;
}

}  // namespace velisk::lite
